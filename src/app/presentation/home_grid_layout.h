#pragma once
// Where the home page's cards go at a given width: 3 columns above 600 pixels, 2 above 350, else 1,
// 12 pixels apart both ways; each card in turn goes to the top of the shortest column (the leftmost
// of equal ones). The upload and download values of a card sit side by side as badges from 200
// pixels of card width, stacked as rows below that.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace quorvane {

class HomeGridLayout {
    Q_GADGET
    QML_VALUE_TYPE(homeGridLayout)
    Q_PROPERTY(int columns MEMBER columns CONSTANT)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(QList<QRectF> cards MEMBER cards CONSTANT)
    Q_PROPERTY(bool statBadges MEMBER statBadges CONSTANT)

public:
    static constexpr qreal spacing = 12;
    // The cards, in the order of their places in `cards`.
    enum Card { speed, traffic, outboundMode, proxyMode, connections, memory, cardCount };

    int columns = 1;
    // The height of the tallest column.
    qreal height = 0;
    // Each card's place, in card order.
    QList<QRectF> cards;
    bool statBadges = false;

    bool operator==(const HomeGridLayout &) const = default;
};

// The card heights, in card order.
qreal homeCardHeight(HomeGridLayout::Card card);
int homeGridColumns(qreal width);
HomeGridLayout homeGridLayout(qreal width);

} // namespace quorvane
