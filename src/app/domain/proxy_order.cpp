/*
 * Sorts positions instead of the members themselves, so the list passed in stays untouched and
 * results index into it. Both sorts are stable: members with equal tags or equal delays keep their
 * given order.
 */
#include "domain/proxy_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorvane {

QList<qsizetype> memberOrder(const QList<ProxyGroupItem> &items, SortType sort, const ProxyDelays &delays)
{
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype {0});
    switch (sort) {
    case SortType::defaults: break;
    case SortType::name:
        std::stable_sort(
            order.begin(), order.end(), [&items](qsizetype a, qsizetype b) { return items[a].tag < items[b].tag; });
        break;
    case SortType::delay: {
        // One map look-up per member, not two per comparison.
        std::vector<qint64> keys(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            keys[i] = delays.value(items[i].tag, unmeasuredDelay);
        // Delays of 80, none and 30 give the keys 80, 2147483648 and 30, hence the order 2, 0, 1.
        std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
        break;
    }
    }
    return order;
}

} // namespace quorvane
