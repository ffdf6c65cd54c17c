// SdlPresent.h - how the SDL module shows frames: the choice of present path
// when the window opens, and the two paths (see SdlWindow.h, PresentPath).
//
//     if (!startPresenting(w, flags)) fail(SDL_GetError());
//     presentFrame(rgba, width, height, stride);
//     presentFrameRects(rgba, width, height, stride, rects, count);
//     stopPresenting(w);
#pragma once

#include "platform/module/sdl2/SdlWindow.h"

namespace nme::sdl {

// Sets up the present path for the open window w.window, as the window
// flags (NME_WINDOW_HARDWARE, NME_WINDOW_VSYNC) and the machine suit; false,
// with SDL's error set, when no renderer could be made for it.
bool startPresenting(Window& w, uint32_t flags);

// The renderer and its texture gone; nothing shown is kept.
void stopPresenting(Window& w);

// The frame texture gone (its device was lost); the next frame makes it anew.
void destroyTexture(Window& w);

// The module's present and presentRects (NativeModule.h).
void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count);

}  // namespace nme::sdl
