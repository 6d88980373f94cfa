#pragma once
// The last delay known per member tag, across all groups. Changed in place: a single test touches
// one entry and tells its observers which tag changed, so nothing copies or compares the whole
// table, which holds tens of thousands of members in a large subscription.

#include "domain/proxy_group.h"

#include <QObject>
#include <QStringList>

namespace quorvane {

class ProxyDelayTable : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const ProxyDelays &peek() const { return _delays; }

    // Each of these notifies, even when a value stays as it was.
    void set(const QString &tag, qint64 delay);
    void insert(const ProxyDelays &delays);
    void remove(const QStringList &tags);
    void clear();
    // The whole table at once.
    void replace(ProxyDelays delays);

signals:
    // The tags whose entry may have changed (set, replaced or removed).
    void changed(const QStringList &tags);

private:
    ProxyDelays _delays;
};

} // namespace quorvane
