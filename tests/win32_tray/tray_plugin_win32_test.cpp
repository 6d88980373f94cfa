// The Windows tray plug-in, end to end: a hidden test host window, an engine host with a loopback
// messenger, the plug-in registered through its C export, the "desktop_tray" protocol spoken from
// the app end, window messages posted to the host window, and the results read back from the shell
// (Shell_NotifyIconW) and the popup menu (GetMenuItemCount/GetMenuItemInfoW).
#include "engine/engine_host.h"
#include "engine/method_channel.h"
#include "tray_app_end.h"
#include "tray_plugin/desktop_tray_plugin_c_api.h"
#include "tray_plugin/win32/tray_icon_loader.h"
#include "win32_test_images.h"

#include <windows.h>

#include <gdiplus.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quorvane;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

namespace {

int g_passed = 0;
int g_failed = 0;

// Counts the outcome and carries on, so one run reports all failed checks. Code after a failed
// check must therefore cope with the state that the check found wrong.
void check(bool ok, const char *what, int line)
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED line %d: %s\n", line, what);
    }
}
// A macro, because it needs the text and line number of the caller. It takes one parameter, so
// commas inside braces must also stand inside parentheses.
#define CHECK(expr) check((expr), #expr, __LINE__)

// What the host window saw, and what the test wants done inside the popup menu's modal loop.
struct HostWindowState {
    // Set only while the host in main() lives; with null, messages go straight to the window's own
    // handling.
    engine::EngineHost *host = nullptr;
    int commandsReachingWindow = 0;
    // Used for one showing of a menu, then cleared. Set it again before each popup that is to be
    // inspected and closed.
    std::function<void(HMENU)> onMenuShown;
} g_window;

// Offers each message to the engine host first, as a real top-level window would; a result from
// there ends the handling. Only messages the plug-in lets through are counted or reach the menu
// hook.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_window.host) {
        if (auto result = g_window.host->handleTopLevelWindowProc(window, message, wParam, lParam))
            return *result;
    }
    if (message == WM_COMMAND)
        ++g_window.commandsReachingWindow;
    // The high word of lParam is nonzero for the window's system menu, which is not the one under
    // test.
    if (message == WM_INITMENUPOPUP && HIWORD(lParam) == 0 && g_window.onMenuShown) {
        // The hook is moved out before it runs, so a later WM_INITMENUPOPUP, for instance from a
        // submenu, cannot run it twice.
        auto onMenuShown = std::move(g_window.onMenuShown);
        g_window.onMenuShown = nullptr;
        onMenuShown(reinterpret_cast<HMENU>(wParam));
        // Posted rather than sent: the menu's modal loop picks it up after this handler has
        // returned. Without it the popup would wait for a user.
        PostMessageW(window, WM_CANCELMODE, 0, 0); // closes the menu
    }
    // No PostQuitMessage here: main() sends WM_DESTROY by hand and goes on using the window
    // afterwards.
    if (message == WM_DESTROY)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs the host's message loop until nothing is left to dispatch.
