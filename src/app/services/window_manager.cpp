/*
 * Holds the process's one window manager, shared by ownership but handed out as a raw pointer,
 * null until one is set.
 */
#include "services/window_manager.h"

namespace quorvane {

namespace {

std::shared_ptr<WindowManager> &managerValue()
{
    static std::shared_ptr<WindowManager> manager;
    return manager;
}

} // namespace

WindowManager *windowManager()
{
    return managerValue().get();
}

void setWindowManager(std::shared_ptr<WindowManager> manager)
{
    managerValue() = std::move(manager);
}

} // namespace quorvane
