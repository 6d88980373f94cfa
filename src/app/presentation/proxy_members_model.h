#pragma once
// The member rows of one proxy group as the proxies page lists them. The list view creates rows
// only for what is visible; a rebuild that keeps the same members in the same order, and every
// change of delays, update the rows in place so the view keeps its position and its delegates;
// listed by delay, new delays re-sort the rows.

#include "domain/proxy_order.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quorvane {

// How a delay is coloured: none (0 or less), good (up to 500 ms), slow (up to 1000 ms) or bad.
enum class DelayLevel { none, good, slow, bad };
DelayLevel delayLevel(qint64 delay);

class ProxyMembersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies page's view model")
    Q_PROPERTY(QString groupTag READ groupTag CONSTANT)

public:
    enum Role { tagRole = Qt::UserRole + 1, subtitleRole, delayRole, delayLevelRole, testingRole, selectedRole };

    // Everything the rows are made from, read at the moment of the rebuild.
    struct Inputs {
        const ProxyGroup *group = nullptr; // null when the group is gone
        QString selected; // the group's selected member, "" when none
        const QSet<QString> &testing;
        SortType sort = SortType::defaults;
        const ProxyDelays &delays;
        const QHash<QString, QString> &automaticSelections; // urltest group tag -> its member in use
    };

    explicit ProxyMembersModel(QString groupTag, QObject *parent = nullptr);

    QString groupTag() const { return _groupTag; }

    void rebuild(const Inputs &inputs);
    // The delay fields change; listed by delay, the order follows them.
    void updateDelays(const ProxyDelays &delays);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString tag;
        QString subtitle;
        qint64 delay = 0;
        bool testing = false;
        bool selected = false;
        bool operator==(const Row &) const = default;
    };
    // Emits dataChanged for the rows whose flag is set, one signal per run of neighbours.
    void emitChangedRuns(const std::vector<bool> &changed, const QList<int> &roles);

    QString _groupTag;
    std::vector<Row> _rows;
    // What the rows were last built from, so a rebuild from the same inputs costs nothing.
    struct Built {
        bool hasGroup = false;
        QList<ProxyGroupItem> items;
        QString selected;
        QSet<QString> testing;
        SortType sort = SortType::defaults;
        QHash<QString, QString> automaticSelections;
    };
    std::optional<Built> _built;

    std::vector<Row> _rowsFrom(const Built &built, const ProxyDelays &delays) const;
    // Replaces the rows with the fewest signals: a reset for another count, a layout change for
    // another order, changed rows otherwise.
    void _apply(std::vector<Row> rows);
};

} // namespace quorvane
