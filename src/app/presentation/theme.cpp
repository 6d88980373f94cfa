/*
 * Keeps the colours now shown and fades them to the light or dark scheme whenever the resolved
 * mode flips. The mode setting and the system's palette both lead to apply(), which records the
 * starting colours and starts a timer; step() then blends by elapsed time and signals QML. An
 * event filter on the application notices palette changes.
 */
#include "presentation/theme.h"

#include "services/app_config.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace quorvane {

namespace {

#include "presentation/theme_palette.inc"

#define QUORVANE_THEME_COUNT(role) +1
// The macro turns the role list into 0 +1 +1 and so on, so a role added without a table entry
// stops the build instead of shifting the colours after it.
static_assert(std::size(kLightScheme) == 0 QUORVANE_THEME_COLOURS(QUORVANE_THEME_COUNT));
static_assert(std::size(kDarkScheme) == std::size(kLightScheme));
#undef QUORVANE_THEME_COUNT

Theme::Scheme schemeFrom(const unsigned int (&table)[Theme::roleCount])
{
    Theme::Scheme scheme;
    for (int i = 0; i < Theme::roleCount; ++i)
        scheme[i] = QColor::fromRgba(table[i]);
    return scheme;
}

bool paletteIsDark()
{
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

} // namespace

Theme &Theme::instance()
{
    static Theme *theme = new Theme; // lives until the process ends, like the QML engine's use of it
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

const Theme::Scheme &Theme::lightScheme()
{
    static const Scheme scheme = schemeFrom(kLightScheme);
    return scheme;
}

const Theme::Scheme &Theme::darkScheme()
{
    static const Scheme scheme = schemeFrom(kDarkScheme);
    return scheme;
}

Theme::Theme()
{
    // The palette needs a GUI application; under a plain core application the system counts as
    // light.
    _systemDark = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && paletteIsDark();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // apply() copies these colours as its starting point, so they are set before the effect that
    // can call it.
    _current = lightScheme();
    // About one step per frame until the change is over.
    _frames.setInterval(16);
    QObject::connect(&_frames, &QTimer::timeout, this, &Theme::step);
    _modeEffect = std::make_unique<reactive::Effect>([this] {
        const std::optional<ThemeMode> mode = appConfig().themeMode.get();
        const ThemeMode resolved = mode.value_or(ThemeMode::system);
        apply(resolved == ThemeMode::dark || (resolved == ThemeMode::system && _systemDark));
    });
    _current = _dark ? darkScheme() : lightScheme();
}

void Theme::apply(bool dark)
{
    if (dark == _dark)
        return;
    _dark = dark;
    // Starting from the colours on screen, not from a full scheme, lets a change reversed halfway
    // turn back without a jump.
    _from = _current;
    emit darkChanged();
    _clock.start();
    // With no duration the single step runs at once with t = 1, so the new colours are in place
    // when apply() returns.
    if (_duration <= 0) {
        _frames.stop();
        step();
        return;
    }
    _frames.start();
}

void Theme::step()
{
    // Progress follows the clock, not the number of ticks, so late frames don't lengthen the fade.
    // After 50 of 200 ms t is 0.25, and a channel going from 0.2 to 0.6 stands at 0.3.
    const double t = _duration <= 0 ? 1.0 : std::min(1.0, double(_clock.elapsed()) / _duration);
    const Scheme &target = _dark ? darkScheme() : lightScheme();
    for (int i = 0; i < roleCount; ++i) {
        const QColor &a = _from[i];
        const QColor &b = target[i];
        _current[i] = QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    }
    if (t >= 1.0) {
        _current = target; // exact colours at the end, not rounded ones
        _frames.stop();
    }
    emit coloursChanged();
}

void Theme::setSystemDark(bool dark)
{
    if (dark == _systemDark)
        return;
    _systemDark = dark;
    emit systemDarkChanged();
    // The effect doesn't track the plain system flag, so the scheme is applied from here. An
    // explicit light or dark setting keeps its scheme.
    const ThemeMode resolved = appConfig().themeMode.peek().value_or(ThemeMode::system);
    if (resolved == ThemeMode::system)
        apply(dark);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        setSystemDark(paletteIsDark());
    return QObject::eventFilter(watched, event);
}

QColor Theme::splashBackground() const
{
    return _systemDark ? QColor(0x1C, 0x1B, 0x1F) : QColor(Qt::white);
}

QColor Theme::disabled() const
{
    // Derived from a role that is being blended, so it fades along with the others.
    QColor c = onSurface();
    c.setAlphaF(0.38f);
    return c;
}

} // namespace quorvane
