// Win32Window.h - the Win32 module's one window: what its files
// (Win32Module.cpp, Win32Window.cpp, Win32Events.cpp, Win32Present.cpp)
// share of it, and notices.
//
//     nme::win32::Window& w = nme::win32::theWindow();
//     if (!w.hwnd) return;
//     nme::win32::notice("nme: could not show the frame: " + nme::win32::lastErrorText());
#pragma once

#include "platform/module/NativeModule.h"
#include "platform/os/Win32Text.h"

#include <deque>
#include <string>
#include <vector>

namespace nme::win32 {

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
    // Frame (and client area) pixels per stage unit, as pixelRatio last
    // answered; held when the user asked for a ratio, else the monitor's
    // scale, which WM_DPICHANGED follows.
    double pixelRatio = 1;
    bool ratioHeld = false;
    DWORD style = 0;
    bool fullscreen = false;
    bool resizing = false;  // inside the module's own resize: WM_SIZE reports nothing
};

Window& theWindow();

// A notice for standard error, through the executable's nme_runtime_api
// when it exports one.
void notice(const std::string& text);

// The system's text for the last error.
std::string lastErrorText();

// The module's open and close (NativeModule.h).
int openWindow(const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize);
void closeWindow();

// The module's pixelRatio and setCursor (NativeModule.h).
double pixelRatio(double wanted);
void setCursor(int32_t cursor);

}  // namespace nme::win32