void pumpMessages()
{
    MSG message;
    // PeekMessageW returns at once when the queue is empty, where GetMessageW would block the
    // test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool isTrue(const MethodReply &reply)
{
    // A success reply with no value, or with a value other than boolean true, does not count.
    return reply.kind == MethodReply::Kind::success && reply.result == EncodableValue(true);
}

// Builds the four keys that the menu items here share; "checked" and "submenu" are added by the
// caller where an item kind needs them.
EncodableMap item(int id, const char *type, const char *label, bool disabled = false)
{
    return EncodableMap {{"id", id}, {"type", type}, {"label", label}, {"disabled", disabled}};
}

EncodableValue menuArguments(EncodableList items)
{
    return EncodableMap {{"menu", EncodableMap {{"items", std::move(items)}}}};
}

struct MenuEntry {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::wstring label;
};

// Reads one item by position, since separators and submenus have no distinct id to look up. If the
// read fails the entry keeps its defaults: id 0, no submenu, empty label.
MenuEntry menuEntry(HMENU menu, int position)
{
    wchar_t text[128] = {};
    MENUITEMINFOW info {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    // One less than the zeroed buffer of 128, so the text stays terminated even when a label fills
    // it.
    info.cch = 127;
    MenuEntry entry;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
        entry.type = info.fType;
        entry.state = info.fState;
        entry.id = info.wID;
        entry.submenu = info.hSubMenu;
        entry.label = text;
    }
    return entry;
}

std::wstring tempDirectory()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id keeps runs that overlap in time out of each other's files. GetTempPathW ends
    // its result with a backslash, so none is added.
    std::wstring dir = std::wstring(base) + L"quorvane-tray-test." + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

std::string narrow(const std::wstring &text)
{
    // With -1 as the input length the count includes the terminating zero. For L"ab" it is 3, so
    // the string gets 2 characters and the second call writes its zero onto the string's own
    // terminator.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
    return out;
}

// Gives the pixel size of an icon, or 0x0 for a null or unreadable handle, which then fails the
// size comparison in testIconLoader().
SIZE iconSize(HICON icon)
{
    ICONINFO info {};
    SIZE size {0, 0};
    if (!icon || !GetIconInfo(icon, &info))
        return size;
    BITMAP bitmap {};
    HBITMAP shape = info.hbmColor ? info.hbmColor : info.hbmMask;
    GetObjectW(shape, sizeof(bitmap), &bitmap);
    size.cx = bitmap.bmWidth;
    // An icon without a colour bitmap stacks its two masks in one bitmap of double height: a 16x16
    // icon has a 16x32 mask.
    size.cy = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    // GetIconInfo creates new bitmaps for the caller, so both have to be deleted here; the icon
    // itself stays intact.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return size;
}

void testIconLoader(const std::wstring &ico, const std::wstring &png, const std::wstring &dottedDirFile)
{
    // The extension is whatever follows the last dot of the whole path, in lower case. A dot in a
    // folder name therefore yields "b\icon", which matches no image type, and a trailing dot
    // yields an empty string.
    struct {
        const wchar_t *path;
        const wchar_t *extension;
    } const extensions[] = {
        {L"C:\\a\\icon.ICO", L"ico"},
        {L"C:\\a\\icon.Png", L"png"},
        {L"C:\\a\\icon", L""},
        {L"C:\\a.b\\icon", L"b\\icon"},
        {L"icon.", L""},
    };
    for (const auto &c : extensions)
        CHECK(tray::trayIconExtension(c.path) == c.extension);

    // The expected size comes from the system's small-icon metrics, not from the image files, so
    // the loader has to deliver that size whatever the source holds.
    const int width = GetSystemMetrics(SM_CXSMICON);
    const int height = GetSystemMetrics(SM_CYSMICON);
    for (const std::wstring &path : {ico, png, dottedDirFile}) {
        HICON icon = tray::loadTrayIcon(path);
        const SIZE size = iconSize(icon);
        CHECK(icon != nullptr);
        CHECK(size.cx == width && size.cy == height);
        // The loaded icon belongs to the caller.
        if (icon)
            DestroyIcon(icon);
    }
    // A missing file must give null both with a ".png" and with an ".ico" ending.
    CHECK(tray::loadTrayIcon(ico + L".missing.png") == nullptr);
    CHECK(tray::loadTrayIcon(L"C:\\nowhere\\tray.ico") == nullptr);
}

} // namespace

