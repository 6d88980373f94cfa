#pragma once
// The tray plug-in library's only export: the runner calls it with the registrar it obtained from
// the engine host for the plug-in name "DesktopTrayPlugin".

#include "engine/plugin_registrar.h"

#if defined(_WIN32)
#if defined(DESKTOP_TRAY_PLUGIN_BUILD)
#define DESKTOP_TRAY_PLUGIN_EXPORT __declspec(dllexport)
#else
#define DESKTOP_TRAY_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define DESKTOP_TRAY_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" DESKTOP_TRAY_PLUGIN_EXPORT void DesktopTrayPluginRegisterWithRegistrar(QuorvanePluginRegistrarRef registrar);
