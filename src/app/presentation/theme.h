#pragma once
// The colours of the window: the Material 3 colour roles of the light and dark schemes generated
// from the seed blue, and the current theme mode. A change of mode animates every role from the
// old scheme to the new one over 200 ms, so bindings to a role follow without animations of their
// own. The mode comes from the "theme-mode" setting; unset means the system's.

#include "reactive/effect.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

// clang-format off
#define QUORVANE_THEME_COLOURS(X) \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) \
    X(secondary) X(onSecondary) X(secondaryContainer) X(onSecondaryContainer) \
    X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer) \
    X(error) X(onError) X(errorContainer) X(onErrorContainer) \
    X(background) X(onBackground) X(surface) X(onSurface) X(surfaceVariant) X(onSurfaceVariant) \
    X(outline) X(outlineVariant) X(shadow) X(scrim) X(inverseSurface) X(inverseOnSurface) X(inversePrimary) \
    X(surfaceContainerLow) X(surfaceContainer) X(surfaceContainerHigh)
// clang-format on

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
#define QUORVANE_THEME_PROPERTY(role) Q_PROPERTY(QColor role READ role NOTIFY coloursChanged)
    QUORVANE_THEME_COLOURS(QUORVANE_THEME_PROPERTY)
#undef QUORVANE_THEME_PROPERTY
    // Fixed colours that do not follow the scheme.
    Q_PROPERTY(QColor disabled READ disabled NOTIFY coloursChanged)
    // The splash page background: white, or #1C1B1F when the system reports a dark theme.
    Q_PROPERTY(QColor splashBackground READ splashBackground NOTIFY systemDarkChanged)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)

public:
    enum Role {
#define QUORVANE_THEME_ENUM(role) role##Role,
        QUORVANE_THEME_COLOURS(QUORVANE_THEME_ENUM)
#undef QUORVANE_THEME_ENUM
            roleCount
    };
    using Scheme = std::array<QColor, roleCount>;

    static Theme &instance();
    static Theme *create(QQmlEngine *, QJSEngine *);

    static const Scheme &lightScheme();
    static const Scheme &darkScheme();

    bool dark() const
    {
        return _dark;
    }
    bool systemDark() const
    {
        return _systemDark;
    }
    QColor splashBackground() const;
    QColor disabled() const;
    QColor colour(Role role) const
    {
        return _current[role];
    }
#define QUORVANE_THEME_GETTER(role)                                                                                    \
    QColor role() const                                                                                                \
    {                                                                                                                  \
        return _current[role##Role];                                                                                   \
    }
    QUORVANE_THEME_COLOURS(QUORVANE_THEME_GETTER)
#undef QUORVANE_THEME_GETTER

    // What the platform reports; the default reads the application palette. Tests set it.
    void setSystemDark(bool dark);
    // Duration of the change between schemes (200 ms; tests set 0 to switch at once).
    void setTransitionDuration(int milliseconds)
    {
        _duration = milliseconds;
    }

signals:
    void darkChanged();
    void coloursChanged();
    void systemDarkChanged();

private:
    Theme();
    void apply(bool dark);
    void step();
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool _dark = false;
    bool _systemDark = false;
    Scheme _current;
    Scheme _from;
    int _duration = 200;
    QTimer _frames;
    QElapsedTimer _clock;
    std::unique_ptr<reactive::Effect> _modeEffect;
};

} // namespace quorvane
