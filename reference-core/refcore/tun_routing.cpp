/*
 * Sends the machine's traffic into the TUN device with policy rules and a table of its own, and
 * takes that back later, even in another run. planTunRoutes() only computes the rules and routes.
 * apply() writes them to a record file before it touches the kernel, and remove() works from that
 * file alone, so a crash at any point leaves enough to clean up. The file is deleted only when
 * everything is gone, so its presence is what active() reports.
 */
#include "refcore/tun_routing.h"

#include "refcore/core_log.h"
#include "refcore/json.h"
#include "refcore/undo_record.h"

#include <QDir>
#include <QFile>

#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quorvane::refcore {

namespace {

// The keys must match those remove() reads, including from a file written by an earlier run.
Json toJson(const PolicyRule &rule)
{
    return Json {{"family", rule.family}, {"priority", rule.priority}, {"destination", rule.destination},
        {"fwmark", rule.fwmark}, {"unreachable", rule.unreachable}, {"table", rule.table}};
}

Json toJson(const DeviceRoute &route)
{
    return Json {
        {"family", route.family}, {"table", route.table}, {"destination", route.destination}, {"device", route.device}};
}

// A missing key or a value of the wrong type gives the fallback instead of an exception, so one
// damaged entry does not end the whole removal.
template <typename T> T field(const Json &object, const char *key, T fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    try {
        return it->get<T>();
    } catch (const Json::exception &) {
        return fallback;
    }
}

// These errors mean the entry is already gone, for example because the device was deleted and took
// its routes along. For a removal that counts as success.
bool isMissing(int error)
{
    return error == ENOENT || error == ESRCH || error == ENODEV || error == EADDRNOTAVAIL;
}

// Mirrors the four kinds of rule planTunRoutes() builds, one for each priority. A kind changed
// there and not here would be skipped by remove() and stay in the kernel.
bool isOurs(const PolicyRule &rule)
{
    if (rule.priority < tunRulePriority || rule.priority > tunRulePriority + 3)
        return false;
    if (rule.unreachable)
        return rule.priority == tunRulePriority + 3 && rule.destination.empty() && rule.fwmark == 0;
    if (rule.priority == tunRulePriority)
        return rule.fwmark == tunBypassMark && rule.destination.empty() && rule.table == RT_TABLE_MAIN;
    if (rule.priority == tunRulePriority + 1)
        return rule.fwmark == 0 && !rule.destination.empty() && rule.table == RT_TABLE_MAIN;
    return rule.priority == tunRulePriority + 2 && rule.fwmark == 0 && rule.destination.empty()
        && rule.table == tunRouteTable;
}

} // namespace

TunRoutePlan planTunRoutes(
    const std::string &device, bool ipv4, bool ipv6, bool strict, const std::vector<std::string> &excluded)
{
    TunRoutePlan plan;
    // Lower priorities are looked up first. With IPv4 only, strict, and one excluded IPv4 prefix,
    // family 4 gets the mark, exclusion, device table and unreachable rules. Family 6 gets only
    // the mark and unreachable ones, so programs' IPv6 fails instead of leaving beside the device.
    // That makes six rules and one route.
    for (const std::uint8_t family : {std::uint8_t(4), std::uint8_t(6)}) {
        const bool carried = family == 4 ? ipv4 : ipv6;
        if (!carried && !strict)
            continue;
        plan.rules.push_back({family, tunRulePriority, {}, tunBypassMark, false, RT_TABLE_MAIN});
        if (carried) {
            for (const std::string &prefix : excluded) {
                // Only IPv6 text contains a colon, so each exclusion lands in its own family.
                const bool six = prefix.find(':') != std::string::npos;
                if (six == (family == 6))
                    plan.rules.push_back({family, tunRulePriority + 1, prefix, 0, false, RT_TABLE_MAIN});
            }
            plan.rules.push_back({family, tunRulePriority + 2, {}, 0, false, tunRouteTable});
            plan.routes.push_back({family, tunRouteTable, family == 4 ? "0.0.0.0/0" : "::/0", device});
        }
        // Reached when the device table has no matching route, for instance after the device has
        // vanished; lookup then stops here instead of going on to the main table.
        if (strict)
            plan.rules.push_back({family, tunRulePriority + 3, {}, 0, true, 0});
    }
    return plan;
}

TunRouting::TunRouting(QString homeDir)
    : _backupPath(QDir(homeDir).filePath(u"tun-routes-backup.json"_s))
{ }

