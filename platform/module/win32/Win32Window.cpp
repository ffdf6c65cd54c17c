// Win32Window.cpp - the Win32 module's window: its class, its style from
// the window flags, opening and closing it, and notices.
#include "platform/module/win32/Win32Window.h"

#include "platform/module/ModuleSupport.h"
#include "platform/module/win32/Win32Events.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace nme::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"NmeWindow";

using nme::module::writeError;

}  // namespace

Window& theWindow() {
    static Window w;
    return w;
}

void notice(const std::string& text) {
    static const NmeRuntimeApi* runtime = nme::module::usableRuntime(reinterpret_cast<NmeRuntimeApiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "nme_runtime_api"))));
    nme::module::sendNotice(runtime, text);
}

std::string lastErrorText() { return nme::win32::systemMessage(GetLastError()); }

namespace {

HINSTANCE moduleInstance() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&windowProc), &self);
    return self;
}

bool registerWindowClass() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &windowProc;
    c.hInstance = moduleInstance();
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    c.lpszClassName = kWindowClass;
    return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// GetDpiForWindow and AdjustWindowRectExForDpi came with Windows 10, looked
// up here so that the module still loads on older systems, where the
// system's DPI (one for every monitor) applies.
template <typename Fn>
Fn user32Function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT windowDpi(HWND hwnd) {
    static const auto getDpi = user32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    if (const UINT dpi = getDpi ? getDpi(hwnd) : 0) return dpi;
    HDC dc = GetDC(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    return dpi > 0 ? UINT(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The window's outer size for a client area of width x height at `dpi`
// (the frame's borders and caption scale with it).
SIZE outerSize(int32_t width, int32_t height, DWORD style, UINT dpi) {
    static const auto adjust =
        user32Function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    RECT outer{0, 0, width, height};
    if (!adjust || !adjust(&outer, style, FALSE, 0, dpi)) AdjustWindowRectEx(&outer, style, FALSE, 0);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// The client area made width x height: the outer size for it, then the
// difference from what the client area came out (the system's frame at a
// DPI need not be what AdjustWindowRectExForDpi says; Wine's is not). The
// sizes on the way are not reported; the one it ends at is, as a RESIZE.
void setClientSize(Window& w, int32_t width, int32_t height, UINT dpi) {
    constexpr UINT kFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    const SIZE outer = outerSize(width, height, w.style, dpi);
    w.resizing = true;
    SetWindowPos(w.hwnd, nullptr, 0, 0, outer.cx, outer.cy, kFlags);
    RECT client{};
    if (GetClientRect(w.hwnd, &client) && (client.right != width || client.bottom != height)) {
        SetWindowPos(w.hwnd, nullptr, 0, 0, outer.cx + width - client.right, outer.cy + height - client.bottom, kFlags);
        GetClientRect(w.hwnd, &client);
    }
    w.resizing = false;
    reportClientSize(w, client.right, client.bottom);
}

DWORD windowStyle(uint32_t flags) {
    if (flags & (NME_WINDOW_FULLSCREEN | NME_WINDOW_BORDERLESS)) return WS_POPUP;
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (flags & NME_WINDOW_RESIZABLE) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    return style;
}

}  // namespace

int openWindow(const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize) {
    Window& w = theWindow();
    if (nme::module::openRefused(w.hwnd != nullptr, width, height, error, errorSize)) return 1;
    if (!registerWindowClass()) {
        writeError(error, errorSize, "Could not open window: " + lastErrorText());
        return 1;
    }

    const DWORD style = windowStyle(flags);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, outerWidth = width, outerHeight = height;
    if (flags & NME_WINDOW_FULLSCREEN) {
        // The desktop's own size, without a mode switch; the frame follows
        // through the RESIZE event that WM_SIZE queues.
        x = y = 0;
        outerWidth = GetSystemMetrics(SM_CXSCREEN);
        outerHeight = GetSystemMetrics(SM_CYSCREEN);
    } else {
        // At the stage's size first; pixelRatio then scales it to the monitor's.
        const SIZE outer = outerSize(width, height, style, USER_DEFAULT_SCREEN_DPI);
        outerWidth = outer.cx;
        outerHeight = outer.cy;
    }
    // The size asked for counts as reported: WM_SIZE queues only a change.
    w.clientWidth = width;
    w.clientHeight = height;
    w.events.clear();
    w.style = style;
    w.fullscreen = flags & NME_WINDOW_FULLSCREEN;
    const std::wstring caption = wideFromUtf8(title ? title : "NME");
    w.resizing = true;  // the sizes on the way to the one asked for are not reported
    w.hwnd = CreateWindowExW(0, kWindowClass, caption.c_str(), style, x, y, outerWidth, outerHeight, nullptr, nullptr,
                             moduleInstance(), nullptr);
    if (!w.hwnd) {
        w.resizing = false;
        writeError(error, errorSize, "Could not open window: " + lastErrorText());
        return 1;
    }
    if (w.fullscreen) {
        w.resizing = false;
        RECT client{};
        GetClientRect(w.hwnd, &client);
        reportClientSize(w, client.right, client.bottom);
    } else {
        setClientSize(w, width, height, windowDpi(w.hwnd));  // the frame at the monitor's DPI is its own
    }
    ShowWindow(w.hwnd, SW_SHOW);
    UpdateWindow(w.hwnd);
    return 0;
}

void closeWindow() {
    Window& w = theWindow();
    if (w.buttonHeld) ReleaseCapture();
    const HWND hwnd = w.hwnd;
    w = Window{};
    if (hwnd) DestroyWindow(hwnd);
    pumpMessages();  // what the destroyed window left behind
}

// The ratio asked for, else the scale of the window's monitor (its DPI over
// 96; demo.exe declares itself aware of each monitor's, so the system does
// not stretch its pixels). The client area, the stage's size until now or
// what the user made it, takes the new ratio's size; WM_SIZE then reports it
// in the new frame pixels. A full-screen or maximised window keeps its size.
double pixelRatio(double wanted) {
    Window& w = theWindow();
    if (!w.hwnd) return 1;
    w.ratioHeld = wanted > 0;
    const UINT dpi = windowDpi(w.hwnd);
    const double ratio = wanted > 0 ? wanted : dpi / double(USER_DEFAULT_SCREEN_DPI);
    if (ratio != w.pixelRatio && !w.fullscreen && !IsZoomed(w.hwnd)) {
        const auto scaled = [&](int32_t side) { return std::max(1, int(std::lround(side / w.pixelRatio * ratio))); };
        setClientSize(w, scaled(w.clientWidth), scaled(w.clientHeight), dpi);
    }
    w.pixelRatio = ratio;
    return ratio;
}

// Shown at once when the pointer is over the client area, and from then on
// by WM_SETCURSOR. Windows has no closed hand: a drag shows the four arrows.
void setCursor(int32_t cursor) {
    Window& w = theWindow();
    w.cursor = cursor == NME_CURSOR_GRAB       ? reinterpret_cast<LPCWSTR>(IDC_HAND)
               : cursor == NME_CURSOR_GRABBING ? reinterpret_cast<LPCWSTR>(IDC_SIZEALL)
                                               : reinterpret_cast<LPCWSTR>(IDC_ARROW);
    if (!w.hwnd) return;
    POINT p{};
    RECT client{};
    if (GetCursorPos(&p) && ScreenToClient(w.hwnd, &p) && GetClientRect(w.hwnd, &client) &&
        (PtInRect(&client, p) || w.buttonHeld))
        SetCursor(LoadCursorW(nullptr, w.cursor));
}

}  // namespace nme::win32
