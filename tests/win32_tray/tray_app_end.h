#pragma once
// The app logic's end of the "desktop_tray" channel in the Windows tests: calls made to the
// plug-in and the events it sends back; and whether the shell shows the plug-in's icon.

#include "engine/engine_host.h"
#include "engine/method_channel.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::test {

// Whether the shell holds the tray icon of `window`: modifying it succeeds only then.
inline bool trayIconPresent(HWND window)
{
    NOTIFYICONDATAW data {};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

struct TrayEvent {
    std::string method;
    engine::EncodableValue arguments;
};

class TrayAppEnd {
public:
    explicit TrayAppEnd(engine::BinaryMessenger &appMessenger)
        : channel(appMessenger, "desktop_tray")
    {
        channel.setMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> r) {
            events.push_back({call.method, call.arguments});
            r->success();
            if (onEvent)
                onEvent(events.back());
        });
    }

    // Delivery is immediate on these hosts, so the reply is there when invokeMethod returns.
    engine::MethodReply call(const std::string &method, const engine::EncodableValue &arguments = {})
    {
        bool answered = false;
        engine::MethodReply reply = engine::MethodReply::error("TEST", "no reply arrived");
        channel.invokeMethod(method, arguments, [&](const engine::MethodReply &r) {
            reply = r;
            answered = true;
        });
        if (!answered)
            std::printf("no reply to %s\n", method.c_str());
        return reply;
    }

    engine::MethodChannel channel;
    std::vector<TrayEvent> events;
    // What the app logic does on an event, after it was recorded.
    std::function<void(const TrayEvent &)> onEvent;
};

} // namespace quorvane::test
