// Win32Events.cpp - the window procedure queues the platform's events from
// the system's messages; waitForEvent hands them out one at a time and
// otherwise sleeps in the message queue.
#include "platform/module/win32/Win32Events.h"

#include "platform/module/win32/Win32Present.h"

namespace nme::win32 {

namespace {

void queue(Window& w, int32_t type, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
    w.events.push_back(NmeEvent{type, x, y, width, height});
}

// Client coordinates from a mouse message; negative outside the window's
// left or top edge while the mouse is captured.
int32_t mouseX(LPARAM l) { return int32_t(short(LOWORD(l))); }
int32_t mouseY(LPARAM l) { return int32_t(short(HIWORD(l))); }

}  // namespace

void reportClientSize(Window& w, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (width == w.clientWidth && height == w.clientHeight)) return;
    w.clientWidth = width;
    w.clientHeight = height;
    queue(w, NME_EVENT_RESIZE, 0, 0, width, height);
}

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
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && !w.resizing) reportClientSize(w, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: the new ratio first (the host
        // asks pixelRatio for it), then the size the system suggests for it,
        // whose WM_SIZE comes in the new frame pixels. A ratio the user
        // asked for holds everywhere.
        if (w.ratioHeld) return 0;
        w.pixelRatio = LOWORD(wParam) / double(USER_DEFAULT_SCREEN_DPI);
        queue(w, NME_EVENT_PIXEL_RATIO);
        const RECT* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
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
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);  // what is not ours, and the frame's cursor
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

uint64_t ticks() { return GetTickCount64(); }

namespace {

bool popEvent(Window& w, NmeEvent* event) {
    if (w.events.empty()) return false;
    *event = w.events.front();
    w.events.pop_front();
    return true;
}

}  // namespace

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

}  // namespace nme::win32