bool TunRouting::active() const
{
    return QFile::exists(_backupPath);
}

bool TunRouting::apply(const TunRoutePlan &plan, std::string &error)
{
    // Must come before the save below, which writes to the same path and would replace the earlier
    // run's record.
    remove(); // anything an earlier run left
    Json saved = Json {{"rules", Json::array()}, {"routes", Json::array()}};
    for (const auto &rule : plan.rules)
        saved["rules"].push_back(toJson(rule));
    for (const auto &route : plan.routes)
        saved["routes"].push_back(toJson(route));
    // Saved before the first change. Entries listed but never added do no harm, since remove()
    // takes a missing one as done.
    if (!saveUndoRecord(_backupPath, saved)) {
        error = "cannot save the routing to " + _backupPath.toStdString();
        return false;
    }
    NetlinkRoute netlink;
    // Routes first: a rule pointing at an empty table would send traffic nowhere meanwhile.
    for (const auto &route : plan.routes) {
        if (const int code = netlink.changeRoute(true, route)) {
            error = "adding the route " + route.destination + " dev " + route.device + " table "
                + std::to_string(route.table) + ": " + std::strerror(code);
            // Undoes the part already added, using the record just saved; the error text is
            // complete by then.
            remove();
            return false;
        }
    }
    for (const auto &rule : plan.rules) {
        if (const int code = netlink.changeRule(true, rule)) {
            error = "adding the routing rule " + std::to_string(rule.priority) + " (IPv" + std::to_string(rule.family)
                + "): " + std::strerror(code);
            remove();
            return false;
        }
    }
    logInfo("tun: routing added (" + std::to_string(plan.rules.size()) + " rules, " + std::to_string(plan.routes.size())
        + " routes)");
    return true;
}

void TunRouting::remove()
{
    const std::optional<Json> record = readUndoRecord(_backupPath, "tun: the saved routing");
    if (!record)
        return;
    const Json &saved = *record;
    NetlinkRoute netlink;
    // If netlink cannot be opened, no rule is tried and the record is kept.
    bool ok = netlink.openError() == 0;
    // Rules go first (in reverse), so nothing points at the table while its routes go.
    const Json rules = saved.value("rules", Json::array());
    // In reverse, a family's mark rule goes last, so the core's own connections keep bypassing the
    // device until the rule for its table is gone.
    for (auto it = rules.rbegin(); ok && it != rules.rend(); ++it) {
        PolicyRule rule;
        rule.family = field<std::uint8_t>(*it, "family", 4);
        rule.priority = field<std::uint32_t>(*it, "priority", 0);
        rule.destination = field<std::string>(*it, "destination", {});
        rule.fwmark = field<std::uint32_t>(*it, "fwmark", 0);
        rule.unreachable = field<bool>(*it, "unreachable", false);
        rule.table = field<std::uint32_t>(*it, "table", 0);
        // Only what apply() adds is removed: the file must not be a way to delete other routing.
        if (!isOurs(rule))
            continue;
        // The same rule may be there more than once (added by runs that both crashed).
        for (int round = 0; round < 8; ++round) {
            const int code = netlink.changeRule(false, rule);
            if (isMissing(code))
                break;
            if (code != 0) {
                logError(
                    "tun: removing the routing rule " + std::to_string(rule.priority) + ": " + std::strerror(code));
                ok = false;
                break;
            }
        }
    }
    for (const Json &item : saved.value("routes", Json::array())) {
        DeviceRoute route;
        route.family = field<std::uint8_t>(item, "family", 4);
        route.table = field<std::uint32_t>(item, "table", 0);
        route.destination = field<std::string>(item, "destination", {});
        route.device = field<std::string>(item, "device", {});
        // The same guard for routes: entries naming another table are left alone.
        if (route.table != tunRouteTable)
            continue;
        const int code = netlink.changeRoute(false, route);
        if (code != 0 && !isMissing(code) && code != EINVAL) {
            logError("tun: removing the route " + route.destination + ": " + std::strerror(code));
            ok = false;
        }
    }
    if (ok) {
        // Only now is the record dropped; after a failure it stays, so the next remove() starts
        // from the same list.
        QFile::remove(_backupPath);
        logInfo("tun: routing removed");
    } else {
        logError("tun: removing the routing failed; will retry at next stop or start");
    }
}

} // namespace quorvane::refcore
