// Win32Module.cpp - the native half of the display platform on Windows:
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
// Implemented:
//   [x] open: one window whose client area has the requested size, titled
//   [x] FULLSCREEN  a borderless window of the screen's size, without a mode
//                   switch; the frame follows through a RESIZE event
//   [x] BORDERLESS  a popup window without caption or frame
//   [x] RESIZABLE   a sizing frame and a maximize box; RESIZE gives the new size
//   [x] present, presentRects (Win32Present.cpp): frames are RGBA8, kept as a
//                   top-down 32-bit BGRA DIB and painted through WM_PAINT,
//                   unscaled at the top left (the rest of the client area
//                   black); presentRects converts and paints only its
//                   rectangles, and the system's own paints show the kept
//                   frame again
//   [x] events (Win32Events.cpp): QUIT (WM_CLOSE), MOUSE_MOVE, MOUSE_DOWN and
//                   MOUSE_UP of the left button (the mouse captured while it
//                   is held, so that moves and the release outside the window
//                   arrive too), RESIZE (WM_SIZE), EXPOSE (a paint the system
//                   asked for), WINDOW_LOST (WM_DESTROY not from close()). The
//                   window procedure queues them; waitEvent hands them out one
//                   at a time and otherwise sleeps in the message queue
//   [x] setCursor   the arrow, the hand (GRAB) and, as Windows has no closed
//                   hand, the four arrows (GRABBING), kept by WM_SETCURSOR
//   [x] pixelRatio  the ratio asked for (NME_PIXEL_RATIO), else the scale of
//                   the window's monitor (its DPI / 96; demo.exe's manifest
//                   declares per-monitor awareness); the client area takes
//                   that many pixels per stage unit and follows a move to a
//                   monitor of another scale (WM_DPICHANGED)
//   [x] driveLoop   no: waitEvent blocks in the message queue, and the
//                   program loops
// Not applicable:
//   [-] HARDWARE    accepted and drawn in software: GDI has no accelerated path
//   [-] VSYNC       ignored: a GDI paint has no wait for the display
// Missing:
//   [ ] more than one window
//   [ ] other buttons, keys, text
//
// Notices go through the executable's nme_runtime_api when it exports one,
// otherwise to stderr.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"
#include "platform/module/win32/Win32Events.h"
#include "platform/module/win32/Win32Present.h"
#include "platform/module/win32/Win32Window.h"

namespace nme::win32 {

namespace {

constexpr NmeModuleApi moduleApi{
    NME_MODULE_API_VERSION, &openWindow,        &presentFrame, &waitForEvent, &ticks,
    &closeWindow,           &presentFrameRects, &pixelRatio,   &setCursor,    &module::loopDrivenByTheProgram};

}  // namespace

}  // namespace nme::win32

extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &nme::win32::moduleApi : nullptr;
}
