#pragma once
// The member rows of one proxy group as the proxies page lists them. The list view creates rows
// only for what is visible. A rebuild that keeps the same members in the same order, a new
// selection, a test mark and new delays update the rows in place, each touching only the rows it
// concerns, so the view keeps its position and its delegates; listed by delay, a row whose delay
// changes moves to its new place alone.

#include "domain/proxy_order.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quorvane {

// How a delay is coloured: none (0 or less), good (up to 500 ms), slow (up to 1000 ms) or bad.
enum class DelayLevel { none, good, slow, bad };
DelayLevel delayLevel(qint64 delay);
// How a delay reads in its row: "120ms", or "......" for 0 or less.
QString delayText(qint64 delay);

class ProxyMembersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies page's view model")
    Q_PROPERTY(QString groupTag READ groupTag CONSTANT)

public:
    enum Role {
        tagRole = Qt::UserRole + 1,
        subtitleRole,
        delayRole,
        delayLevelRole,
        testingRole,
        selectedRole,
        delayTextRole, // "120ms", or "......" while no delay above 0 is known
    };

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
    // Every delay field may have changed; listed by delay, the order follows them.
    void updateDelays(const ProxyDelays &delays);
    // The delays of these tags changed: only their rows change, or move when listed by delay.
    void updateDelays(const ProxyDelays &delays, const QStringList &changedTags);
    // A single test of `tag` starts or ends.
    void setTesting(const QString &tag, bool testing);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString tag;
        QString subtitle;
        qint64 delay = 0;
        bool measured = false; // whether the delay table has an entry, 0 and below included
        bool testing = false;
        bool selected = false;
        qsizetype position = 0; // in the core's order: breaks ties between equal delays
        bool operator==(const Row &) const = default;
    };
    static qint64 sortDelay(const Row &row);
    static bool listedBefore(const Row &a, const Row &b);
    // Emits dataChanged for the rows whose flag is set, one signal per run of neighbours.
    void emitChangedRuns(const std::vector<bool> &changed, const QList<int> &roles);

    QString _groupTag;
    std::vector<Row> _rows;
    // What the rows were last built from, so a rebuild from the same inputs costs nothing.
    struct Built {
        bool hasGroup = false;
        QList<ProxyGroupItem> items;
        QString selected;
        SortType sort = SortType::defaults;
        QHash<QString, QString> automaticSelections;
    };
    std::optional<Built> _built;
    // Place of each of the built items when listed by name, made when first needed.
    std::vector<int> _nameRanks;
    // Row of each tag, made when first needed after the order changed.
    QHash<QString, int> _rowOf;
    bool _indexed = false;
    bool _duplicateTags = false; // a tag on several rows: changes go through every row

    std::vector<Row> _rowsFrom(const Built &built, const ProxyDelays &delays, const QSet<QString> &testing) const;
    // Replaces the rows with the fewest signals: a reset for another count, a layout change for
    // another order, changed rows otherwise.
    void _apply(std::vector<Row> rows);
    // Puts the rows in the built order with one layout change, from the delays and test marks
    // they hold (kept current by updateDelays and setTesting).
    void _reorder();
    const std::vector<int> &_nameRanksOfItems();
    // The rows showing `tag` (none when absent).
    QList<int> _rowsWith(const QString &tag);
    void _ensureIndex();
    // Listed by delay: moves the row to where its delay puts it. Returns its new index.
    int _moveIntoPlace(int row);
    void _setSelected(const QString &tag, bool selected);
};

} // namespace quorvane
