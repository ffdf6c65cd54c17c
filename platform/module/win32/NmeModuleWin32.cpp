// NmeModuleWin32.cpp - the native half of the display platform on Windows:
// the shared module "nme" (nme.dll), on Win32 alone (user32, gdi32). The
// same C table as the SDL2 module on Linux (platform/module/NativeModule.h), with
// the same behaviour:
//
//     HMODULE dll = LoadLibraryW(L"...\\nme.dll");
//     auto entry = (NmeModuleApiFn)GetProcAddress(dll, "nme_module_api");
//     const NmeModuleApi* api = entry(NME_MODULE_API_VERSION);   // null: unsupported
//     api->open("NME", 1024, 768, NME_WINDOW_RESIZABLE, error, sizeof error);
//     api->present(rgba, 1024, 768, 1024 * 4);
//     NmeEvent e;
//     while (api->waitEvent(&e, 33)) { ... }
//     api->close();
//
// What it honours:
//   FULLSCREEN  a borderless window of the screen's size, without a mode
//               switch; the frame follows through a RESIZE event
//   BORDERLESS  a popup window without caption or frame
//   RESIZABLE   a sizing frame and a maximize box; RESIZE gives the new size
//   HARDWARE    accepted and drawn in software: there is no accelerated path
//   VSYNC       ignored
// Present path: one. Frames are RGBA8, kept as a top-down 32-bit BGRA DIB
// and painted through WM_PAINT, unscaled at the top left (the rest of the
// client area black); presentRects converts and paints only its rectangles,
// and the system's own paints show the kept frame again.
// Events: QUIT (WM_CLOSE), MOUSE_MOVE, MOUSE_DOWN and MOUSE_UP of the left
// button (the mouse captured while it is held, so that moves and the release
// outside the window arrive too), RESIZE (WM_SIZE), EXPOSE (a paint the
// system asked for), WINDOW_LOST (WM_DESTROY not from close()). The window
// procedure queues them; waitEvent hands them out one at a time and
// otherwise sleeps in the message queue.
// It cannot: open more than one window, scale frames, or report other
// buttons, keys or text.
//
// One window per process, whose client area has the requested size.
// Notices go through the executable's nme_runtime_api when it exports one,
// otherwise to stderr.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"
#include "platform/module/Win32Text.h"

#include <deque>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kWindowClass = L"NmeWindow";

struct Window {
    HWND hwnd = nullptr;
    std::deque<NmeEvent> events;
    int32_t clientWidth = 0, clientHeight = 0;  // the size last reported
    bool buttonHeld = false;
    bool presenting = false;  // inside present(), which paints through WM_PAINT
    // The frame last presented, in the order a 32-bit DIB wants (B, G, R, x).
    std::vector<uint32_t> bgra;
    int32_t frameWidth = 0, frameHeight = 0;
    LPCWSTR cursor = reinterpret_cast<LPCWSTR>(IDC_ARROW);  // the pointer's shape over the client area
};

Window& theWindow() {
    static Window w;
    return w;
}

// Notices ------------------------------------------------------------------------

void notice(const std::string& text) {
    static const NmeRuntimeApi* runtime = nme::module::usableRuntime(reinterpret_cast<NmeRuntimeApiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "nme_runtime_api"))));
    nme::module::sendNotice(runtime, text);
}

using nme::module::writeError;

using nme::win32::wideFromUtf8;

// The system's text for the last error.
std::string lastErrorText() { return nme::win32::systemMessage(GetLastError()); }

// Drawing ------------------------------------------------------------------------

// The kept frame at the top left, black around it.
void paintFrame(const Window& w, HDC dc) {
    RECT client;
    GetClientRect(w.hwnd, &client);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (w.frameWidth < client.right) {
        RECT right{w.frameWidth, 0, client.right, client.bottom};
        FillRect(dc, &right, black);
    }
    if (w.frameHeight < client.bottom) {
        RECT below{0, w.frameHeight, w.frameWidth < client.right ? w.frameWidth : client.right, client.bottom};
        FillRect(dc, &below, black);
    }
    if (w.bgra.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w.frameWidth;
    info.bmiHeader.biHeight = -w.frameHeight;  // negative: rows from the top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (!SetDIBitsToDevice(dc, 0, 0, DWORD(w.frameWidth), DWORD(w.frameHeight), 0, 0, 0, UINT(w.frameHeight),
                           w.bgra.data(), &info, DIB_RGB_COLORS))
        notice("nme: could not show the frame: " + lastErrorText());
}

// Events -------------------------------------------------------------------------

void queue(Window& w, int32_t type, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
    w.events.push_back(NmeEvent{type, x, y, width, height});
}

