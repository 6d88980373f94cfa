#pragma once
// When floating buttons step aside for a scrolling list: a move of the content by more than five
// pixels down hides them, one of more than five pixels up shows them again, and smaller moves leave
// them as they are. Each move is measured from the position last reported.

#include <QtGlobal>

namespace quorvane {

class ScrollHideRule {
public:
    static constexpr qreal threshold = 5;

    bool shown() const { return _shown; }

    // The content's new position (a list's contentY). True when `shown` changed.
    bool scrolledTo(qreal position)
    {
        const qreal step = position - _lastPosition;
        _lastPosition = position;
        const bool shown = step > threshold ? false : step < -threshold ? true : _shown;
        if (shown == _shown)
            return false;
        _shown = shown;
        return true;
    }

private:
    bool _shown = true;
    qreal _lastPosition = 0;
};

} // namespace quorvane
