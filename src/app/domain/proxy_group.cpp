#include "domain/proxy_group.h"

using namespace Qt::StringLiterals;

namespace quorvane {

ProxyGroupItem ProxyGroupItem::fromJson(const Json &object)
{
    expectObject(object, u"proxy group member"_s);
    return {optString(object, "tag").value_or(QString()), optString(object, "type").value_or(QString())};
}

ProxyGroup ProxyGroup::fromJson(const Json &object)
{
    expectObject(object, u"proxy group"_s);
    ProxyGroup group;
    group.tag = optString(object, "tag").value_or(QString());
    group.type = optString(object, "type").value_or(QString());
    group.selectable = optBool(object, "selectable").value_or(false);
    group.selected = optString(object, "selected").value_or(QString());
    if (const Json *items = optArray(object, "items")) {
        group.items.reserve(static_cast<qsizetype>(items->size()));
        for (const Json &item : *items)
            group.items.append(ProxyGroupItem::fromJson(item));
    }
    return group;
}

ProxiesSnapshot parseProxiesJson(const Json &value)
{
    ProxiesSnapshot snapshot;
    if (!value.is_array())
        return snapshot;
    snapshot.groups.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        ProxyGroup group = ProxyGroup::fromJson(element);
        if (const Json *items = optArray(element, "items")) {
            const auto count = std::min<std::size_t>(items->size(), static_cast<std::size_t>(group.items.size()));
            for (std::size_t i = 0; i < count; ++i) {
                if (const auto delay = optInt((*items)[i], "delay"))
                    snapshot.delays.insert(group.items[static_cast<qsizetype>(i)].tag, *delay);
            }
        }
        snapshot.groups.append(std::move(group));
    }
    return snapshot;
}

ProxyDelays parseGroupDelayJson(const Json &value)
{
    ProxyDelays delays;
    if (!value.is_object())
        return delays;
    for (const auto &[key, delay] : value.items())
        delays.insert(toQString(key), jsonToInt(delay));
    return delays;
}

} // namespace quorvane
