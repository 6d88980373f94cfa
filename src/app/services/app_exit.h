#pragma once
// Leaving the program: the settings are saved, the core controller disposed (the core is told to
// stop), the log file closed, and the main window closed and destroyed, which ends the runner's
// loop. Failures of the first two do not stop the rest.

#include <QCoroTask>

namespace quorvane {

QCoro::Task<> exitProgram();

} // namespace quorvane
