#pragma once
// The cards of the profiles page in list order, one row per profile file. A refresh, a new
// selection, new traffic figures or the relative-time tick change only the rows and roles they
// concern; added, removed and reordered profiles insert, remove and move rows.

#include "presentation/keyed_list_model.h"
#include "presentation/profile_card.h"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quorvane {

class ProfileCardsModel : public quorvane::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profiles page's view model")

public:
    enum Role {
        fileRole = Qt::UserRole + 1,
        nameRole,
        typeLabelRole,
        isUrlRole,
        selectedRole,
        updatingRole,
        hasTrafficRole,
        progressRole,
        usageRole,
        timeAgoRole,
        expiryRole,
        urlRole,
        intervalTextRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    void setCards(std::vector<ProfileCard> cards);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static QVariant valueOf(const ProfileCard &card, int role);

    std::vector<ProfileCard> _cards;
};

} // namespace quorvane
