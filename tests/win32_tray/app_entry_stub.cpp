// A library in place of the app library, built from its real entry headers: the runner's tests
// load it by the name the engine project gives and look its entry points up by name.
#include "activation_entry.h"
#include "runner_entry.h"

extern "C" {
void quorvaneAppActivate(const char *) { }
void quorvaneAppRequestExit() { }
int quorvaneAppStart(int, const char *const *, quorvane::engine::EngineHost *, void (*)(void *), void *)
{
    return 7;
}
// Not marked: it must not be exported.
int quorvaneAppUnmarked()
{
    return 1;
}
}
