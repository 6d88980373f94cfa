#pragma once
// The main window's size and position across starts, kept in a small state file of its own
// ("window.ini" in the support directory, Qt's INI format) rather than in the settings the user
// edits. A stored place is used again only on a screen that still exists.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace quorvane {

// The stored geometry, or nothing when there is none or it is not a usable rectangle.
std::optional<QRect> loadWindowGeometry(const QString &path);
void saveWindowGeometry(const QString &path, const QRect &geometry);

// Where `stored` goes on today's screens (their available areas, the cursor's screen first): on
// the screen that holds its centre, moved inside that screen where it fits; when no screen holds
// it, centred on the first one. The size never goes below `minimum` nor, where the screen allows
// it, beyond the screen.
QRect placeOnScreens(const QRect &stored, const QList<QRect> &areas, const QSize &minimum);

} // namespace quorvane
