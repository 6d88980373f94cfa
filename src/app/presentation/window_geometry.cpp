/*
 * Stores a window rectangle as four integers in an INI file, reads it back, and fits it to the
 * screens given. Loading checks only that the numbers form a rectangle; placeOnScreens() is what
 * makes the place fit, so it belongs between loading and use.
 */
#include "presentation/window_geometry.h"

#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Moves `rect` into `area` along one axis where it fits; a larger one starts at the area's start.
int fitInto(int start, int length, int areaStart, int areaLength)
{
    // This also keeps the clamp below valid, as its upper bound must not fall under its lower one.
    // An 800 wide window at 1500 on a 0 to 1920 area moves to 1120.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

std::optional<QRect> loadWindowGeometry(const QString &path)
{
    const QSettings file(path, QSettings::IniFormat);
    // A missing or non-numeric value leaves its flag false, so a partly written geometry is
    // rejected as a whole instead of being read as zeros.
    bool ok[4] = {};
    const QRect geometry(file.value(u"window/x"_s).toInt(&ok[0]), file.value(u"window/y"_s).toInt(&ok[1]),
        file.value(u"window/width"_s).toInt(&ok[2]), file.value(u"window/height"_s).toInt(&ok[3]));
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool read) { return read; }) || geometry.width() <= 0
        || geometry.height() <= 0)
        return std::nullopt;
    return geometry;
}

void saveWindowGeometry(const QString &path, const QRect &geometry)
{
    QSettings file(path, QSettings::IniFormat);
    file.setValue(u"window/x"_s, geometry.x());
    file.setValue(u"window/y"_s, geometry.y());
    file.setValue(u"window/width"_s, geometry.width());
    file.setValue(u"window/height"_s, geometry.height());
    file.sync();
}

QRect placeOnScreens(const QRect &stored, const QList<QRect> &areas, const QSize &minimum)
{
    // With no screen to fit to, the position stays as stored and only the minimum size is applied.
    if (areas.isEmpty())
        return QRect(stored.topLeft(), stored.size().expandedTo(minimum));
    const auto holder
        = std::find_if(areas.begin(), areas.end(), [&](const QRect &area) { return area.contains(stored.center()); });
    const QRect area = holder != areas.end() ? *holder : areas.first();
    // The minimum comes last and so wins over a smaller screen: at a minimum width of 900 on an
    // 800 wide area the window is 900 wide and starts at the area's left edge.
    const QSize size = stored.size().boundedTo(area.size()).expandedTo(minimum);
    QRect placed(QPoint(), size);
    if (holder == areas.end())
        placed.moveCenter(area.center());
    else
        placed.moveTopLeft(stored.topLeft());
    placed.moveTo(fitInto(placed.x(), size.width(), area.x(), area.width()),
        fitInto(placed.y(), size.height(), area.y(), area.height()));
    return placed;
}

} // namespace quorvane
