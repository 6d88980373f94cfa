// The controller's proxy groups: refreshes that only the newest may publish, member switches and
// delay tests.
#include "core/lib_core.h"

#include "utils/errors.h"
#include "utils/log_file.h"

using namespace Qt::StringLiterals;

namespace quorvane {

QCoro::Task<> LibCore::_queryAndUpdate()
{
    // If refreshes 5 and 6 overlap, the answer to 5 is dropped whichever arrives first. Clearing
    // the runtime state also raises the number, which drops every pending answer.
    const int generation = ++_queryGeneration;
    const std::weak_ptr<const bool> alive = _alive;
    try {
        const std::shared_ptr<IpcWorker> worker = _requirePlatform();
        const ProxiesSnapshot snapshot = co_await worker->queryProxies();
        // `alive` is tested first because the generation is a member of the controller.
        if (alive.expired() || generation != _queryGeneration)
            co_return; // a newer refresh started meanwhile
        proxyGroups.set(snapshot.groups);
        // Built anew, so groups that disappeared lose their entry; a group without a selection
        // gets none.
        QMap<QString, QString> selected;
        for (const ProxyGroup &group : snapshot.groups) {
            if (!group.selected.isEmpty())
                selected.insert(group.tag, group.selected);
        }
        selectedProxies.set(selected);
        if (!snapshot.delays.isEmpty())
            updateProxyDelays(snapshot.delays);
    } catch (...) {
        writeLog(errorText(std::current_exception()), u"proxies"_s, LogLevel::warning);
    }
}

// The selection is recorded only after the core accepted it; a failed call leaves the map
// unchanged.
QCoro::Task<> LibCore::selectProxy(QString group, QString outbound)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    const std::weak_ptr<const bool> alive = _alive;
    co_await worker->selectProxy(group, outbound);
    _throwIfGone(alive);
    // Read after the await, so changes made while the call was pending are kept.
    QMap<QString, QString> selected = selectedProxies.peek();
    selected.insert(group, outbound);
    selectedProxies.set(selected);
}

// Only returns the measurement; a caller that wants it in the table passes it to
// updateProxyDelay().
QCoro::Task<qint64> LibCore::testDelay(QString tag)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->testDelay(std::move(tag));
    co_return result;
}

QCoro::Task<ProxyDelays> LibCore::testGroupDelay(QString tag)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->testGroupDelay(std::move(tag));
    co_return result;
}

void LibCore::updateProxyDelay(const QString &tag, qint64 delay)
{
    proxyDelays.set(tag, delay);
}

void LibCore::updateProxyDelays(const ProxyDelays &added)
{
    proxyDelays.insert(added);
}

} // namespace quorvane
