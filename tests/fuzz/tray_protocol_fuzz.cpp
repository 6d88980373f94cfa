// Calls on the "desktop_tray" channel: a decoded call's arguments are read as the tray plug-in
// reads them; bad arguments are rejected with a message, never a crash.
#include "engine/standard_codec.h"
#include "tray_plugin/tray_protocol.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    try {
        const engine::MethodCall call = engine::decodeMethodCall(engine::ByteView(data, size));
        try {
            (void)tray::readMenuArgument(call.arguments);
        } catch (const tray::ArgumentError &) { }
        try {
            (void)tray::readStringArgument(call.arguments, "iconPath");
        } catch (const tray::ArgumentError &) { }
    } catch (const engine::CodecError &) { }
    return 0;
}
