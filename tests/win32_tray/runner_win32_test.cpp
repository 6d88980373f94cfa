// The Windows runner's own parts under wine: the start arguments, the DPI scaling, the window
// class's life, the main window with an engine view as its child and the real tray plug-in's
// delegate in front of its procedure, the single-instance lookup and link forwarding, the end of
// the message loop, the launch link and engine project of the process, and the resources read back
// with the resource and version APIs.
#include "app/runner_entry.h"
#include "runner/win32/main_window.h"
#include "runner/win32/runner_process.h"
#include "runner/win32/single_instance_win32.h"
#include "runner/win32/win32_arguments.h"
#include "tray_plugin/desktop_tray_plugin_c_api.h"
#include "tray_plugin/win32/desktop_tray_plugin.h"

#include "check.h"
#include "stand_in_engine.h"
#include "tray_app_end.h"
#include "win32_test_images.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::runner;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

bool classExists()
{
    WNDCLASSEXW info {};
    info.cbSize = sizeof info;
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), MainWindow::kClassName, &info) != 0;
}

RECT windowRect(HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    return rect;
}

RECT clientRect(HWND window)
{
    RECT rect {};
    ::GetClientRect(window, &rect);
    return rect;
}

void testArguments()
{
    const std::vector<std::string> converted
        = commandLineArguments(L"\"C:\\Program Files\\Quorvane\\quorvane.exe\" --autostart "
                               L"\"clash://x?name=\x5DE5\x4F5C\" \"bad\xD800\" last");
    const std::vector<std::string> expected {"--autostart", "clash://x?name=\xE5\xB7\xA5\xE4\xBD\x9C", "", "last"};
    EXPECT(converted == expected);
    EXPECT(commandLineArguments(L"quorvane.exe").empty());
}

void testDpiScaling()
{
    struct Case {
        WindowGeometry logical;
        UINT dpi;
        WindowGeometry physical;
    };
    const Case cases[] = {
        {{10, 10, 1280, 720}, 144, {15, 15, 1920, 1080}}, {{10, 10, 1280, 720}, 96, {10, 10, 1280, 720}},
        {{10, 10, 1280, 720}, 120, {12, 12, 1600, 900}},
        {{-7, 7, 101, 3}, 120, {-8, 8, 126, 3}}, // toward zero on both sides
    };
    for (const Case &c : cases) {
        const WindowGeometry g = scaleForDpi(c.logical, c.dpi);
        EXPECT(
            g.x == c.physical.x && g.y == c.physical.y && g.width == c.physical.width && g.height == c.physical.height);
    }
}

// The engine the tests start: a stand-in view with the real tray plug-in registered through the
// runner's plug-in table.
struct TestEngine {
    std::vector<std::string> notes;
    test::StandInView *view = nullptr;

    std::unique_ptr<EngineView> create(int, int)
    {
        auto created = std::make_unique<test::StandInView>([this](const std::string &line) { notes.push_back(line); });
        view = created.get();
        registerPlugins(*created, {{"DesktopTrayPlugin", DesktopTrayPluginRegisterWithRegistrar}});
        return created;
    }
    bool noted(const std::string &line) const { return std::find(notes.begin(), notes.end(), line) != notes.end(); }
};

