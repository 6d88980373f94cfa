/*
 * Runs a top-level window whose client area is filled by the engine's view, and routes its
 * messages. create() registers the class, makes the window and then the view; WM_NCCREATE ties the
 * window to its object, after which windowProcedure passes messages to handleMessage(), where an
 * existing view may answer first. WM_DESTROY does the teardown, so destroy() and a close by the
 * user take the same path. The window class is shared by all objects through two globals.
 */
#include "runner/win32/main_window.h"

#include "runner/win32/single_instance_win32.h"

namespace quorvane::runner {

namespace {

// Touched only on the thread that runs the message loop.
int g_windowObjects = 0;
bool g_classRegistered = false;

constexpr int kIconResource = 101;

void registerClassOnce(WNDPROC procedure)
{
    if (g_classRegistered)
        return;
    WNDCLASSW windowClass {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
    windowClass.lpszClassName = MainWindow::kClassName;
    // A failed registration leaves the flag false, and the next create() tries again.
    g_classRegistered = ::RegisterClassW(&windowClass) != 0;
}

void unregisterClass()
{
    ::UnregisterClassW(MainWindow::kClassName, ::GetModuleHandleW(nullptr));
    g_classRegistered = false;
}

// Windows 10 1607 and later scale the non-client area of per-monitor windows when asked.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Function = BOOL(WINAPI *)(HWND);
    // Looked up at run time, because a direct import would keep the program from starting where
    // User32 lacks the function.
    if (auto function
        = reinterpret_cast<Function>(reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        function(window);
    ::FreeLibrary(user32);
}

// The fallback when the constructor is given no MonitorDpi. It ignores the monitor and asks the
// screen; without a device context or with a zero answer it returns 96, which means a factor of 1.
UINT systemDpi(HMONITOR)
{
    HDC screen = ::GetDC(nullptr);
    const UINT dpi = screen ? UINT(::GetDeviceCaps(screen, LOGPIXELSX)) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi ? dpi : 96;
}

} // namespace

WindowGeometry scaleForDpi(const WindowGeometry &logical, UINT dpi)
{
    // At 120 DPI the factor is 1.25: an origin of 10 becomes 12 (from 12.5), and 1280 by 720
    // becomes 1600 by 900.
    const double factor = double(dpi) / 96.0;
    // static_cast truncates toward zero.
    return {static_cast<int>(logical.x * factor), static_cast<int>(logical.y * factor),
        static_cast<int>(logical.width * factor), static_cast<int>(logical.height * factor)};
}

MainWindow::MainWindow(ViewFactory viewFactory, MonitorDpi monitorDpi)
    : _viewFactory(std::move(viewFactory))
    , _monitorDpi(monitorDpi ? std::move(monitorDpi) : MonitorDpi(systemDpi))
{
    ++g_windowObjects;
}

MainWindow::~MainWindow()
{
    // The window goes first, since Windows does not unregister a class that still has a window.
    destroy();
    if (--g_windowObjects == 0)
        unregisterClass();
}

bool MainWindow::classRegistered()
{
    return g_classRegistered;
}

bool MainWindow::create(const std::wstring &title, POINT origin, SIZE size)
{
    destroy();
    registerClassOnce(windowProcedure);
    // The unscaled origin only picks the monitor here; that monitor's DPI then scales origin and
    // size alike.
    const HMONITOR monitor = ::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const WindowGeometry scaled = scaleForDpi({origin.x, origin.y, size.cx, size.cy}, _monitorDpi(monitor));
    // `this` reaches WM_NCCREATE as the creation parameter. _window is set there, before this call
    // returns, so onCreate() can rely on it.
    const HWND window = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y,
        scaled.width, scaled.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    if (onCreate())
        return true;
    // A window without its engine must not stay: a later start would take it for a running instance.
    destroy();
    return false;
}

void MainWindow::destroy()
{
    if (_window)
        ::DestroyWindow(_window); // WM_DESTROY clears the handle and the content
}

bool MainWindow::onCreate()
{
    // Before the view: a later start may already forward its link while the engine starts.
    allowForwardedLinksFromLowerIntegrity(_window);
    RECT client {};
    ::GetClientRect(_window, &client);
    _view = _viewFactory ? _viewFactory(client.right - client.left, client.bottom - client.top) : nullptr;
    if (!_view || !_view->window()) {
        _view.reset();
        return false;
    }
    // A child, shown: the view appears whenever this window does (a view made as a hidden top
    // level would leave a second start's restored window empty).
    const HWND view = _view->window();
    // The style changes before SetParent, which does not alter WS_CHILD or WS_POPUP itself.
    const LONG_PTR style = ::GetWindowLongPtrW(view, GWL_STYLE);
    ::SetWindowLongPtrW(view, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
    ::SetParent(view, _window);
    ::MoveWindow(view, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
    ::ShowWindow(view, SW_SHOW);
    ::SetFocus(view);
    std::vector<std::string> pending;
    // Emptied before the walk, so each link is handed over once and the loop runs over a list that
    // handleMessage() does not touch.
    pending.swap(_pendingLinks);
    for (const std::string &link : pending)
        _view->openLaunchLink(link);
    return true;
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        auto *self = static_cast<MainWindow *>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->_window = window;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // The pointer is null before WM_NCCREATE (WM_GETMINMAXINFO can come earlier) and again once
    // WM_DESTROY has cleared it, so late messages such as WM_NCDESTROY get default handling
    // without touching the object.
    if (auto *self = reinterpret_cast<MainWindow *>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wParam, lParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (_view) {
        if (const std::optional<LRESULT> handled = _view->offerTopLevelMessage(window, message, wParam, lParam))
            return *handled;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (_view)
            _view->reloadSystemFonts();
        break;
    case WM_DESTROY: {
        // Cleared before the view shuts down: a destroy() call made during that shutdown then
        // finds no window and does nothing.
        _window = nullptr;
        _pendingLinks.clear();
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Shuts the engine down, and with it the plug-ins, before the loop is asked to end.
        _view.reset();
        // runRunnerProcess sets this flag only after create() has succeeded, so the cleanup of a
        // failed create() there leaves no quit message behind.
        if (_quitOnClose)
            ::PostQuitMessage(0);
        return 0;
    }
    case WM_DPICHANGED: {
        // Windows suggests a rectangle already scaled for the new DPI; the resize in turn brings
        // WM_SIZE, which fits the view.
        const RECT *suggested = reinterpret_cast<const RECT *>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        RECT client {};
        ::GetClientRect(window, &client);
        if (_view)
            ::MoveWindow(
                _view->window(), client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (_view)
            ::SetFocus(_view->window());
        return 0;
    case WM_COPYDATA: {
        const std::optional<std::string> link = readForwardedLink(reinterpret_cast<const COPYDATASTRUCT *>(lParam));
        // Tests for a value, not for text: an empty link is still passed on and answered with
        // TRUE, while a message that yields no link goes to DefWindowProcW.
        if (!link)
            break;
        if (_view)
            _view->openLaunchLink(*link);
        else
            _pendingLinks.push_back(*link); // the view is still being made: handed over once it exists
        return TRUE;
    }
    default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace quorvane::runner
