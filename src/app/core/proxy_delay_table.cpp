/*
 * Edits the delay table in place and emits changed only after the data is updated, so a directly
 * connected slot already reads the new values through peek.
 */
#include "core/proxy_delay_table.h"

namespace quorvane {

void ProxyDelayTable::set(const QString &tag, qint64 delay)
{
    _delays.insert(tag, delay);
    emit changed({tag});
}

void ProxyDelayTable::insert(const ProxyDelays &delays)
{
    if (delays.isEmpty())
        return;
    QStringList tags;
    tags.reserve(delays.size());
    _delays.reserve(_delays.size() + delays.size());
    for (auto it = delays.cbegin(); it != delays.cend(); ++it) {
        _delays.insert(it.key(), it.value());
        tags.append(it.key());
    }
    emit changed(tags);
}

void ProxyDelayTable::remove(const QStringList &tags)
{
    // Collects just the tags that had an entry; a tag listed twice is reported once.
    QStringList removed;
    for (const QString &tag : tags) {
        if (_delays.remove(tag))
            removed.append(tag);
    }
    if (!removed.isEmpty())
        emit changed(removed);
}

void ProxyDelayTable::clear()
{
    replace({});
}

void ProxyDelayTable::replace(ProxyDelays delays)
{
    // Taken before the move overwrites the old keys: replacing {a, b} with {b, c} reports a, b and
    // c.
    QStringList tags = _delays.keys();
    for (auto it = delays.cbegin(); it != delays.cend(); ++it) {
        if (!_delays.contains(it.key()))
            tags.append(it.key());
    }
    _delays = std::move(delays);
    if (!tags.isEmpty())
        emit changed(tags);
}

} // namespace quorvane
