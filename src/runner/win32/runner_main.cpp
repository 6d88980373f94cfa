// quorvane.exe: the Windows entry. The engine adapter linked beside it provides the UI engine.
#include "runner/win32/runner_process.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const std::unique_ptr<quorvane::runner::RunnerEngine> engine = quorvane::runner::createRunnerEngine();
    return engine ? quorvane::runner::runRunnerProcess(*engine) : 1;
}
