// Win32Present.h - how the Win32 module shows frames: a kept top-down
// 32-bit DIB, painted through WM_PAINT.
//
//     presentFrame(rgba, width, height, stride);
//     presentFrameRects(rgba, width, height, stride, rects, count);
//     case WM_PAINT: ... paintFrame(w, dc);
#pragma once

#include "platform/module/win32/Win32Window.h"

namespace nme::win32 {

// The kept frame at the top left of the client area, black around it.
void paintFrame(const Window& w, HDC dc);

// The module's present and presentRects (NativeModule.h).
void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count);

}  // namespace nme::win32
