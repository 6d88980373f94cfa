#pragma once
// How a button of the window is drawn (Material 3): filled in the primary colour, tonal in the
// secondary container, text only, or danger (filled in the error colour). QML sets M3Button.kind
// to one of them; a dialog action names its button's kind with it.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quorvane::ButtonKind {
Q_NAMESPACE
QML_ELEMENT

enum Kind { Filled, Tonal, Text, Danger };
Q_ENUM_NS(Kind)

} // namespace quorvane::ButtonKind
