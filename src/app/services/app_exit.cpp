/*
 * Runs the shutdown steps in a fixed order, with the log writer still open while settings are
 * saved and the core is disposed.
 */
#include "services/app_exit.h"

#include "core/lib_core.h"
#include "services/app_config.h"
#include "services/window_manager.h"
#include "utils/log_file.h"

namespace quorvane {

QCoro::Task<> exitProgram()
{
    try {
        flushAppConfig();
    } catch (...) { }
    try {
        co_await LibCore::instance().dispose();
    } catch (...) { }
    if (const auto writer = LogFileWriter::global())
        co_await writer->close();
    // Comes last, because destroying the window ends the loop that the awaits above resume on.
    if (WindowManager *manager = windowManager()) {
        manager->close();
        manager->destroy();
    }
}

} // namespace quorvane