void pumpMessages()
{
    MSG message {};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

std::string narrow(const std::wstring &text)
{
    return toUtf8(text.c_str());
}

std::wstring tempIconFile()
{
    wchar_t base[MAX_PATH] {};
    ::GetTempPathW(MAX_PATH, base);
    const std::wstring path
        = std::wstring(base) + L"quorvane-runner-test." + std::to_wstring(::GetCurrentProcessId()) + L".ico";
    EXPECT(test::writeIcoFile(path, 32));
    return path;
}

void testMainWindow()
{
    EXPECT(!MainWindow::classRegistered());
    EXPECT(!classExists());
    TestEngine engine;
    auto window = std::make_unique<MainWindow>(
        [&](int width, int height) { return engine.create(width, height); }, [](HMONITOR) { return UINT(144); });
    EXPECT(window->create(MainWindow::kTitle, POINT {10, 10}, SIZE {400, 300}));
    const HWND main = window->handle();
    EXPECT(main != nullptr && engine.view != nullptr);
    if (!main || !engine.view)
        return;
    EXPECT(MainWindow::classRegistered() && classExists());
    EXPECT(!::IsWindowVisible(main)); // the app logic shows it, never the runner

    // Origin and size scaled from logical pixels at 144 DPI.
    const RECT frame = windowRect(main);
    EXPECT(frame.left == 15 && frame.top == 15);
    EXPECT(frame.right - frame.left == 600 && frame.bottom - frame.top == 450);

    // The engine view is the child content over the whole client area.
    const HWND viewWindow = engine.view->window();
    EXPECT(::GetAncestor(viewWindow, GA_PARENT) == main);
    RECT view = windowRect(viewWindow);
    RECT client = clientRect(main);
    EXPECT(view.right - view.left == client.right && view.bottom - view.top == client.bottom);

    // The tray plug-in, driven by the app logic, puts its icon on the main window.
    test::TrayAppEnd app(engine.view->host().appMessenger());
    const std::wstring icon = tempIconFile();
    EXPECT(app.call("setIcon", EncodableMap {{"iconPath", narrow(icon)}}).result == EncodableValue(true));
    EXPECT(test::trayIconPresent(main));
    const EncodableMap exitItem {{"id", 11}, {"type", "normal"}, {"label", "Exit"}, {"disabled", false}};
    const EncodableMap menu {{"items", EncodableList {exitItem}}};
    EXPECT(app.call("setContextMenu", EncodableMap {{"menu", menu}}).result == EncodableValue(true));

    // What the shell sends the main window on clicks on the icon, and a menu selection, reach the
    // app logic through the plug-in's delegate; a tray message it has no event for it answers itself.
    app.events.clear();
    ::PostMessageW(main, tray::kTrayCallbackMessage, tray::kTrayIconId, WM_LBUTTONUP);
    ::PostMessageW(main, tray::kTrayCallbackMessage, tray::kTrayIconId, WM_RBUTTONUP);
    ::PostMessageW(main, tray::kTrayCallbackMessage, tray::kTrayIconId, WM_MOUSEMOVE);
    ::PostMessageW(main, WM_COMMAND, 11, 0);
    pumpMessages();
    const std::vector<std::string> expected {"onTrayIconMouseUp", "onTrayIconRightMouseUp", "onTrayMenuItemClick"};
    std::vector<std::string> methods;
    for (const test::TrayEvent &event : app.events)
        methods.push_back(event.method);
    EXPECT(methods == expected);
    EXPECT(app.events.size() == 3 && app.events[2].arguments == EncodableValue(EncodableMap {{"id", 11}}));

    // Messages the plug-in lets pass reach the window's own handling.
    ::SetWindowPos(main, nullptr, 0, 0, 500, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    client = clientRect(main);
    view = windowRect(viewWindow);
    EXPECT(view.right - view.left == client.right && view.bottom - view.top == client.bottom);
    ::SendMessageW(main, WM_FONTCHANGE, 0, 0);
    EXPECT(engine.noted("fonts reloaded"));

    // A DPI change applies the rectangle Windows suggests.
    RECT suggested {100, 120, 700, 520};
    ::SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    const RECT moved = windowRect(main);
    EXPECT(moved.left == 100 && moved.top == 120 && moved.right == 700 && moved.bottom == 520);

    // Activation gives the keyboard to the content.
    ::SetFocus(nullptr);
    ::SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT(::GetFocus() == viewWindow);

    // The single instance: by class and title only.
    const HWND sameTitle = ::CreateWindowExW(0, L"STATIC", MainWindow::kTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
        ::GetModuleHandleW(nullptr), nullptr);
    EXPECT(findRunningInstance(MainWindow::kClassName, MainWindow::kTitle) == main);
    {
        TestEngine otherEngine;
        MainWindow other([&](int width, int height) { return otherEngine.create(width, height); });
        EXPECT(other.create(L"Other", POINT {10, 10}, SIZE {200, 200}));
        EXPECT(findRunningInstance(MainWindow::kClassName, L"Other") == other.handle());
    }
    EXPECT(MainWindow::classRegistered()); // the first window object is still there
    EXPECT(test::trayIconPresent(main)); // the plug-in registered first stays in charge

    // Links forwarded by later starts reach the engine; the window is restored.
    ::ShowWindow(main, SW_MINIMIZE);
    engine.notes.clear();
    forwardToRunningInstance(main, "clash://install-config?url=x&name=\xE5\xB7\xA5\xE4\xBD\x9C");
    forwardToRunningInstance(main, "");
    EXPECT((engine.notes
        == std::vector<std::string> {"link clash://install-config?url=x&name=\xE5\xB7\xA5\xE4\xBD\x9C", "link "}));
    EXPECT(::IsWindowVisible(main) && !::IsIconic(main));
    // Other data, oversized or broken links are not ours.
    COPYDATASTRUCT data {};
    data.dwData = 7;
    EXPECT(!readForwardedLink(&data));
    std::string big(kMaxForwardedLinkBytes + 1, 'a');
    data = {kForwardedLinkTag, DWORD(big.size()), big.data()};
    EXPECT(!readForwardedLink(&data));
    char broken[] = "bad \xff";
    data = {kForwardedLinkTag, DWORD(std::strlen(broken)), broken};
    EXPECT(!readForwardedLink(&data));
    EXPECT(engine.notes.size() == 2);

    // A second start shows the app: its view is this window's content.
    EXPECT(::IsWindowVisible(viewWindow));

    // The tray's Exit: the app logic, told through the plug-in, closes this window (posted, as it
    // must not destroy the plug-in under its own call). That shuts the engine and the plug-in down
    // (delegate gone, icon removed) and then, with quit-on-close, ends the loop.
    window->setQuitOnClose(true);
    EXPECT(test::trayIconPresent(main));
    app.onEvent = [&](const test::TrayEvent &event) {
        if (event.method == "onTrayMenuItemClick" && event.arguments == EncodableValue(EncodableMap {{"id", 11}}))
            ::PostMessageW(main, WM_CLOSE, 0, 0);
    };
    ::PostMessageW(main, WM_COMMAND, 11, 0);
    MSG message {};
    bool quit = false;
    while (!quit && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        quit = message.message == WM_QUIT && message.wParam == 0;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    EXPECT(quit);
    EXPECT(window->handle() == nullptr);
    EXPECT(engine.noted(
        "engine shut down: delegates yes -> no, tray icon gone, tray plug-in answers no, loop end asked no"));
    EXPECT(findRunningInstance(MainWindow::kClassName, MainWindow::kTitle) == nullptr); // the static one does not count
    ::DestroyWindow(sameTitle);
    ::DeleteFileW(icon.c_str());

    EXPECT(MainWindow::classRegistered()); // until the window object itself goes
    window.reset();
    EXPECT(!MainWindow::classRegistered() && !classExists());

    // No view from the engine: the creation fails and leaves no window behind.
    MainWindow failing([](int, int) { return std::unique_ptr<EngineView>(); });
    EXPECT(!failing.create(MainWindow::kTitle, POINT {10, 10}, SIZE {100, 100}));
    EXPECT(failing.handle() == nullptr);
    EXPECT(findRunningInstance(MainWindow::kClassName, MainWindow::kTitle) == nullptr);
}

// The app library of the engine project, built from the app's entry headers (app_entry_stub.cpp),
// loads by its Windows name and exports exactly its marked entry points.
void testAppLibraryEntries()
{
    wchar_t path[MAX_PATH] {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path);
    directory.resize(directory.find_last_of(L"\\/"));
    const EngineProject project = engineProject(directory, L"assets", {});
    const HMODULE library = ::LoadLibraryW(project.appLibraryPath.c_str());
    EXPECT(library != nullptr);
    if (!library)
        return;
    const auto start = reinterpret_cast<QuorvaneAppStartFunction>(
        reinterpret_cast<void *>(::GetProcAddress(library, "quorvaneAppStart")));
    EXPECT(start && start(0, nullptr, nullptr, nullptr, nullptr) == 7);
    EXPECT(::GetProcAddress(library, "quorvaneAppActivate") != nullptr);
    EXPECT(::GetProcAddress(library, "quorvaneAppRequestExit") != nullptr);
    EXPECT(::GetProcAddress(library, "quorvaneAppUnmarked") == nullptr);
    ::FreeLibrary(library);
}

// Replaces the import of `function` in this program's import table; the previous address, or null.
void *replaceImport(const char *function, void *replacement)
{
    auto *base = reinterpret_cast<BYTE *>(::GetModuleHandleW(nullptr));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto *module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); module->Name;
         ++module) {
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + module->OriginalFirstThunk);
        auto *addresses = reinterpret_cast<IMAGE_THUNK_DATA *>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            ::VirtualProtect(&addresses->u1.Function, sizeof(void *), PAGE_READWRITE, &protection);
            void *previous = reinterpret_cast<void *>(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&addresses->u1.Function, sizeof(void *), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

struct FilterCall {
    HWND window;
    UINT message;
    DWORD action;
    bool viewExisted;
};
std::vector<FilterCall> g_filterCalls;
bool g_viewMade = false;

BOOL WINAPI recordFilterChange(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT)
{
    g_filterCalls.push_back({window, message, action, g_viewMade});
    return TRUE;
}

// The window as the single-instance target while the engine is still starting: links forwarded
// before the view exists reach it, in order, once it does; a lower-integrity start is let through
// before then. Wine has no integrity levels, so the filter is checked as the call the window makes.
void testTargetBeforeView()
{
    void *const original = replaceImport("ChangeWindowMessageFilterEx", reinterpret_cast<void *>(recordFilterChange));
    EXPECT(original != nullptr);
    g_filterCalls.clear();
    g_viewMade = false;
    TestEngine engine;
    MainWindow window([&](int width, int height) {
        // A second start while the engine starts (it may pump sent messages meanwhile).
        const HWND target = findRunningInstance(MainWindow::kClassName, MainWindow::kTitle);
        EXPECT(target != nullptr);
        forwardToRunningInstance(target, "clash://install-config?url=a");
        forwardToRunningInstance(target, "");
        EXPECT(engine.notes.empty());
        g_viewMade = true;
        return engine.create(width, height);
    });
    EXPECT(window.create(MainWindow::kTitle, POINT {10, 10}, SIZE {300, 200}));
    if (original)
        replaceImport("ChangeWindowMessageFilterEx", original);
    EXPECT((engine.notes == std::vector<std::string> {"link clash://install-config?url=a", "link "}));
    EXPECT(g_filterCalls.size() == 1);
    if (!g_filterCalls.empty()) {
        const FilterCall &call = g_filterCalls.front();
        EXPECT(call.window == window.handle() && call.message == WM_COPYDATA && call.action == MSGFLT_ALLOW);
        EXPECT(!call.viewExisted);
    }
    // Later links go straight to the view.
    engine.notes.clear();
    forwardToRunningInstance(window.handle(), "clash://b");
    EXPECT((engine.notes == std::vector<std::string> {"link clash://b"}));
}

void testProcessParts()
{
    const std::vector<std::string> noLink {"--autostart", "https://example.invalid/clash:x"};
    EXPECT(launchLinkFrom(noLink).empty());
    EXPECT(launchLinkFrom({"--autostart", "CLASH://a", "clash://b"}) == "CLASH://a");
    const EngineProject project = engineProject(L"C:\\Apps\\Quorvane", L"assets", {"--autostart"});
    EXPECT(project.assetsPath == L"C:\\Apps\\Quorvane\\data\\assets");
    EXPECT(project.icuDataPath == L"C:\\Apps\\Quorvane\\data\\icudtl.dat");
    EXPECT(project.appLibraryPath == L"C:\\Apps\\Quorvane\\data\\quorvane_app.dll");
    EXPECT(project.entryArguments == std::vector<std::string> {"--autostart"});
}

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

std::wstring versionString(const std::vector<char> &block, const wchar_t *name)
{
    void *value = nullptr;
    UINT size = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &size) || !value)
        return {};
    return static_cast<const wchar_t *>(value);
}

void testResources()
{
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    EXPECT(group != nullptr);
    if (group) {
        const auto *dir = static_cast<const IconDir *>(::LockResource(::LoadResource(module, group)));
        EXPECT(dir && dir->count == 6);
        const int sizes[] = {16, 32, 48, 64, 128, 256};
        for (int i = 0; dir && i < dir->count && i < 6; ++i) {
            const int width = dir->entries[i].width ? dir->entries[i].width : 256;
            EXPECT(width == sizes[i]);
            EXPECT(dir->entries[i].bitCount == 32);
        }
    }
    const HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    EXPECT(manifest != nullptr);
    if (manifest) {
        const std::string text(static_cast<const char *>(::LockResource(::LoadResource(module, manifest))),
            ::SizeofResource(module, manifest));
        EXPECT(text.find("level=\"asInvoker\"") != std::string::npos);
        EXPECT(text.find(">PerMonitorV2<") != std::string::npos);
        // The fallback for the systems before Windows 10 1607, which read only dpiAware.
        EXPECT(text.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>")
            != std::string::npos);
        for (const char *os : {"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                 "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "35138b9a-5d96-4fbd-8e2d-a2440225f93a"})
            EXPECT(text.find(os) != std::string::npos);
    }

    wchar_t path[MAX_PATH] {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    std::vector<char> block(::GetFileVersionInfoSizeW(path, &handle));
    EXPECT(!block.empty() && ::GetFileVersionInfoW(path, 0, DWORD(block.size()), block.data()));
    if (block.empty())
        return;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    EXPECT(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &size) && fixed);
    if (fixed) {
        const DWORD high = MAKELONG(QUORVANE_VERSION_MINOR, QUORVANE_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, QUORVANE_VERSION_PATCH);
        EXPECT(fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low);
        EXPECT(fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low);
    }
    EXPECT(versionString(block, L"ProductVersion") == QUORVANE_VERSION_TEXT);
    EXPECT(versionString(block, L"FileVersion") == QUORVANE_VERSION_TEXT);
    EXPECT(versionString(block, L"ProductName") == L"Quorvane");
    EXPECT(versionString(block, L"FileDescription") == L"Quorvane");
    EXPECT(versionString(block, L"InternalName") == L"quorvane");
    EXPECT(versionString(block, L"OriginalFilename") == L"quorvane.exe");
}

} // namespace

int main()
{
    return check::runAll({
        {"arguments", testArguments},
        {"dpi scaling", testDpiScaling},
        {"main window", testMainWindow},
        {"single-instance target before the view", testTargetBeforeView},
        {"process parts", testProcessParts},
        {"app library entries", testAppLibraryEntries},
        {"resources", testResources},
    });
}
