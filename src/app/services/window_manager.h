#pragma once
// The seam to the window manager: what the app logic asks of the main window. The Qt
// implementation drives the QQuickWindow; tests put a recording fake in its place.

#include <QSize>
#include <qnamespace.h>

#include <memory>

namespace quorvane {

class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    // A close request as the platform would send it (the window listener decides what happens).
    virtual void close() = 0;
    // Destroys the window for good; the runner's loop ends with it.
    virtual void destroy() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;
    // Hands the pointer to the window manager, which moves the window until the button is up.
    virtual void startSystemMove() = 0;
    // Hands the pointer to the window manager, which resizes the window from `edges`.
    virtual void startSystemResize(Qt::Edges edges) = 0;
    // Centres the window on the screen that holds the cursor (the primary screen when none does),
    // within that screen's available area.
    virtual void centerOnCursorScreen() = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;

    // Maximises, or restores a maximised window.
    void toggleMaximize()
    {
        if (isMaximized())
            restore();
        else
            maximize();
    }
};

// The main window's manager; none until the window exists.
WindowManager *windowManager();
void setWindowManager(std::shared_ptr<WindowManager> manager);

} // namespace quorvane
