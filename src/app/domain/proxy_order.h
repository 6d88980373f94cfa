#pragma once
// The three orders in which a group's members can be listed.

#include "domain/proxy_group.h"

#include <QList>

namespace quorvane {

enum class SortType { defaults, name, delay };

// Where a member without a delay sorts: larger than any delay the core reports, so after every
// measured member.
constexpr qint64 unmeasuredDelay = 2147483648LL;

// The positions of `items` in the order `sort` gives. By name compares tags code unit by code unit
// (case-sensitive); by delay puts members without a delay in `delays` after every measured one.
QList<qsizetype> memberOrder(const QList<ProxyGroupItem> &items, SortType sort, const ProxyDelays &delays);

} // namespace quorvane
