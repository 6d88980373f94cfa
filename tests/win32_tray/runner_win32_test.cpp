// The Windows runner's own parts under wine: the start arguments, the DPI scaling, the window
// class's life, the main window with an engine view as its child and the tray-style delegate in
// front of its procedure, the single-instance lookup and link forwarding, the end of the message
// loop, and the resources read back with the resource and version APIs.
#include "engine/engine_host.h"
#include "runner/win32/main_window.h"
#include "runner/win32/single_instance_win32.h"
#include "runner/win32/win32_arguments.h"

#include "check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::runner;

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

// An engine stand-in: a host whose registrar hands a delegate to the window, and a view window.
struct FakeEngine {
    engine::EngineHost host;
    HWND view = nullptr;
    int destroyed = 0;
    std::vector<UINT> seen;

    std::optional<WindowContent> content(int, int)
    {
        view = ::CreateWindowExW(
            0, L"STATIC", L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        host.registrarForPlugin("DesktopTrayPlugin")
            .registerTopLevelWindowProcDelegate([this](engine::NativeWindow, std::uint32_t message, std::uintptr_t,
                                                    std::intptr_t) -> std::optional<engine::WindowMessageResult> {
                seen.push_back(message);
                if (message == WM_APP + 1)
                    return 42;
                return std::nullopt;
            });
        WindowContent result;
        result.view = view;
        result.host = &host;
        result.destroy = [this] {
            ++destroyed;
            host.shutdown();
        };
        return result;
    }
};

void testMainWindow()
{
    EXPECT(!MainWindow::classRegistered());
    EXPECT(!classExists());
    FakeEngine engine;
    auto window = std::make_unique<MainWindow>(
        [&](int width, int height) { return engine.content(width, height); }, [](HMONITOR) { return UINT(144); });
    EXPECT(window->create(MainWindow::kTitle, POINT {10, 10}, SIZE {400, 300}));
    const HWND main = window->handle();
    EXPECT(main != nullptr);
    EXPECT(MainWindow::classRegistered() && classExists());
    EXPECT(!::IsWindowVisible(main)); // the app logic shows it, never the runner

    // Origin and size scaled from logical pixels at 144 DPI.
    const RECT frame = windowRect(main);
    EXPECT(frame.left == 15 && frame.top == 15);
    EXPECT(frame.right - frame.left == 600 && frame.bottom - frame.top == 450);

    // The engine view is the child content over the whole client area.
    EXPECT(::GetAncestor(engine.view, GA_PARENT) == main);
    RECT view = windowRect(engine.view);
    RECT client = clientRect(main);
    EXPECT(view.right - view.left == client.right && view.bottom - view.top == client.bottom);

    // Delegates see messages first and may consume them.
    EXPECT(::SendMessageW(main, WM_APP + 1, 0, 0) == 42);
    ::SetWindowPos(main, nullptr, 0, 0, 500, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    client = clientRect(main);
    view = windowRect(engine.view);
    EXPECT(view.right - view.left == client.right && view.bottom - view.top == client.bottom);
    bool sizeSeen = false;
    for (UINT message : engine.seen)
        sizeSeen = sizeSeen || message == WM_SIZE;
    EXPECT(sizeSeen); // passed on to the window after the delegate saw it

    // A DPI change applies the rectangle Windows suggests.
    RECT suggested {100, 120, 700, 520};
    ::SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    const RECT moved = windowRect(main);
    EXPECT(moved.left == 100 && moved.top == 120 && moved.right == 700 && moved.bottom == 520);

    // Activation gives the keyboard to the content.
    ::SetFocus(nullptr);
    ::SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT(::GetFocus() == engine.view);

    // The single instance: by class and title only.
    const HWND sameTitle = ::CreateWindowExW(0, L"STATIC", MainWindow::kTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
        ::GetModuleHandleW(nullptr), nullptr);
    EXPECT(findRunningInstance(MainWindow::kClassName, MainWindow::kTitle) == main);
    {
        FakeEngine otherEngine;
        MainWindow other([&](int width, int height) { return otherEngine.content(width, height); });
        EXPECT(other.create(L"Other", POINT {10, 10}, SIZE {200, 200}));
        EXPECT(findRunningInstance(MainWindow::kClassName, L"Other") == other.handle());
    }
    EXPECT(MainWindow::classRegistered()); // the first window object is still there

    std::vector<std::string> links;
    window->onForwardedLink = [&](const std::string &link) { links.push_back(link); };
    ::ShowWindow(main, SW_MINIMIZE);
    forwardToRunningInstance(main, "clash://install-config?url=x&name=\xE5\xB7\xA5\xE4\xBD\x9C");
    forwardToRunningInstance(main, "");
    EXPECT((links == std::vector<std::string> {"clash://install-config?url=x&name=\xE5\xB7\xA5\xE4\xBD\x9C", ""}));
    EXPECT(::IsWindowVisible(main) && !::IsIconic(main)); // restored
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
    EXPECT(links.size() == 2);

    // Destroying the window shuts the engine down and, with quit-on-close, ends the loop.
    window->setQuitOnClose(true);
    ::DestroyWindow(main);
    EXPECT(window->handle() == nullptr);
    EXPECT(engine.destroyed == 1);
    MSG message {};
    bool quit = false;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = message.wParam == 0;
            break;
        }
    }
    EXPECT(quit);
    EXPECT(findRunningInstance(MainWindow::kClassName, MainWindow::kTitle) == nullptr); // the static one does not count
    ::DestroyWindow(sameTitle);

    EXPECT(MainWindow::classRegistered()); // until the window object itself goes
    window.reset();
    EXPECT(!MainWindow::classRegistered() && !classExists());

    // No view from the engine: the creation fails.
    MainWindow failing([](int, int) { return std::optional<WindowContent>(); });
    EXPECT(!failing.create(MainWindow::kTitle, POINT {10, 10}, SIZE {100, 100}));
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
        EXPECT(fixed->dwFileVersionMS == MAKELONG(3, 1) && fixed->dwFileVersionLS == MAKELONG(0, 2));
        EXPECT(fixed->dwProductVersionMS == MAKELONG(3, 1) && fixed->dwProductVersionLS == MAKELONG(0, 2));
    }
    EXPECT(versionString(block, L"ProductVersion") == L"1.3.2");
    EXPECT(versionString(block, L"FileVersion") == L"1.3.2");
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
        {"resources", testResources},
    });
}
