#pragma once
// The app library's file name inside the runner's "data" directory, and the mark on its C entry
// points, which the runner looks up by name: a Windows DLL exports exactly what is marked
// dllexport (with nothing marked, the linker would export every symbol), an ELF library keeps
// them visible when the rest is hidden.

#if defined(_WIN32)
#define QUORVANE_APP_EXPORT __declspec(dllexport)
#define QUORVANE_APP_LIBRARY_FILE "quorvane_app.dll"
#else
#define QUORVANE_APP_EXPORT __attribute__((visibility("default")))
#define QUORVANE_APP_LIBRARY_FILE "libquorvane_app.so"
#endif
