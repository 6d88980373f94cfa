#pragma once
// Outbound groups as the core reports them, and the parsers of the core's group and delay answers.

#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QString>

namespace simdjson::dom {
class element;
}

namespace quorvane {

struct ProxyGroupItem {
    QString tag; // may itself be a group's tag
    QString type;

    // Absent texts give ""; a present value of the wrong kind fails with FormatException.
    static ProxyGroupItem fromJson(const Json &object);
    bool operator==(const ProxyGroupItem &) const = default;
};

struct ProxyGroup {
    QString tag;
    QString type; // "urltest" for an automatic group
    bool selectable = false;
    QString selected; // "" when none
    QList<ProxyGroupItem> items; // in the core's order

    // Absent texts give "", absent "selectable" false, absent "items" no members; a present
    // value of the wrong kind fails with FormatException.
    static ProxyGroup fromJson(const Json &object);
    bool operator==(const ProxyGroup &) const = default;
};

// Member tag → delay in milliseconds.
using ProxyDelays = QHash<QString, qint64>;

struct ProxiesSnapshot {
    QList<ProxyGroup> groups;
    ProxyDelays delays;
};

// The core's "core.queryProxies" answer: anything but a list gives nothing; each element must be
// a group object. Member "delay" numbers (truncated) go to the delay map under the member's tag;
// a later group wins for a tag that occurs twice.
ProxiesSnapshot parseProxiesJson(const Json &value);
// The same answer read from simdjson's parse, with no generic tree in between: the same records
// and the same errors as above. Safe on any thread.
ProxiesSnapshot parseProxiesElement(const simdjson::dom::element &value);

// The core's "core.testGroupDelay" answer: an object gives its keys with their numbers
// truncated; anything else gives an empty map. A value that is not a number fails.
ProxyDelays parseGroupDelayJson(const Json &value);

} // namespace quorvane
