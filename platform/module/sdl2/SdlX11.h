// SdlX11.h - what the SDL module does with X11 itself: the pointer read from
// the window's X events, and errors about the window taken as its loss.
// Without SDL's X11 driver (or with another driver chosen) each of these does
// nothing and readsX11Pointer() is false.
//
//     hookX11Errors();          // before SDL_Init
//     { NoComposeTable skip; SDL_Init(SDL_INIT_VIDEO); }
//     attachX11(w);             // once the window (and its renderer) exist
//     ...
//     syncX11Errors();          // after the last requests on the window
//     unhookX11Errors();        // after SDL_Quit
#pragma once

#include "platform/module/sdl2/SdlWindow.h"

#include <optional>
#include <string>

namespace nme::sdl {

// While one lives, Xlib's input methods load no compose table. SDL_Init
// opens an input method (XOpenIM), and Xlib's own (used where no input
// method server runs) first reads the locale's whole compose table: for
// en_US.UTF-8 some 5,000 sequences, 20 of the 44 ms of CPU the demo spends
// until its first frame under Xvfb. The module takes no text, so compose
// sequences are of no use to it. SDL 2.26 has no hint for this (the
// SDL_HINT_IME_* hints only say how text being composed is shown); Xlib
// reads the table from the file XCOMPOSEFILE names when that is set
// (Compose(5)), so for its lifetime XCOMPOSEFILE names /dev/null, and the
// value before (or its absence) comes back at its end.
struct NoComposeTable {
    NoComposeTable();
    ~NoComposeTable();
    NoComposeTable(const NoComposeTable&) = delete;
    NoComposeTable& operator=(const NoComposeTable&) = delete;

    std::optional<std::string> previous;
};

void hookX11Errors();

// The errors of requests made so far, handled now, while the handler is set.
void syncX11Errors();

// Once SDL has closed the display: the replaced handler back, unless another
// has been set since; the window forgotten.
void unhookX11Errors();

// Under X11: the pointer read from the window's X events, without SDL's
// capture, and errors about the window taken as its loss.
void attachX11(Window& w);

// True when `window` is on an X server that offers no direct rendering (none
// of the DRI3, DRI2 or NVIDIA GLX extensions): OpenGL there draws on the CPU
// (Xvfb, most remote displays). Asks the server; creates no OpenGL context.
bool x11LacksDirectRendering(SDL_Window* window);

// The scale the desktop set for the X screen: Xft.dpi from the resource
// database (RESOURCE_MANAGER, what xrdb loads, read when SDL opened the
// display) over 96. 1 without it, or not on X11.
double x11DisplayScale(SDL_Window* window);

// True once attachX11 took the pointer from the X events.
bool readsX11Pointer();

// Returns once the X connection has input to read, a signal came, or
// timeoutMs passed (never when negative). Xlib's own queue must be empty
// (SDL_PollEvent empties it).
void waitForX11Input(int32_t timeoutMs);

// The platform's event for one X event SDL handed on (SDL_SYSWMEVENT);
// false for those it has no use for.
bool translateX11Event(Window& w, const SDL_SysWMmsg* msg, NmeEvent& out);

}  // namespace nme::sdl
