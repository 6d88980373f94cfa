// A helper program for the Windows tests, built beside them:
//   (no arguments)         run as the service "QuorvaneService" under the Service Control Manager
//   record FILE ARGS...    write each argument on its own line (UTF-8) to FILE, then exit 0
//   exit N                 exit with code N, writing nothing
//   output                 write "result text" to standard output and "  boom \n" to standard error, exit 3
//   sleep                  sleep for a minute (a process to stop)
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status {};
HANDLE stopEvent = nullptr;

void report(DWORD state)
{
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *)
{
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        SetEvent(stopEvent);
    }
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, wchar_t **)
{
    statusHandle = RegisterServiceCtrlHandlerExW(L"QuorvaneService", control, nullptr);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_RUNNING);
    WaitForSingleObject(stopEvent, INFINITE);
    report(SERVICE_STOPPED);
}

std::string narrow(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode.empty()) {
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t *>(L"QuorvaneService"), serviceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    if (mode == L"record" && argc > 2) {
        FILE *file = _wfopen(argv[2], L"wb");
        if (!file)
            return 2;
        for (int i = 3; i < argc; ++i) {
            const std::string line = narrow(argv[i]) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
        }
        std::fclose(file);
        return 0;
    }
    if (mode == L"exit" && argc > 2)
        return _wtoi(argv[2]);
    if (mode == L"output") {
        std::fputs("result text", stdout);
        std::fputs("  boom \n", stderr);
        return 3;
    }
    if (mode == L"sleep") {
        Sleep(60000);
        return 0;
    }
    return 64;
}
