// Where the home page's cards go: columns by width, each card under the shortest column, and the
// width from which the values sit side by side.
#include "presentation/home_grid_layout.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(HomeGridLayout, ColumnsAndBadgesFollowTheWidth)
{
    struct Case {
        qreal width;
        int columns;
        bool badges;
    };
    const Case cases[] = {
        {0, 1, false},
        {199, 1, false},
        {200, 1, true},
        {350, 1, true},
        {351, 2, false}, // 169.5 pixels a card
        {411, 2, false}, // 199.5
        {412, 2, true}, // 200
        {600, 2, true},
        {601, 3, false}, // 192.3
        {623, 3, false}, // 199.7
        {624, 3, true}, // 200
        {1200, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const HomeGridLayout layout = homeGridLayout(c.width);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(homeGridColumns(c.width), c.columns);
        EXPECT_EQ(layout.statBadges, c.badges);
        ASSERT_EQ(layout.cards.size(), HomeGridLayout::cardCount);
        const qreal columnWidth = (c.width - 12 * (c.columns - 1)) / c.columns;
        for (const QRectF &card : layout.cards)
            EXPECT_DOUBLE_EQ(card.width(), columnWidth);
    }
}

TEST(HomeGridLayout, EachCardGoesUnderTheShortestColumn)
{
    // Card order: speed, traffic, outbound mode (260 high), proxy mode, connections, memory; the
    // others are 124 high. Tops and columns of each card.
    struct Case {
        qreal width;
        QList<QPointF> places; // (column, top)
        qreal height;
    };
    const Case cases[] = {
        {300, {{0, 0}, {0, 136}, {0, 272}, {0, 544}, {0, 680}, {0, 816}}, 940},
        // Speed left, traffic right; the mode card under speed; proxy mode and then connections
        // under traffic; memory left, where both columns end level (ties go left).
        {500, {{0, 0}, {1, 0}, {0, 136}, {1, 136}, {1, 272}, {0, 408}}, 532},
        {700, {{0, 0}, {1, 0}, {2, 0}, {0, 136}, {1, 136}, {0, 272}}, 396},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const HomeGridLayout layout = homeGridLayout(c.width);
        const qreal columnWidth = layout.cards[0].width();
        for (int card = 0; card < HomeGridLayout::cardCount; ++card) {
            SCOPED_TRACE(card);
            const QRectF place = layout.cards[card];
            EXPECT_DOUBLE_EQ(place.x(), c.places[card].x() * (columnWidth + 12));
            EXPECT_EQ(place.y(), c.places[card].y());
            EXPECT_EQ(place.height(), card == HomeGridLayout::outboundMode ? 260 : 124);
        }
        EXPECT_EQ(layout.height, c.height);
    }
}
