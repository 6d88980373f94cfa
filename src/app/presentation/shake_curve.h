#pragma once
// The rotation of a shaking element over its run: five segments whose share of the run is their
// weight over the total 6.5, eased in or out, from 0 out to 0.2 rad and back to 0 in swings.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quorvane {

class ShakeCurve : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The angle in radians at `progress` (0 to 1; values outside are clamped).
    Q_INVOKABLE static double angleAt(double progress);
};

} // namespace quorvane