int main()
{
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    // GDI+ is started before the image files are written and shut down only after the engine
    // host's scope has closed.
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);

    const std::wstring dir = tempDirectory();
    // The upper-case ending makes the load depend on the extension being compared without regard
    // to case.
    const std::wstring ico = dir + L"\\tray.ICO";
    const std::wstring png = dir + L"\\tray.png";
    const std::wstring dottedDir = dir + L"\\images.v2";
    CreateDirectoryW(dottedDir.c_str(), nullptr);
    // A PNG whose path gives the extension "v2\trayicon", so it can only load if the loader does
    // not rely on a known extension.
    const std::wstring dottedDirFile = dottedDir + L"\\trayicon";
    CHECK(test::writeIcoFile(ico, 32));
    CHECK(test::writePngFile(png, 48));
    CHECK(CopyFileW(png.c_str(), dottedDirFile.c_str(), FALSE) != FALSE);

    testIconLoader(ico, png, dottedDirFile);

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuorvaneTrayTestHost";
    RegisterClassW(&windowClass);
    // Created without WS_VISIBLE, so it never appears. The icon checks use this window although
    // the host is given only its child view: the plug-in has to find the top-level window itself.
    HWND mainWindow = CreateWindowExW(0, L"QuorvaneTrayTestHost", L"Quorvane tray test", WS_OVERLAPPEDWINDOW, 0, 0, 320,
        200, nullptr, nullptr, windowClass.hInstance, nullptr);
    HWND view = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD, 0, 0, 100, 100, mainWindow, nullptr, windowClass.hInstance, nullptr);
    if (!mainWindow || !view)
        std::printf("window creation failed: %lu\n", GetLastError());
    CHECK(mainWindow != nullptr && view != nullptr);

    {
        // The app end is declared after the host whose messenger it uses, so it is destroyed
        // first. The scope closes before the main window is destroyed.
        engine::EngineHost host({}, view);
        // Without this the window procedure would not pass anything on to the plug-in.
        g_window.host = &host;
        test::TrayAppEnd app(host.appMessenger());
        DesktopTrayPluginRegisterWithRegistrar(host.registrarForPlugin("DesktopTrayPlugin").handle());
        CHECK(host.hasWindowProcDelegates());

        // Protocol basics.
        CHECK(app.call("noSuchMethod").kind == MethodReply::Kind::notImplemented);
        CHECK(app.call("setIcon", EncodableMap {}).errorCode == "BAD_ARGUMENTS");

        // A tip before the first icon is stored and added with it.
        CHECK(isTrue(app.call("setToolTip", EncodableMap {{"toolTip", std::string(200, 'x')}})));
        CHECK(!test::trayIconPresent(mainWindow));

        // Icons: an ".ICO" file, a PNG, a file without extension in a dotted folder, a missing file.
        CHECK(isTrue(app.call("setIcon", EncodableMap {{"iconPath", narrow(ico)}})));
        CHECK(test::trayIconPresent(mainWindow));
        CHECK(isTrue(app.call("setIcon", EncodableMap {{"iconPath", narrow(png)}})));
        CHECK(isTrue(app.call("setIcon", EncodableMap {{"iconPath", narrow(dottedDirFile)}})));
        const std::string missing = narrow(dir) + "\\missing.png";
        const MethodReply failed = app.call("setIcon", EncodableMap {{"iconPath", missing}});
        CHECK(failed.kind == MethodReply::Kind::error);
        CHECK(failed.errorCode == "ICON_LOAD_FAILED");
        CHECK(failed.errorMessage == "Failed to load tray icon from: " + missing);
        CHECK(failed.errorDetails.isNull());
        CHECK(test::trayIconPresent(mainWindow)); // the previous icon stays
        CHECK(isTrue(app.call("setToolTip", EncodableMap {{"toolTip", ""}})));
        CHECK(test::trayIconPresent(mainWindow));

        // The menu, with every item kind, read back while it is shown.
        EncodableMap checkedBox = item(3, "checkbox", "Checked");
        checkedBox["checked"] = true;
        EncodableMap notABool = item(5, "checkbox", "Not a bool");
        // A "checked" value of the wrong type is accepted and leaves the item unchecked.
        notABool["checked"] = "yes";
        EncodableMap nested = item(0, "submenu", "Nested");
        nested["submenu"] = EncodableMap {{"items", EncodableList {item(40, "normal", "Deep")}}};
        EncodableMap submenu = item(0, "submenu", "Mode");
        submenu["submenu"] = EncodableMap {{"items", EncodableList {item(30, "checkbox", "Rule"), nested}}};
        CHECK(isTrue(app.call("setContextMenu",
            menuArguments({item(1, "normal", "Show window"), item(0, "separator", ""), checkedBox,
                item(4, "checkbox", "Unchecked"), notABool, item(6, "normal", "Disabled", true), submenu,
                item(7, "fancy", "Other type \xE4\xB8\xAD")}))));

        HMENU shownMenu = nullptr;
        HMENU oldSubmenu = nullptr;
        bool repliedWhileShown = true;
        bool popUpReplied = false;
        // Runs inside the popup call below, while the menu is open; a failed check in here is
        // counted like the others.
        g_window.onMenuShown = [&](HMENU menu) {
            shownMenu = menu;
            // Captures whether the reply had already come when the menu opened; it must come only
            // after the menu closes.
            repliedWhileShown = popUpReplied;
            CHECK(GetMenuItemCount(menu) == 8);
            const MenuEntry show = menuEntry(menu, 0);
            // MFT_STRING is zero, so this comparison also proves that no other type flag is set.
            CHECK(show.id == 1 && show.label == L"Show window" && show.type == MFT_STRING && show.state == 0);
            CHECK(menuEntry(menu, 1).type == MFT_SEPARATOR);
            CHECK((menuEntry(menu, 2).state & MFS_CHECKED) != 0);
            CHECK((menuEntry(menu, 3).state & MFS_CHECKED) == 0);
            CHECK((menuEntry(menu, 4).state & MFS_CHECKED) == 0);
            CHECK((menuEntry(menu, 5).state & MFS_GRAYED) != 0);
            const MenuEntry mode = menuEntry(menu, 6);
            CHECK(mode.submenu != nullptr && mode.label == L"Mode");
            oldSubmenu = mode.submenu;
            CHECK(GetMenuItemCount(mode.submenu) == 2);
            CHECK(menuEntry(mode.submenu, 0).id == 30);
            const MenuEntry deep = menuEntry(mode.submenu, 1);
            CHECK(deep.submenu != nullptr && GetMenuItemCount(deep.submenu) == 1);
            CHECK(menuEntry(deep.submenu, 0).label == L"Deep");
            const MenuEntry other = menuEntry(menu, 7);
            // An unknown type becomes an ordinary text item. The label's UTF-8 bytes E4 B8 AD are
            // the single character U+4E2D, so this also checks the conversion to UTF-16.
            CHECK(other.id == 7 && other.type == MFT_STRING && other.label == L"Other type \x4E2D");
        };
        MethodReply popUp;
        // Invoked on the channel directly, because call() hides the moment at which the reply
        // arrives. The call returns after the menu's modal loop has ended, so the hook has run by
        // then.
        app.channel.invokeMethod("popUpContextMenu", {}, [&](const MethodReply &r) {
            popUp = r;
            popUpReplied = true;
        });
        CHECK(shownMenu != nullptr);
        CHECK(!repliedWhileShown);
        CHECK(popUpReplied && isTrue(popUp));

        // A bad description changes nothing; a good one refills the same menu.
        CHECK(app.call("setContextMenu", menuArguments({EncodableMap {{"id", 9}, {"type", "separator"}}})).errorCode
            == "BAD_ARGUMENTS");
        // The handle from the first popup is still valid: the menu outlives its showing and keeps
        // its eight items after the rejected call.
        CHECK(GetMenuItemCount(shownMenu) == 8);
        CHECK(isTrue(app.call("setContextMenu", menuArguments({item(11, "normal", "Exit")}))));
        HMENU refilled = nullptr;
        g_window.onMenuShown = [&](HMENU menu) { refilled = menu; };
        CHECK(isTrue(app.call("popUpContextMenu")));
        CHECK(refilled == shownMenu);
        CHECK(GetMenuItemCount(shownMenu) == 1 && menuEntry(shownMenu, 0).id == 11);
        CHECK(oldSubmenu != nullptr && !IsMenu(oldSubmenu)); // a refill frees the old submenus

        // Window messages become events; WM_COMMAND still reaches the window.
        app.events.clear();
        // The counter runs over the whole test, so only the difference from here on is compared.
        const int commandsBefore = g_window.commandsReachingWindow;
        // Only the low 32 bits count as the id: 0x1FFFFFFFE is cut to 0xFFFFFFFE, which is -2 as a
        // signed int.
        PostMessageW(mainWindow, WM_COMMAND, static_cast<WPARAM>(0x1FFFFFFFEull), 0);
        PostMessageW(mainWindow, WM_COMMAND, 11, 0);
        // Imitates the shell's callback for icon 1, with the mouse message in lParam. The move and
        // the double click must yield no event, so two commands and four clicks make the six
        // expected events.
        for (LPARAM mouse :
            {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_LBUTTONDBLCLK})
            PostMessageW(mainWindow, WM_USER + 100, 1, mouse);
        pumpMessages();
        CHECK(g_window.commandsReachingWindow == commandsBefore + 2);
        const std::vector<std::string> expected = {"onTrayMenuItemClick", "onTrayMenuItemClick", "onTrayIconMouseDown",
            "onTrayIconMouseUp", "onTrayIconRightMouseDown", "onTrayIconRightMouseUp"};
        CHECK(app.events.size() == expected.size());
        // Bounded by both sizes, since a failed size check above does not stop the test.
        for (std::size_t i = 0; i < expected.size() && i < app.events.size(); ++i)
            CHECK(app.events[i].method == expected[i]);
        if (app.events.size() >= 2) {
            CHECK(app.events[0].arguments == EncodableValue(EncodableMap {{"id", -2}}));
            CHECK(app.events[1].arguments == EncodableValue(EncodableMap {{"id", 11}}));
            CHECK(app.events[2].arguments.isNull());
        }

        // A restarted shell or a resume brings a shown icon back.
        const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
        NOTIFYICONDATAW lost {};
        lost.cbSize = sizeof(lost);
        lost.hWnd = mainWindow;
        lost.uID = 1;
        // Removes the icon behind the plug-in's back; window and id together identify it to the
        // shell. The plug-in still believes it is shown, which is the state after a shell restart.
        Shell_NotifyIconW(NIM_DELETE, &lost);
        CHECK(!test::trayIconPresent(mainWindow));
        // Sent, not posted: the plug-in has handled it when the call returns, so the next check
        // needs no message pump.
        SendMessageW(mainWindow, taskbarCreated, 0, 0);
        CHECK(test::trayIconPresent(mainWindow));
        Shell_NotifyIconW(NIM_DELETE, &lost);
        SendMessageW(mainWindow, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        CHECK(test::trayIconPresent(mainWindow));

        // "destroy" hides it (and a restarted shell keeps it hidden); "setIcon" adds it again.
        CHECK(isTrue(app.call("destroy")));
        CHECK(!test::trayIconPresent(mainWindow));
        // The same message that restored the icon above must do nothing after "destroy", so the
        // plug-in has to track whether the icon is wanted.
        SendMessageW(mainWindow, taskbarCreated, 0, 0);
        CHECK(!test::trayIconPresent(mainWindow));
        CHECK(isTrue(app.call("setIcon", EncodableMap {{"iconPath", narrow(ico)}})));
        CHECK(test::trayIconPresent(mainWindow));

        // A second registration in the process leaves the first plug-in in charge.
        {
            // Shares the view with the first host, while the window procedure keeps serving the
            // first one.
            engine::EngineHost second({}, view);
            test::TrayAppEnd secondApp(second.appMessenger());
            DesktopTrayPluginRegisterWithRegistrar(second.registrarForPlugin("DesktopTrayPlugin").handle());
            CHECK(!second.hasWindowProcDelegates());
            // No handler was set on the second channel; had one answered, it could have removed
            // the icon that is checked next.
            CHECK(secondApp.call("destroy").kind == MethodReply::Kind::notImplemented);
            CHECK(test::trayIconPresent(mainWindow));
        }

        // WM_DESTROY of the main window removes the icon.
        SendMessageW(mainWindow, WM_DESTROY, 0, 0);
        CHECK(!test::trayIconPresent(mainWindow));
        CHECK(isTrue(app.call("setIcon", EncodableMap {{"iconPath", narrow(png)}})));
        // The icon must be showing here, or its absence after the shutdown would prove nothing.
        CHECK(test::trayIconPresent(mainWindow));

        // Shutting the engine down destroys the plug-in: icon gone, delegate gone, channel silent.
        host.shutdown();
        CHECK(!host.hasWindowProcDelegates());
        CHECK(!test::trayIconPresent(mainWindow));
        app.events.clear();
        // The window procedure still asks the host, so an empty event list shows that the plug-in
        // no longer listens.
        SendMessageW(mainWindow, WM_COMMAND, 5, 0);
        CHECK(app.events.empty());
        CHECK(app.call("destroy").kind == MethodReply::Kind::notImplemented);
        // Cleared before the host is destroyed: DestroyWindow below sends more messages, and the
        // window procedure would otherwise use a dangling pointer.
        g_window.host = nullptr;
    }

    DestroyWindow(mainWindow);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    // The exit code tells the caller whether all checks passed.
    return g_failed == 0 ? 0 : 1;
}
