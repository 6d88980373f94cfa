#include "presentation/proxy_members_model.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Past this many separate runs of changed rows one signal over their whole span is cheaper.
constexpr int maxSeparateRuns = 64;

} // namespace

DelayLevel delayLevel(qint64 delay)
{
    if (delay <= 0)
        return DelayLevel::none;
    if (delay <= 500)
        return DelayLevel::good;
    if (delay <= 1000)
        return DelayLevel::slow;
    return DelayLevel::bad;
}

ProxyMembersModel::ProxyMembersModel(QString groupTag, QObject *parent)
    : QAbstractListModel(parent)
    , _groupTag(std::move(groupTag))
{ }

void ProxyMembersModel::rebuild(const Inputs &inputs)
{
    // Delays are kept current by updateDelays; everything else the rows show comes from here.
    Built built {inputs.group != nullptr, inputs.group ? inputs.group->items : QList<ProxyGroupItem> {},
        inputs.selected, inputs.testing, inputs.sort, inputs.automaticSelections};
    if (_built && _built->hasGroup == built.hasGroup && _built->sort == built.sort && _built->selected == built.selected
        && _built->testing == built.testing && _built->automaticSelections == built.automaticSelections
        && _built->items == built.items)
        return;
    _built = std::move(built);
    _apply(_rowsFrom(*_built, inputs.delays));
}

std::vector<ProxyMembersModel::Row> ProxyMembersModel::_rowsFrom(const Built &built, const ProxyDelays &delays) const
{
    std::vector<Row> rows;
    if (!built.hasGroup)
        return rows;
    const QList<qsizetype> order = memberOrder(built.items, built.sort, delays);
    rows.reserve(order.size());
    for (const qsizetype position : order) {
        const ProxyGroupItem &item = built.items[position];
        const auto automatic = built.automaticSelections.constFind(item.tag);
        rows.push_back(Row {item.tag, automatic != built.automaticSelections.cend() ? *automatic : item.type,
            delays.value(item.tag, 0), built.testing.contains(item.tag),
            !built.selected.isEmpty() && item.tag == built.selected});
    }
    return rows;
}

void ProxyMembersModel::_apply(std::vector<Row> rows)
{
    if (rows.size() != _rows.size()) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        return;
    }
    const bool sameMembers = std::equal(
        rows.begin(), rows.end(), _rows.begin(), [](const Row &a, const Row &b) { return a.tag == b.tag; });
    if (!sameMembers) {
        // Same count in another order: the view re-reads its rows and keeps its position.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        _rows = std::move(rows);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    std::vector<bool> changed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        changed[i] = !(rows[i] == _rows[i]);
    _rows = std::move(rows);
    emitChangedRuns(changed, {});
}

void ProxyMembersModel::updateDelays(const ProxyDelays &delays)
{
    // Listed by delay, new delays can give a new order.
    if (_built && _built->sort == SortType::delay) {
        _apply(_rowsFrom(*_built, delays));
        return;
    }
    std::vector<bool> changed(_rows.size());
    bool any = false;
    for (size_t i = 0; i < _rows.size(); ++i) {
        const qint64 delay = delays.value(_rows[i].tag, 0);
        if (delay != _rows[i].delay) {
            _rows[i].delay = delay;
            changed[i] = true;
            any = true;
        }
    }
    if (any)
        emitChangedRuns(changed, {delayRole, delayLevelRole});
}

void ProxyMembersModel::emitChangedRuns(const std::vector<bool> &changed, const QList<int> &roles)
{
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(changed.size()); ++i) {
        if (!changed[i])
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    if (runs.empty())
        return;
    if (runs.size() > maxSeparateRuns)
        runs = {{runs.front().first, runs.back().second}};
    for (const auto &[first, last] : runs)
        emit dataChanged(index(first), index(last), roles);
}

int ProxyMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ProxyMembersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(_rows.size()))
        return {};
    const Row &row = _rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case tagRole: return row.tag;
    case subtitleRole: return row.subtitle;
    case delayRole:
        return static_cast<int>(
            std::clamp<qint64>(row.delay, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    case delayLevelRole: return static_cast<int>(delayLevel(row.delay));
    case testingRole: return row.testing;
    case selectedRole: return row.selected;
    default: return {};
    }
}

QHash<int, QByteArray> ProxyMembersModel::roleNames() const
{
    return {{tagRole, "tag"}, {subtitleRole, "subtitle"}, {delayRole, "delay"}, {delayLevelRole, "delayLevel"},
        {testingRole, "testing"}, {selectedRole, "selected"}};
}

} // namespace quorvane
