// SdlX11.h - what the SDL module does with X11 itself: the pointer read from
// the window's X events, and errors about the window taken as its loss.
// Without SDL's X11 driver (or with another driver chosen) each of these does
// nothing and readsX11Pointer() is false.
//
//     hookX11Errors();          // before SDL_Init
//     attachX11(w);             // once the window (and its renderer) exist
//     ...
//     syncX11Errors();          // after the last requests on the window
//     unhookX11Errors();        // after SDL_Quit
#pragma once

#include "platform/module/sdl2/SdlWindow.h"

namespace nme::sdl {

void hookX11Errors();

// The errors of requests made so far, handled now, while the handler is set.
void syncX11Errors();

// Once SDL has closed the display: the replaced handler back, unless another
// has been set since; the window forgotten.
void unhookX11Errors();

// Under X11: the pointer read from the window's X events, without SDL's
// capture, and errors about the window taken as its loss.
void attachX11(Window& w);

// True once attachX11 took the pointer from the X events.
bool readsX11Pointer();

// The platform's event for one X event SDL handed on (SDL_SYSWMEVENT);
// false for those it has no use for.
bool translateX11Event(Window& w, const SDL_SysWMmsg* msg, NmeEvent& out);

}  // namespace nme::sdl
