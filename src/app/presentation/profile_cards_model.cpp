/*
 * Keeps the profile cards in a vector and offers their fields to QML as a flat list. setCards
 * passes the new list to the inherited syncRows with the file as each row's key, and valueOf as
 * the reader of a role. data reads through the same valueOf, so both work from the same values.
 */
#include "presentation/profile_cards_model.h"

namespace quorvane {

void ProfileCardsModel::setCards(std::vector<ProfileCard> cards)
{
    syncRows(
        _cards, std::move(cards), [](const ProfileCard &card) { return card.file; }, &ProfileCardsModel::valueOf);
}

int ProfileCardsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(_cards.size());
}

QVariant ProfileCardsModel::valueOf(const ProfileCard &card, int role)
{
    switch (role) {
    case fileRole: return card.file;
    case Qt::DisplayRole:
    case nameRole: return card.name;
    case typeLabelRole: return card.typeLabel;
    case isUrlRole: return card.isUrl;
    case selectedRole: return card.selected;
    case updatingRole: return card.updating;
    case hasTrafficRole: return card.hasTraffic;
    case progressRole: return card.progress;
    case usageRole: return card.usage;
    case timeAgoRole: return card.timeAgo;
    case expiryRole: return card.expiry;
    case urlRole: return card.url;
    case intervalTextRole: return card.intervalText;
    default: return {};
    }
}

QVariant ProfileCardsModel::data(const QModelIndex &index, int role) const
{
    // A row at or past the end gives an empty value instead of reading outside the vector.
    if (!index.isValid() || index.row() >= static_cast<int>(_cards.size()))
        return {};
    return valueOf(_cards[static_cast<size_t>(index.row())], role);
}

QHash<int, QByteArray> ProfileCardsModel::roleNames() const
{
    // QML reaches a role by these names, so a new role needs an entry here as well as a case in
    // valueOf.
    return {{fileRole, "file"}, {nameRole, "name"}, {typeLabelRole, "typeLabel"}, {isUrlRole, "isUrl"},
        {selectedRole, "selected"}, {updatingRole, "updating"}, {hasTrafficRole, "hasTraffic"},
        {progressRole, "progress"}, {usageRole, "usage"}, {timeAgoRole, "timeAgo"}, {expiryRole, "expiry"},
        {urlRole, "url"}, {intervalTextRole, "intervalText"}};
}

} // namespace quorvane
