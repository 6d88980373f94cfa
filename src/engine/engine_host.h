#pragma once
// The engine host: the app logic's end of the messenger, one registrar per plug-in name, the view's
// window and the top-level window-message delegates. Qt-free; see qt/qt_engine_host.h for the host
// that delivers channel messages on the Qt event loop.

#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "engine/window_message_delegates.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvane::engine {

class EngineHost {
public:
    explicit EngineHost(MessengerLink::Poster post = {}, NativeWindow viewWindow = nullptr);
    virtual ~EngineHost();
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // The end the app logic speaks on; plug-ins speak on the other end.
    BinaryMessenger &appMessenger() { return _link.appEnd(); }

    // The registrar for a plug-in name, created on first use; the same one for the same name.
    PluginRegistrar &registrarForPlugin(const std::string &name);

    // Offers a message of the main window to the delegates (see WindowMessageDelegates::offer).
    std::optional<WindowMessageResult> handleTopLevelWindowProc(
        NativeWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    bool hasWindowProcDelegates() const { return !_delegates.empty(); }

    // Destroys the registrars, newest first, and with them their plug-ins. Idempotent.
    void shutdown();

private:
    class Registrar;
    MessengerLink _link;
    NativeWindow _viewWindow;
    WindowMessageDelegates _delegates;
    std::vector<std::pair<std::string, std::unique_ptr<Registrar>>> _registrars;
};

} // namespace quorvane::engine
