/*
 * Turns progress into an angle by walking a fixed table until it finds the segment holding that
 * progress, then easing between the segment's end angles. The curve type there only selects one of
 * two Bezier splines, built on first use and reused.
 */
#include "presentation/shake_curve.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

struct Segment {
    double from;
    double to;
    QEasingCurve::Type curve;
    double weight;
};

// Ease-out and ease-in-out as the cubic curves (0, 0, 0.58, 1) and (0.42, 0, 0.58, 1).
QEasingCurve cubic(QEasingCurve::Type type)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    if (type == QEasingCurve::OutCubic)
        curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    else
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Each segment starts at the angle where the one before it ends, otherwise the element would jump.
constexpr std::array segments {
    Segment {0.0, 0.2, QEasingCurve::OutCubic, 1.0},
    Segment {0.2, -0.18, QEasingCurve::InOutCubic, 1.5},
    Segment {-0.18, 0.12, QEasingCurve::InOutCubic, 1.5},
    Segment {0.12, -0.07, QEasingCurve::InOutCubic, 1.5},
    Segment {-0.07, 0.0, QEasingCurve::OutCubic, 1.0},
};

} // namespace

double ShakeCurve::angleAt(double progress)
{
    static const QEasingCurve easeOut = cubic(QEasingCurve::OutCubic);
    static const QEasingCurve easeInOut = cubic(QEasingCurve::InOutCubic);
    // The sum of the weights, 1 + 3 * 1.5 + 1; it must change with them.
    constexpr double total = 6.5;
    const double t = std::clamp(progress, 0.0, 1.0);
    double start = 0.0;
    for (const Segment &segment : segments) {
        const double end = start + segment.weight / total;
        // Progress 0.5 lands in the third segment (0.385 to 0.615) at local 0.5, giving -0.18 +
        // 0.3 * 0.5 = -0.03. The last segment takes whatever rounding leaves beyond its end.
        if (t <= end || &segment == &segments.back()) {
            const double local = std::clamp((t - start) / (end - start), 0.0, 1.0);
            const QEasingCurve &curve = segment.curve == QEasingCurve::OutCubic ? easeOut : easeInOut;
            return segment.from + (segment.to - segment.from) * curve.valueForProgress(local);
        }
        start = end;
    }
    return 0.0;
}

} // namespace quorvane
