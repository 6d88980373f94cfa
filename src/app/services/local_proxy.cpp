/*
 * Finds the HTTP proxy that the running core offers by searching the inbounds of its merged
 * configuration. runningLocalHttpProxy takes the last merged text and has localHttpProxyOf search
 * it off the event loop; there proxyOfInbound judges one inbound after another until one fits. A
 * stopped core, malformed text and a list without a fitting inbound give nullopt, not an
 * exception.
 */
#include "services/local_proxy.h"

#include "core/lib_core.h"
#include "services/core_config_merge.h"
#include "services/core_reload.h"
#include "utils/errors.h"
#include "utils/json.h"
#include "utils/json_split.h"
#include "utils/off_loop_task.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

std::optional<QNetworkProxy> proxyOfInbound(const Json &inbound)
{
    if (!inbound.is_object())
        return std::nullopt;
    const std::optional<QString> type = optString(inbound, "type");
    // A missing type is unequal to both names and is skipped as well.
    if (type != u"mixed"_s && type != u"http"_s)
        return std::nullopt;
    if (const Json *users = optArray(inbound, "users"); users && !users->empty())
        return std::nullopt; // a login the program does not have
    const std::optional<std::int64_t> port = optInt(inbound, "listen_port");
    // Checked before the narrowing to quint16, which would turn 65537 into port 1.
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    QHostAddress address(optString(inbound, "listen").value_or(QString()));
    // A missing address, or text that is not an IP address, gives a null QHostAddress and is
    // treated like the IPv4 wildcard.
    if (address.isNull() || address == QHostAddress::AnyIPv4)
        address = QHostAddress::LocalHost;
    else if (address == QHostAddress::AnyIPv6)
        address = QHostAddress::LocalHostIPv6;
    return QNetworkProxy(QNetworkProxy::HttpProxy, address.toString(), static_cast<quint16>(*port));
}

} // namespace

std::optional<QNetworkProxy> localHttpProxyOf(std::string_view config)
{
    try {
        // Only "inbounds" is decoded: the rest of a configuration can be many megabytes.
        const JsonSplitObject split = splitJsonObject(config, maxProfileNesting, "configuration");
        std::optional<Json> inbounds;
        for (const JsonSplitMember &member : split.members) {
            if (member.name == "inbounds")
                inbounds = parseJson(split.value(member)); // the last one counts, as for a decoder
        }
        if (!inbounds || !inbounds->is_array())
            return std::nullopt;
        for (const Json &inbound : *inbounds) {
            if (std::optional<QNetworkProxy> proxy = proxyOfInbound(inbound))
                return proxy;
        }
    } catch (const FormatException &) { }
    return std::nullopt;
}

QCoro::Task<std::optional<QNetworkProxy>> runningLocalHttpProxy()
{
    if (LibCore::instance().state.peek() != u"running"_s)
        co_return std::nullopt;
    const std::optional<QString> config = CoreReload::instance().lastMergedConfig.peek();
    if (!config)
        co_return std::nullopt;
    // The lambda owns the UTF-8 bytes, so the view stays valid while the search runs.
    auto find = [text = config->toUtf8()] {
        return localHttpProxyOf(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    };
    co_return co_await awaitOffLoop(std::move(find));
}

} // namespace quorvane
