// NativeModule.h - the boundary between the display platform and its native
// half, the window module "nme", which alone talks to the window system:
// the shared module libnme.so on SDL2 (platform/module/sdl2/), nme.dll on
// Win32 (platform/module/win32/), and on the web, which has no shared
// libraries, a static library linked into the program (platform/module/web/,
// a page's canvas), found in the loader's table of built-in modules.
//
// The module exports one C function, nme_module_api(version), returning a
// table of window operations, or null when it cannot serve that version.
// In the other direction the executable exports nme_runtime_api() (see
// runtime/NativeExport.h), through which the module reaches the runtime to
// report notices.
//
// The platform loads the module during the static initialisers (see
// ModuleLoader.h): from the directory in NME_MODULE_PATH when that is set,
// otherwise from beside the executable (on the web: from the built-in table).
#pragma once

#include "runtime/NativeExport.h"  // NmeRuntimeApi, the other direction

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NME_MODULE_API_VERSION 4u

enum NmeEventType {
    NME_EVENT_NONE = 0,
    NME_EVENT_QUIT = 1,  // the user closed the window
    NME_EVENT_MOUSE_MOVE = 2,  // x, y in frame pixels (the window's pixels at its pixel ratio)
    NME_EVENT_MOUSE_DOWN = 3,  // left button
    NME_EVENT_MOUSE_UP = 4,
    NME_EVENT_RESIZE = 5,  // width, height: the new window size in frame pixels
    NME_EVENT_EXPOSE = 6,  // the window must be drawn again
    NME_EVENT_WINDOW_LOST = 7,  // the window was destroyed from outside; only close is left to call
    NME_EVENT_PIXEL_RATIO = 8,  // since version 3: the window's pixel ratio changed; ask pixelRatio
};

// Since version 3: the pointer's shape over the window.
enum NmeCursor {
    NME_CURSOR_DEFAULT = 0,  // the system's arrow
    NME_CURSOR_GRAB = 1,  // over something a press would drag
    NME_CURSOR_GRABBING = 2,  // while dragging
};

typedef struct NmeEvent {
    int32_t type;
    int32_t x, y;
    int32_t width, height;
} NmeEvent;

// A rectangle of frame pixels: x, y its top left, width and height its size.
typedef struct NmeRect {
    int32_t x, y, width, height;
} NmeRect;

// Window flags, as the platform's Lib gives them.
#define NME_WINDOW_FULLSCREEN 1u
#define NME_WINDOW_BORDERLESS 2u
#define NME_WINDOW_RESIZABLE 4u
#define NME_WINDOW_HARDWARE 8u
#define NME_WINDOW_VSYNC 16u

typedef struct NmeModuleApi {
    uint32_t version;  // NME_MODULE_API_VERSION
    // Opens the one window. Returns 0, or non-zero with a message in `error`.
    int (*open)(const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize);
    // Shows an RGBA8 frame (row stride in bytes) at the top left of the window.
    void (*present)(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
    // Waits up to timeoutMs for one event (0: poll, negative: no limit).
    // Returns 1 with `event` filled, or 0 on timeout.
    int (*waitEvent)(NmeEvent* event, int32_t timeoutMs);
    // Milliseconds since some fixed point, for the frame clock.
    uint64_t (*ticks)(void);
    void (*close)(void);
    // Since version 2. Shows only the `count` rectangles `rects` of the
    // frame, which is the frame last presented with those parts changed; the
    // rest of the window keeps what it shows. Parts outside the frame are ignored. Where the
    // window cannot keep its content (a new size, a lost device) the module
    // shows the whole frame instead.
    void (*presentRects)(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                         int32_t count);
    // Since version 3. The window's pixel ratio: frame pixels per stage
    // unit. The platform renders the stage of open's width x height units
    // into frames of that size times the ratio (each side rounded), and reads
    // the positions of mouse events and the size of a resize in frame pixels.
    // `wanted` > 0 asks for that ratio (a setting of the user's); 0 leaves it
    // to the window system (its display scale; 1 where it has none). A
    // module that cannot render at `wanted` returns the ratio it does render
    // at. Called after open, and again after each NME_EVENT_PIXEL_RATIO.
    double (*pixelRatio)(double wanted);
    // Since version 3. The pointer's shape over the window (an NmeCursor;
    // other values give the default). Called when it changes.
    void (*setCursor)(int32_t cursor);
    // Since version 4. Whether the system's own event loop runs the frame
    // loop. A module whose waitEvent blocks (the desktop's) returns 0, and
    // the platform loops itself. A module that cannot block (a web page,
    // which must return to the browser) returns 1 at once and from then on
    // calls `step(context)` from the system's loop: when an event is queued
    // or `waitMs` has passed (negative: no limit), and after each call with
    // the wait that call returned, until close. The platform's step takes
    // the queued events through waitEvent with a timeout of 0, renders what
    // is due and returns how long it may wait.
    int (*driveLoop)(int32_t (*step)(void* context), void* context, int32_t waitMs);
} NmeModuleApi;

typedef const NmeModuleApi* (*NmeModuleApiFn)(uint32_t version);

#ifdef __cplusplus
}
#endif
