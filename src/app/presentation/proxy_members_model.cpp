/*
 * Turns one group's items, delays and test marks into list rows and tells the view about changes
 * with narrow signals. A rebuild compares its inputs with those kept from the last one: if the
 * members are unchanged it only reorders or moves the selection, otherwise it makes new rows and
 * lets `_apply` pick the signal. Delay updates and test marks arrive separately and change the
 * rows directly, so the rows themselves hold the current delays between rebuilds. Lookups by tag
 * go through an index that is dropped when rows are replaced or rearranged as a whole and rebuilt
 * on the next lookup.
 */
#include "presentation/proxy_members_model.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Past this many separate runs of changed rows one signal over their whole span is cheaper.
constexpr int maxSeparateRuns = 64;
// Past this many changed tags at once (a group result) the rows are refreshed in one pass.
constexpr qsizetype maxSeparateChanges = 256;

// A delay as the rows hand it on: the table's 64-bit value held to the range of an int.
int shownDelay(qint64 delay)
{
    // A plain cast could change the sign of a large value; clamped, 3000000000 is handed on as
    // 2147483647.
    return static_cast<int>(
        std::clamp<qint64>(delay, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// The upper bounds are inclusive: 500 is good, 501 slow, 1000 still slow and 1001 bad. It takes
// the full 64-bit value, so nothing has to be clamped first.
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

// An unmeasured row holds a delay of 0, so it reads as dots just like a measured 0 or a negative
// value.
QString delayText(qint64 delay)
{
    return delay > 0 ? QString::number(shownDelay(delay)) + u"ms"_s : u"......"_s;
}

ProxyMembersModel::ProxyMembersModel(QString groupTag, QObject *parent)
    : QAbstractListModel(parent)
    , _groupTag(std::move(groupTag))
{ }

// The stored 0 of an unmeasured row can't serve as its sort key, because it would mix with real
// entries of 0; `measured` tells the two apart.
qint64 ProxyMembersModel::sortDelay(const Row &row)
{
    return row.measured ? row.delay : unmeasuredDelay;
}

// The order by delay: ties keep the core's order, as the stable sort of memberOrder does.
bool ProxyMembersModel::listedBefore(const Row &a, const Row &b)
{
    const qint64 da = sortDelay(a);
    const qint64 db = sortDelay(b);
    return da != db ? da < db : a.position < b.position;
}

// Inputs holds references and a group pointer, so what must outlive the call is copied into
// `built`. A missing group gives an empty item list and, through `_rowsFrom`, no rows.
void ProxyMembersModel::rebuild(const Inputs &inputs)
{
    // Delays and test marks are kept current by updateDelays and setTesting; everything else the
    // rows show comes from here.
    Built built {inputs.group != nullptr, inputs.group ? inputs.group->items : QList<ProxyGroupItem> {},
        inputs.selected, inputs.sort, inputs.automaticSelections};
    // The sort and the selection are left out of this comparison because both can be changed on
    // the existing rows. On this path the delays and test marks of the inputs are not read.
    if (_built && _built->hasGroup == built.hasGroup && _built->automaticSelections == built.automaticSelections
        && _built->items == built.items) {
        // The same rows: another order only rearranges them, and at most the selection moved.
        if (_built->sort != built.sort) {
            // Stored before the call, as `_reorder` takes the order to produce from `_built`.
            _built->sort = built.sort;
            _reorder();
        }
        if (_built->selected != built.selected) {
            // The old mark is cleared before the new one is set, which costs at most two lookups
            // by tag; an empty tag on either side is skipped.
            _setSelected(_built->selected, false);
            _setSelected(built.selected, true);
            _built->selected = built.selected;
        }
        return;
    }
    _built = std::move(built);
    // The ranks are indexed by item position, so they are worthless once the items differ.
    _nameRanks.clear();
    _apply(_rowsFrom(*_built, inputs.delays, inputs.testing));
}

// Computes for each row the index it moves to, then moves them all at once. Requires `_built` to
// be set and the rows' positions to be 0 to n-1, each once, since they are used as indexes.
void ProxyMembersModel::_reorder()
{
    if (_rows.size() < 2)
        return;
    // The place of each row in the new order, from what the rows already hold: their position in
    // the core's order and their delay. No string is compared here but once per group for names.
    std::vector<int> places(_rows.size());
    switch (_built->sort) {
    case SortType::defaults:
        for (size_t i = 0; i < _rows.size(); ++i)
            places[i] = static_cast<int>(_rows[i].position);
        break;
    case SortType::name: {
        const std::vector<int> &ranks = _nameRanksOfItems();
        // Ranks belong to items, not to current rows, so the lookup goes through the row's
        // position in the core's order.
        for (size_t i = 0; i < _rows.size(); ++i)
            places[i] = ranks[static_cast<size_t>(_rows[i].position)];
        break;
    }
    case SortType::delay: {
        std::vector<std::pair<qint64, qsizetype>> keys(_rows.size()); // delay, then the core's order
        std::vector<int> byKey(_rows.size());
        for (size_t i = 0; i < _rows.size(); ++i) {
            keys[i] = {sortDelay(_rows[i]), _rows[i].position};
            byKey[i] = static_cast<int>(i);
        }
        std::sort(byKey.begin(), byKey.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
        // `byKey` lists old rows by new place, while `places` needs the reverse. Delays 300, 100,
        // 200 in rows 0, 1, 2 give `byKey` 1, 2, 0 and so `places` 2, 0, 1: the first row goes to
        // the end.
        for (size_t place = 0; place < byKey.size(); ++place)
            places[static_cast<size_t>(byKey[place])] = static_cast<int>(place);
        break;
    }
    }
    bool moved = false;
    for (size_t i = 0; i < places.size() && !moved; ++i)
        moved = places[i] != static_cast<int>(i);
    // An order that changes nothing, such as names already sorted in the core's order, sends no
    // signal.
    if (!moved)
        return;
    // Same rows in another order: the view re-reads its rows and keeps its position.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> rows(_rows.size());
    for (size_t i = 0; i < _rows.size(); ++i)
        rows[static_cast<size_t>(places[i])] = std::move(_rows[i]);
    _rows = std::move(rows);
    _indexed = false;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// An empty cache means not yet computed, and `rebuild` empties it when the items change, so
// switching back to the name order sorts nothing again.
const std::vector<int> &ProxyMembersModel::_nameRanksOfItems()
{
    if (_nameRanks.empty()) {
        // Order gives the item at each place; the loop inverts it into the place of each item. An
        // order of 2, 0, 1 becomes ranks 1, 2, 0. The delays are passed empty because this order
        // is by name.
        const QList<qsizetype> order = memberOrder(_built->items, SortType::name, {});
        _nameRanks.resize(static_cast<size_t>(order.size()));
        for (qsizetype place = 0; place < order.size(); ++place)
            _nameRanks[static_cast<size_t>(order[place])] = static_cast<int>(place);
    }
    return _nameRanks;
}

// Builds complete rows without touching the model, so `_apply` can still compare them with the old
// ones.
std::vector<ProxyMembersModel::Row> ProxyMembersModel::_rowsFrom(
    const Built &built, const ProxyDelays &delays, const QSet<QString> &testing) const
{
    std::vector<Row> rows;
    if (!built.hasGroup)
        return rows;
    const QList<qsizetype> order = memberOrder(built.items, built.sort, delays);
    rows.reserve(order.size());
    for (const qsizetype position : order) {
        const ProxyGroupItem &item = built.items[position];
        // A member that is itself an automatic group shows the member it uses now as its subtitle;
        // others show their type.
        const auto automatic = built.automaticSelections.constFind(item.tag);
        const auto delay = delays.constFind(item.tag);
        // An entry of 0 still counts as measured, which the value alone could not tell.
        const bool measured = delay != delays.cend();
        rows.push_back(Row {item.tag, automatic != built.automaticSelections.cend() ? *automatic : item.type,
            measured ? *delay : 0, measured, testing.contains(item.tag),
            !built.selected.isEmpty() && item.tag == built.selected, position});
    }
    return rows;
}

void ProxyMembersModel::_apply(std::vector<Row> rows)
{
    if (rows.size() != _rows.size()) {
        beginResetModel();
        _rows = std::move(rows);
        _indexed = false;
        endResetModel();
        return;
    }
    // Only the tags are compared, row by row; differences in other fields are left to the per-row
    // comparison below.
    const bool sameMembers = std::equal(
        rows.begin(), rows.end(), _rows.begin(), [](const Row &a, const Row &b) { return a.tag == b.tag; });
    if (!sameMembers) {
        // Same count in another order: the view re-reads its rows and keeps its position.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        _rows = std::move(rows);
        _indexed = false;
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    // The flags must be taken before the move, while both the old and the new rows exist.
    std::vector<bool> changed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        changed[i] = !(rows[i] == _rows[i]);
    // The index stays valid here, because every row keeps its tag. The empty role list tells the
    // view that any role may have changed.
    _rows = std::move(rows);
    emitChangedRuns(changed, {});
}

// For a repeated tag only the first row is stored, and the flag warns `_rowsWith` not to rely on
// the map.
void ProxyMembersModel::_ensureIndex()
{
    if (_indexed)
        return;
    _rowOf.clear();
    _rowOf.reserve(static_cast<qsizetype>(_rows.size()));
    _duplicateTags = false;
    for (int i = 0; i < static_cast<int>(_rows.size()); ++i) {
        const QString &tag = _rows[static_cast<size_t>(i)].tag;
        if (_rowOf.contains(tag))
            _duplicateTags = true;
        else
            _rowOf.insert(tag, i);
    }
    _indexed = true;
}

// Returns a list of its own, so callers may move rows while looping over it. With duplicates it
// scans all rows, since the index knows just one of them.
QList<int> ProxyMembersModel::_rowsWith(const QString &tag)
{
    _ensureIndex();
    if (!_duplicateTags) {
        const auto found = _rowOf.constFind(tag);
        return found == _rowOf.cend() ? QList<int> {} : QList<int> {*found};
    }
    QList<int> rows;
    for (int i = 0; i < static_cast<int>(_rows.size()); ++i) {
        if (_rows[static_cast<size_t>(i)].tag == tag)
            rows.append(i);
    }
    return rows;
}

// Needs the other rows to be sorted already and no tag to repeat. Both binary searches rely on the
// first, the index repair on the second.
int ProxyMembersModel::_moveIntoPlace(int from)
{
    const auto first = _rows.begin();
    const auto last = _rows.end();
    const Row &row = _rows[static_cast<size_t>(from)];
    int to = from;
    // Comparing with the neighbours picks the direction. With delays 50, 300, 100, 200, 400 and
    // `from` 1, the search below stops at index 4; less the place the row leaves, `to` is 3, while
    // beginMoveRows is given 4.
    if (from > 0 && listedBefore(row, _rows[static_cast<size_t>(from - 1)]))
        to = static_cast<int>(std::upper_bound(first, first + from, row, listedBefore) - first);
    else if (from + 1 < static_cast<int>(_rows.size()) && listedBefore(_rows[static_cast<size_t>(from + 1)], row))
        to = static_cast<int>(std::upper_bound(first + from + 1, last, row, listedBefore) - first) - 1;
    if (to == from)
        return from;
    // For a move down the destination counts the row still in its old place.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    if (to < from)
        std::rotate(first + to, first + from, first + from + 1);
    else
        std::rotate(first + from, first + from + 1, first + to + 1);
    // Only rows between the two places shifted, so only their entries are rewritten and the index
    // survives the move.
    if (_indexed) {
        for (int i = std::min(from, to); i <= std::max(from, to); ++i)
            _rowOf[_rows[static_cast<size_t>(i)].tag] = i;
    }
    endMoveRows();
    return to;
}

void ProxyMembersModel::updateDelays(const ProxyDelays &delays)
{
    if (_rows.empty())
        return;
    // Listed by delay, new delays can give a new order.
    if (_built && _built->sort == SortType::delay) {
        // Works on a copy because `_apply` needs the old rows to find out whether the order moved
        // or only some values did.
        std::vector<Row> rows = _rows;
        for (Row &row : rows) {
            const auto delay = delays.constFind(row.tag);
            row.measured = delay != delays.cend();
            row.delay = row.measured ? *delay : 0;
        }
        std::sort(rows.begin(), rows.end(), listedBefore);
        _apply(std::move(rows));
        return;
    }
    std::vector<bool> changed(_rows.size());
    for (size_t i = 0; i < _rows.size(); ++i) {
        Row &row = _rows[i];
        const auto delay = delays.constFind(row.tag);
        const bool measured = delay != delays.cend();
        const qint64 value = measured ? *delay : 0;
        if (row.measured == measured && row.delay == value)
            continue;
        row.measured = measured;
        row.delay = value;
        changed[i] = true;
    }
    // Just the delay roles are named, so bindings to other roles need not be read again.
    emitChangedRuns(changed, {delayRole, delayLevelRole, delayTextRole});
}

// Falls back to the full pass for more than 256 tags, or for repeated tags when listed by delay;
// otherwise it looks up each tag on its own.
void ProxyMembersModel::updateDelays(const ProxyDelays &delays, const QStringList &changedTags)
{
    if (_rows.empty())
        return;
    if (changedTags.size() > maxSeparateChanges) {
        updateDelays(delays);
        return;
    }
    const bool byDelay = _built && _built->sort == SortType::delay;
    _ensureIndex();
    // A moved row shifts the others: with a tag on several rows their places would go stale.
    if (byDelay && _duplicateTags) {
        updateDelays(delays);
        return;
    }
    for (const QString &tag : changedTags) {
        const auto delay = delays.constFind(tag);
        const bool measured = delay != delays.cend();
        const qint64 value = measured ? *delay : 0;
        // Each row is put in place before the next tag is handled, which keeps the rest sorted as
        // `_moveIntoPlace` requires.
        for (int i : _rowsWith(tag)) {
            Row &row = _rows[static_cast<size_t>(i)];
            if (row.measured == measured && row.delay == value)
                continue;
            row.measured = measured;
            row.delay = value;
            // After a move `row` refers to whichever row now fills the old slot, so the signal
            // below must use the returned index.
            if (byDelay)
                i = _moveIntoPlace(i);
            emit dataChanged(index(i), index(i), {delayRole, delayLevelRole, delayTextRole});
        }
    }
}

// A tag this group does not list finds no rows, so the same call can be made on the models of
// other groups.
void ProxyMembersModel::setTesting(const QString &tag, bool testing)
{
    for (const int i : _rowsWith(tag)) {
        Row &row = _rows[static_cast<size_t>(i)];
        if (row.testing == testing)
            continue;
        row.testing = testing;
        emit dataChanged(index(i), index(i), {testingRole});
    }
}

// An empty tag stands for no selection and must match no row, the same rule `_rowsFrom` follows.
void ProxyMembersModel::_setSelected(const QString &tag, bool selected)
{
    if (tag.isEmpty())
        return;
    for (const int i : _rowsWith(tag)) {
        Row &row = _rows[static_cast<size_t>(i)];
        if (row.selected == selected)
            continue;
        row.selected = selected;
        emit dataChanged(index(i), index(i), {selectedRole});
    }
}

// Flags on rows 2, 3, 4 and 7 give two signals, 2 to 4 and 7 to 7.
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
    // The single span also covers unchanged rows in between; they are read again needlessly but
    // correctly.
    if (runs.size() > maxSeparateRuns)
        runs = {{runs.front().first, runs.back().second}};
    for (const auto &[first, last] : runs)
        emit dataChanged(index(first), index(last), roles);
}

// A flat list: a valid parent is one of the rows, and rows have no children.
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
    // Text and level come from the same stored delay as this number, so the three always agree.
    case delayRole: return shownDelay(row.delay);
    case delayTextRole: return delayText(row.delay);
    case delayLevelRole: return static_cast<int>(delayLevel(row.delay));
    case testingRole: return row.testing;
    case selectedRole: return row.selected;
    default: return {};
    }
}

// These are the names QML delegates bind to; renaming one breaks them without a compile error.
// DisplayRole gets no name here.
QHash<int, QByteArray> ProxyMembersModel::roleNames() const
{
    return {{tagRole, "tag"}, {subtitleRole, "subtitle"}, {delayRole, "delay"}, {delayLevelRole, "delayLevel"},
        {testingRole, "testing"}, {selectedRole, "selected"}, {delayTextRole, "delayText"}};
}

} // namespace quorvane
