/*
 * Serves a fixed list of dialog actions to QML as a flat, read-only model.
 */
#include "presentation/dialog_actions_model.h"

namespace quorvane {

DialogActionsModel::DialogActionsModel(QList<DialogAction> actions, QObject *parent)
    : QAbstractListModel(parent)
    , _actions(std::move(actions))
{ }

int DialogActionsModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent counts zero.
    return parent.isValid() ? 0 : int(_actions.size());
}

QVariant DialogActionsModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index gets an empty value instead of reading past the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DialogAction &action = _actions[index.row()];
    switch (role) {
    case IdRole: return action.id;
    case Qt::DisplayRole:
    case TextRole: return action.text;
    case KindRole: return int(action.kind);
    default: return {};
    }
}

QHash<int, QByteArray> DialogActionsModel::roleNames() const
{
    // Delegates see these three names only; the default "display" name is replaced.
    return {{IdRole, "actionId"}, {TextRole, "text"}, {KindRole, "kind"}};
}

} // namespace quorvane
