#pragma once
// The colours and type sizes of the window: the Material 3 colour roles of the light and dark
// schemes generated from the seed blue, a few fixed status colours, the named font sizes, and the
// current theme mode. A change of mode animates every role from the old scheme to the new one over
// 200 ms, so bindings to a role follow without animations of their own. The mode comes from the
// "theme-mode" setting; unset means the system's.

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
// Colours that stay the same in both schemes: the states and figures they mark read the same way
// in light and dark.
#define QUORVANE_THEME_FIXED_COLOURS(X) \
    X(success, 0xFF2E7D32)        /* the proxy switch when on, "up to date" */ \
    X(onSuccess, 0xFFFFFFFF)      /* text and icons on the success colour */ \
    X(running, 0xFF4CAF50)        /* a running core's dot, the switch's glow */ \
    X(idle, 0xFFBDBDBD)           /* an idle core's dot */ \
    X(upload, 0xFFFF5722)         /* upload figures */ \
    X(download, 0xFF2196F3)       /* download figures */ \
    X(memory, 0xFF9C27B0)         /* the memory figure */

// Font sizes in pixels by what the text is, after the Material 3 type scale; a few figures of the
// home cards have sizes of their own.
#define QUORVANE_THEME_FONT_SIZES(X) \
    X(fontLabelSmall, 11)     /* small tags (a profile's type) */ \
    X(fontBodySmall, 12)      /* hints, descriptions, captions */ \
    X(fontLabelMedium, 12)    /* the rail's labels */ \
    X(fontSupporting, 13)     /* second lines of rows, notes */ \
    X(fontBodyMedium, 14)     /* running text, subtitles, section heads */ \
    X(fontLabelLarge, 14)     /* button, tab and chip labels */ \
    X(fontValue, 15)          /* the switch's label, figures in a row */ \
    X(fontBodyLarge, 16)      /* row titles, list entries */ \
    X(fontFigure, 20)         /* a figure in a card */ \
    X(fontTitleLarge, 22)     /* the header bar's title */ \
    X(fontHeadlineSmall, 24)  /* dialog titles */ \
    X(fontFigureLarge, 26)    /* the big figure in a card */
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
#define QUORVANE_THEME_FIXED_PROPERTY(name, argb) Q_PROPERTY(QColor name READ name CONSTANT)
    QUORVANE_THEME_FIXED_COLOURS(QUORVANE_THEME_FIXED_PROPERTY)
#undef QUORVANE_THEME_FIXED_PROPERTY
#define QUORVANE_THEME_FONT_PROPERTY(name, pixels) Q_PROPERTY(int name READ name CONSTANT)
    QUORVANE_THEME_FONT_SIZES(QUORVANE_THEME_FONT_PROPERTY)
#undef QUORVANE_THEME_FONT_PROPERTY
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
#define QUORVANE_THEME_FIXED_GETTER(name, argb)                                                                        \
    static QColor name()                                                                                               \
    {                                                                                                                  \
        return QColor::fromRgba(argb);                                                                                 \
    }
    QUORVANE_THEME_FIXED_COLOURS(QUORVANE_THEME_FIXED_GETTER)
#undef QUORVANE_THEME_FIXED_GETTER
#define QUORVANE_THEME_FONT_GETTER(name, pixels)                                                                       \
    static constexpr int name()                                                                                        \
    {                                                                                                                  \
        return pixels;                                                                                                 \
    }
    QUORVANE_THEME_FONT_SIZES(QUORVANE_THEME_FONT_GETTER)
#undef QUORVANE_THEME_FONT_GETTER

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
