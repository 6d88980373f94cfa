/*
 * Lets UI tests run without moving or closing a real window: commands append a line of text to one
 * shared list, in call order, with any arguments written into the line. Showing, hiding,
 * maximizing and restoring also set the flags that the two queries return, so the app sees the
 * effect of its own commands. The queries add nothing to the list.
 */
#pragma once
// A window manager that records what the app asked of it.

#include "services/window_manager.h"

#include <QSize>
#include <QStringList>

namespace quorvane::test {

class FakeWindowManager : public WindowManager {
public:
    void show() override { record(QStringLiteral("show"), visible = true); }
    void hide() override { record(QStringLiteral("hide"), visible = false); }
    void close() override { calls.append(QStringLiteral("close")); }
    void destroy() override { calls.append(QStringLiteral("destroy")); }
    void focus() override { calls.append(QStringLiteral("focus")); }
    bool isVisible() const override { return visible; }
    bool isMaximized() const override { return maximized; }
    void maximize() override { record(QStringLiteral("maximize"), maximized = true); }
    void restore() override { record(QStringLiteral("restore"), maximized = false); }
    void minimize() override { calls.append(QStringLiteral("minimize")); }
    void startSystemMove() override { calls.append(QStringLiteral("startSystemMove")); }
    void startSystemResize(Qt::Edges edges) override
    {
        // Edges are logged as their combined flag value: top (1) with left (2) gives
        // "startSystemResize 3".
        calls.append(QStringLiteral("startSystemResize %1").arg(int(edges)));
    }
    void centerOnCursorScreen() override { calls.append(QStringLiteral("center")); }
    void setSize(QSize size) override
    {
        calls.append(QStringLiteral("size %1x%2").arg(size.width()).arg(size.height()));
    }
    void setMinimumSize(QSize size) override
    {
        calls.append(QStringLiteral("minimum %1x%2").arg(size.width()).arg(size.height()));
    }

    QStringList calls;
    bool visible = true;
    bool maximized = false;

private:
    // The unnamed bool exists so that callers can assign the flag within the call; it is already
    // set when the line is appended.
    void record(const QString &call, bool) { calls.append(call); }
};

} // namespace quorvane::test
