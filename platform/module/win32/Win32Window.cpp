// Win32Window.cpp - the Win32 module's window: its class, its style from
// the window flags, opening and closing it, and notices.
#include "platform/module/win32/Win32Window.h"

#include "platform/module/ModuleSupport.h"
#include "platform/module/win32/Win32Events.h"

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
        RECT outer{0, 0, width, height};
        AdjustWindowRectEx(&outer, style, FALSE, 0);
        outerWidth = outer.right - outer.left;
        outerHeight = outer.bottom - outer.top;
    }
    // The size asked for counts as reported: WM_SIZE queues only a change.
    w.clientWidth = width;
    w.clientHeight = height;
    w.events.clear();
    const std::wstring caption = wideFromUtf8(title ? title : "NME");
    w.hwnd = CreateWindowExW(0, kWindowClass, caption.c_str(), style, x, y, outerWidth, outerHeight, nullptr, nullptr,
                             moduleInstance(), nullptr);
    if (!w.hwnd) {
        writeError(error, errorSize, "Could not open window: " + lastErrorText());
        return 1;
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

// The system's display scale is not read: frames are the window's pixels.
double pixelRatio(double) { return 1; }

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
