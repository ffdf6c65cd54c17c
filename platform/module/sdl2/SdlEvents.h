// SdlEvents.h - SDL's events as the platform's, and the module's waitEvent.
//
//     NmeEvent e;
//     while (waitForEvent(&e, 33)) { ... }
#pragma once

#include "platform/module/sdl2/SdlWindow.h"

namespace nme::sdl {

// A pointer event, keeping track of whether the platform holds the left
// button down.
NmeEvent pointerEvent(Window& w, int32_t type, int32_t x, int32_t y);

// A left-button press or release into `out`; false for a release the
// platform was already told of (one per press, whichever way it came).
bool pointerButton(Window& w, bool pressed, int32_t x, int32_t y, NmeEvent& out);

// The module's waitEvent (NativeModule.h).
int waitForEvent(NmeEvent* event, int32_t timeoutMs);

}  // namespace nme::sdl
