#pragma once
// A list model whose rows each carry a key (a file, a value). New rows are applied as the few
// changes that lead from the old list to the new one: rows whose key is gone are removed, rows
// that changed place are moved, new keys are inserted, a new key in the place of a gone one
// changes that row, and changed rows report only the roles whose value changed. Views keep their
// delegates, and with them focus, hover and running animations. A list with one key on several
// rows is applied as a reset.

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <vector>

namespace quorvane {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Makes `rows` equal to `next`. keyOf(row) gives a row's key; valueOf(row, role) what data()
    // answers for it, so changed roles are found by comparing the values of every role.
    template <typename Row, typename KeyOf, typename ValueOf>
    void syncRows(std::vector<Row> &rows, std::vector<Row> next, KeyOf keyOf, ValueOf valueOf);

private:
    template <typename Row, typename ValueOf>
    QList<int> changedRoles(const Row &old, const Row &now, ValueOf valueOf) const
    {
        QList<int> roles;
        const QHash<int, QByteArray> names = roleNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (valueOf(old, it.key()) != valueOf(now, it.key()))
                roles.append(it.key());
        }
        std::sort(roles.begin(), roles.end());
        return roles;
    }
};

template <typename Row, typename KeyOf, typename ValueOf>
void KeyedListModel::syncRows(std::vector<Row> &rows, std::vector<Row> next, KeyOf keyOf, ValueOf valueOf)
{
    const int countBefore = static_cast<int>(rows.size());
    using Key = std::decay_t<decltype(keyOf(next.front()))>;
    QSet<Key> nextKeys;
    bool duplicates = false;
    for (const Row &row : next) {
        const Key key = keyOf(row);
        duplicates |= nextKeys.contains(key);
        nextKeys.insert(key);
    }
    QSet<Key> oldKeys;
    for (const Row &row : rows) {
        const Key key = keyOf(row);
        duplicates |= oldKeys.contains(key);
        oldKeys.insert(key);
    }
    if (duplicates) {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    } else {
        int i = 0;
        while (i < static_cast<int>(next.size())) {
            Row &wanted = next[static_cast<size_t>(i)];
            const Key key = keyOf(wanted);
            const bool atEnd = i >= static_cast<int>(rows.size());
            if (atEnd || keyOf(rows[static_cast<size_t>(i)]) != key) {
                const auto found
                    = std::find_if(rows.begin() + i, rows.end(), [&](const Row &row) { return keyOf(row) == key; });
                const bool gone = !atEnd && !nextKeys.contains(keyOf(rows[static_cast<size_t>(i)]));
                if (gone && found != rows.end()) {
                    // The row here is gone and the wanted one comes later: the gone row leaves.
                    beginRemoveRows({}, i, i);
                    rows.erase(rows.begin() + i);
                    endRemoveRows();
                    continue;
                }
                if (found != rows.end()) {
                    const int from = static_cast<int>(found - rows.begin());
                    beginMoveRows({}, from, from, {}, i);
                    std::rotate(rows.begin() + i, found, found + 1);
                    endMoveRows();
                } else if (!gone) {
                    beginInsertRows({}, i, i);
                    rows.insert(rows.begin() + i, std::move(wanted));
                    endInsertRows();
                    ++i;
                    continue;
                }
                // Otherwise a new key takes the place of a gone one (a refreshed profile gets a
                // new file): the row changes in place.
            }
            Row &row = rows[static_cast<size_t>(i)];
            const QList<int> roles = changedRoles(row, wanted, valueOf);
            if (!roles.isEmpty()) {
                row = std::move(wanted);
                emit dataChanged(index(i), index(i), roles);
            }
            ++i;
        }
        // What is left after the wanted rows is gone.
        if (rows.size() > next.size()) {
            for (int last = static_cast<int>(rows.size()) - 1; last >= static_cast<int>(next.size()); --last) {
                beginRemoveRows({}, last, last);
                rows.pop_back();
                endRemoveRows();
            }
        }
    }
    if (static_cast<int>(rows.size()) != countBefore || duplicates)
        emit countChanged();
}

} // namespace quorvane
