/*
 * Places the home page's cards greedily: homeGridLayout fixes the columns from the width, then
 * keeps the next free y of each column in `tops` while it walks the cards in enum order.
 */
#include "presentation/home_grid_layout.h"

#include <algorithm>
#include <vector>

namespace quorvane {

qreal homeCardHeight(HomeGridLayout::Card card)
{
    return card == HomeGridLayout::outboundMode ? 260 : 124;
}

int homeGridColumns(qreal width)
{
    return width > 600 ? 3 : width > 350 ? 2 : 1;
}

HomeGridLayout homeGridLayout(qreal width)
{
    HomeGridLayout layout;
    layout.columns = homeGridColumns(width);
    // The gaps lie between columns only: at width 624, (624 - 2 * 12) / 3 gives 200, just enough
    // for badges.
    const qreal columnWidth = (width - HomeGridLayout::spacing * (layout.columns - 1)) / layout.columns;
    layout.statBadges = columnWidth >= 200;
    std::vector<qreal> tops(static_cast<size_t>(layout.columns), 0);
    for (int card = 0; card < HomeGridLayout::cardCount; ++card) {
        // min_element returns the first of equal values, which keeps ties on the left.
        const auto shortest = std::min_element(tops.begin(), tops.end());
        const qreal height = homeCardHeight(static_cast<HomeGridLayout::Card>(card));
        layout.cards.append(QRectF(
            qreal(shortest - tops.begin()) * (columnWidth + HomeGridLayout::spacing), *shortest, columnWidth, height));
        *shortest += height + HomeGridLayout::spacing;
    }
    // Each filled column ends with one spacing too many, so it is taken off.
    layout.height = *std::max_element(tops.begin(), tops.end()) - HomeGridLayout::spacing;
    return layout;
}

} // namespace quorvane
