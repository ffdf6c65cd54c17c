// Win32Events.h - the window procedure, which turns the system's messages
// into the platform's events, and the module's waitEvent.
//
//     NmeEvent e;
//     while (waitForEvent(&e, 33)) { ... }
#pragma once

#include "platform/module/win32/Win32Window.h"

namespace nme::win32 {

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A RESIZE when the client area's size is not the one last reported.
void reportClientSize(Window& w, int32_t width, int32_t height);

// Hands the window procedure every message waiting in the queue.
void pumpMessages();

// The module's ticks and waitEvent (NativeModule.h).
uint64_t ticks();
int waitForEvent(NmeEvent* event, int32_t timeoutMs);

}  // namespace nme::win32
