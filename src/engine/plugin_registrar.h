#pragma once
// What a native plug-in sees of the engine host: a registrar per plug-in name that gives the
// messenger, the view's window and the window-message delegates, and owns the plug-ins added to it.

#include "engine/binary_messenger.h"
#include "engine/window_message_delegates.h"

#include <memory>

// The opaque registrar handle that crosses a plug-in library's C entry point. It stands for the
// host's PluginRegistrar; host and plug-in must be built with the same engine layer and toolchain.
extern "C" {
typedef struct QuorvanePluginRegistrar *QuorvanePluginRegistrarRef;
}

namespace quorvane::engine {

// Base of every plug-in object: the registrar owns it and destroys it when it goes away.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;

    virtual BinaryMessenger &messenger() = 0;
    // The engine view's window (HWND on Windows; null where the host has none).
    virtual NativeWindow viewWindow() const = 0;
    virtual int registerTopLevelWindowProcDelegate(WindowProcDelegate delegate) = 0;
    virtual void unregisterTopLevelWindowProcDelegate(int id) = 0;
    // Takes ownership of the plug-in.
    virtual void addPlugin(std::unique_ptr<Plugin> plugin) = 0;

    QuorvanePluginRegistrarRef handle() { return reinterpret_cast<QuorvanePluginRegistrarRef>(this); }
    static PluginRegistrar *fromHandle(QuorvanePluginRegistrarRef handle)
    {
        return reinterpret_cast<PluginRegistrar *>(handle);
    }
};

} // namespace quorvane::engine
