#pragma once
// The actions of one dialog, in order, as a list model for its row of buttons: each row is the
// action's id (what the dialog answers when it is chosen), its label and its button's kind.

#include "presentation/button_kind.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvane {

struct DialogAction {
    QString id;
    QString text;
    ButtonKind::Kind kind = ButtonKind::Text;
};

class DialogActionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dialog host makes the actions of its dialogs")

public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, KindRole };
    Q_ENUM(Role)

    explicit DialogActionsModel(QList<DialogAction> actions = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<DialogAction> _actions;
};

} // namespace quorvane