// Client coordinates from a mouse message; negative outside the window's
// left or top edge while the mouse is captured.
int32_t mouseX(LPARAM l) { return int32_t(short(LOWORD(l))); }
int32_t mouseY(LPARAM l) { return int32_t(short(HIWORD(l))); }

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window& w = theWindow();
    if (hwnd != w.hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:  // the user or the window manager asks; close() ends it
        queue(w, NME_EVENT_QUIT);
        return 0;
    case WM_DESTROY:  // not from close(), which forgets the window first
        w.hwnd = nullptr;
        queue(w, NME_EVENT_WINDOW_LOST);
        return 0;
    case WM_SETCURSOR:  // the system asks for the shape as the pointer moves; the frame's edges keep theirs
        if (LOWORD(lParam) != HTCLIENT) break;
        SetCursor(LoadCursorW(nullptr, w.cursor));
        return TRUE;
    case WM_MOUSEMOVE: queue(w, NME_EVENT_MOUSE_MOVE, mouseX(lParam), mouseY(lParam)); return 0;
    case WM_LBUTTONDOWN:
        // Held, the mouse stays ours outside the window, so that a
        // release there still ends a drag.
        SetCapture(hwnd);
        w.buttonHeld = true;
        queue(w, NME_EVENT_MOUSE_DOWN, mouseX(lParam), mouseY(lParam));
        return 0;
    case WM_LBUTTONUP:
        w.buttonHeld = false;
        ReleaseCapture();
        queue(w, NME_EVENT_MOUSE_UP, mouseX(lParam), mouseY(lParam));
        return 0;
    case WM_SIZE: {
        const int32_t width = LOWORD(lParam), height = HIWORD(lParam);
        if (wParam == SIZE_MINIMIZED || width <= 0 || height <= 0) return 0;
        if (width != w.clientWidth || height != w.clientHeight) {
            w.clientWidth = width;
            w.clientHeight = height;
            queue(w, NME_EVENT_RESIZE, 0, 0, width, height);
        }
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // paintFrame covers the whole client area
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paintFrame(w, dc);
        EndPaint(hwnd, &ps);
        if (!w.presenting) queue(w, NME_EVENT_EXPOSE);  // the system asked, not present()
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Hands the window procedure every message waiting in the queue.
void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Window -------------------------------------------------------------------------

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

// `count` pixels of the frame, in the order a 32-bit DIB wants.
void convertPixels(const uint8_t* rgba, uint32_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i, rgba += 4) out[i] = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// Painted through WM_PAINT, at once: drawing into a window DC outside it
// need not reach the screen before the next paint. The paint covers what
// was invalidated, which the system clips it to.
void paintNow(Window& w) {
    w.presenting = true;
    UpdateWindow(w.hwnd);
    w.presenting = false;
}

void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    Window& w = theWindow();
    if (!w.hwnd || !rgba || width <= 0 || height <= 0 || stride / 4 < width) return;
    w.bgra.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        convertPixels(rgba + size_t(y) * size_t(stride), &w.bgra[size_t(y) * size_t(width)], width);
    w.frameWidth = width;
    w.frameHeight = height;
    InvalidateRect(w.hwnd, nullptr, FALSE);
    paintNow(w);
}

// Only the rectangles are converted into the kept frame and painted again;
// a frame of another size than the kept one is shown whole.
void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count) {
    Window& w = theWindow();
    if (!w.hwnd || !rgba || width <= 0 || height <= 0 || stride / 4 < width || !rects || count <= 0) return;
    if (width != w.frameWidth || height != w.frameHeight || w.bgra.empty()) {
        presentFrame(rgba, width, height, stride);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        NmeRect r;
        if (!nme::module::clipToFrame(rects[i], width, height, r)) continue;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            convertPixels(rgba + size_t(y) * size_t(stride) + size_t(r.x) * 4,
                          &w.bgra[size_t(y) * size_t(width) + size_t(r.x)], r.width);
        RECT changed{LONG(r.x), LONG(r.y), LONG(r.x + r.width), LONG(r.y + r.height)};
        InvalidateRect(w.hwnd, &changed, FALSE);
    }
    paintNow(w);
}

uint64_t ticks() { return GetTickCount64(); }

bool popEvent(Window& w, NmeEvent* event) {
    if (w.events.empty()) return false;
    *event = w.events.front();
    w.events.pop_front();
    return true;
}

int waitForEvent(NmeEvent* event, int32_t timeoutMs) {
    Window& w = theWindow();
    if (!event) return 0;
    if (!w.hwnd) return popEvent(w, event);  // gone: what it left, such as WINDOW_LOST
    const uint64_t deadline = ticks() + (timeoutMs > 0 ? uint64_t(timeoutMs) : 0);
    for (;;) {
        if (popEvent(w, event)) return 1;
        pumpMessages();
        if (popEvent(w, event)) return 1;
        if (!w.hwnd) return 0;
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const uint64_t now = ticks();
            if (now >= deadline) return 0;
            wait = DWORD(deadline - now);
        }
        // Sleeps until a message arrives (or the time is up), so an idle
        // window costs nothing.
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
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

constexpr NmeModuleApi moduleApi{NME_MODULE_API_VERSION, &openWindow,        &presentFrame, &waitForEvent, &ticks,
                                 &closeWindow,           &presentFrameRects, &pixelRatio,   &setCursor};

}  // namespace

extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &moduleApi : nullptr;
}
