/*
 * Turns the C handle into the registrar object and passes it to QtTrayPlugin; a null object
 * registers nothing.
 */
#include "tray_plugin/desktop_tray_plugin_c_api.h"
#include "tray_plugin/qt/qt_tray_plugin.h"

extern "C" DESKTOP_TRAY_PLUGIN_EXPORT void DesktopTrayPluginRegisterWithRegistrar(QuorvanePluginRegistrarRef registrar)
{
    if (auto *host = quorvane::engine::PluginRegistrar::fromHandle(registrar))
        quorvane::tray::QtTrayPlugin::registerWithRegistrar(*host);
}
