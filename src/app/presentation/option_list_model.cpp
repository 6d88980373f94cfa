/*
 * Keeps the options and the current value as two separate states and derives the rows' current
 * role and the label from both. setOptions passes the rows to the base class's syncRows,
 * setCurrent swaps the value and notifies the rows concerned, and both finish in
 * updateCurrentLabel. The two calls may come in either order: a value set before its option
 * arrives is its own label until then.
 */
#include "presentation/option_list_model.h"

#include <algorithm>
#include <utility>

namespace quorvane {

QString OptionListModel::currentLabel() const
{
    return _currentLabel;
}

void OptionListModel::setOptions(std::vector<Option> options)
{
    syncRows(
        _options, std::move(options), [](const Option &option) { return option.value; },
        [this](const Option &option, int role) { return valueOf(option, role); });
    // Runs after syncRows because it searches the new _options; a language change can alter the
    // label while the current value stays.
    updateCurrentLabel();
}

void OptionListModel::setCurrent(const QString &value)
{
    if (value == _current)
        return;
    // The new value is stored before any row is notified, since a view may call data() from within
    // dataChanged and both rows must then compare against the new value.
    const QString old = std::exchange(_current, value);
    currentRowChanged(old);
    currentRowChanged(_current);
    emit currentChanged();
    updateCurrentLabel();
}

int OptionListModel::rowOf(const QString &value) const
{
    const auto found = std::find_if(
        _options.cbegin(), _options.cend(), [&value](const Option &option) { return option.value == value; });
    return found == _options.cend() ? -1 : static_cast<int>(found - _options.cbegin());
}

void OptionListModel::currentRowChanged(const QString &value)
{
    for (int i = 0; i < static_cast<int>(_options.size()); ++i) {
        if (_options[static_cast<size_t>(i)].value == value)
            emit dataChanged(index(i), index(i), {currentRole});
    }
}

void OptionListModel::updateCurrentLabel()
{
    QString label = _current;
    for (const Option &option : _options) {
        if (option.value == _current) {
            label = option.label;
            break;
        }
    }
    // Setting options whose current label is unchanged raises no signal.
    if (label == _currentLabel)
        return;
    _currentLabel = std::move(label);
    emit currentLabelChanged();
}

int OptionListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(_options.size());
}

QVariant OptionListModel::valueOf(const Option &option, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case labelRole: return option.label;
    case valueRole: return option.value;
    case iconRole: return option.icon;
    case currentRole: return option.value == _current;
    default: return {};
    }
}

QVariant OptionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(_options.size()))
        return {};
    return valueOf(_options[static_cast<size_t>(index.row())], role);
}

QHash<int, QByteArray> OptionListModel::roleNames() const
{
    return {{valueRole, "value"}, {labelRole, "label"}, {iconRole, "iconName"}, {currentRole, "current"}};
}

} // namespace quorvane
