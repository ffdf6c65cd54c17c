// WebModule.cpp - the display platform's window on a web page: a canvas
// that shows the stage, and the pointer over it. The web build has no shared
// libraries, so this module is linked into the program and the loader finds
// it in its table of built-in modules (platform/os/SharedLibraryBuiltin.cpp);
// the platform reaches it, as any module, only through the C table of
// platform/module/NativeModule.h.
//
// The page's side lives in the JavaScript below (EM_JS), in one object,
// Module.nmeWeb, which a page or a test may read:
//   canvas          the canvas, the page's element #nme-canvas or one added to the body
//   presents        how many times a frame (or a part) was put on the canvas
//   wholePresents   how many of those put the whole frame there
//   firstPresentAt  performance.now() when the first frame was put there
//   wakeups         how many times waitEvent came back
//
// Implemented:
//   [x] open: the canvas at the stage's size (one canvas pixel per stage
//                   pixel, the page scrolling around it); the title goes to
//                   document.title
//   [x] present, presentRects: only the changed rectangles are put on the
//                   canvas (putImageData with a dirty rectangle)
//   [x] events: MOUSE_MOVE, MOUSE_DOWN and MOUSE_UP of the left button in
//                   canvas pixels, the pointer captured while it is held (a
//                   drag follows it off the canvas)
//   [x] setCursor   the canvas's CSS cursor: default, grab, grabbing
// Not applicable:
//   [-] RESIZABLE   the canvas keeps the stage's size
//   [-] FULLSCREEN  a page may go full screen only from a user's gesture,
//                   never when it opens
//   [-] BORDERLESS  a canvas has no frame of its own
//   [-] VSYNC       the browser shows the canvas at its own refresh; frames
//                   are put there only when they change
//   [-] HARDWARE    accepted and drawn in software, as everywhere
//   [-] QUIT        there is no close: closing the tab ends the page
// Missing:
//   [ ] the device pixel ratio: pixelRatio answers 1, one canvas pixel per frame pixel
//   [ ] other buttons, keys, text, touch
//
// The frame loop blocks in waitEvent: built with ASYNCIFY, the program's
// stack is put aside while the page waits for the next pointer event (or the
// loop's deadline, when a frame is due), so an idle page runs no code at all,
// no timer and no animation frame.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <string>

// clang-format off
EM_JS(int, nmeWebOpen, (const char* title, int width, int height), {
    if (typeof document !== 'object') return 0;
    const web = Module.nmeWeb = Module.nmeWeb || {presents: 0, wholePresents: 0, firstPresentAt: null, wakeups: 0};
    web.events = [];
    web.wake = null;
    let canvas = document.getElementById('nme-canvas');
    if (!canvas) {
        canvas = document.createElement('canvas');
        canvas.id = 'nme-canvas';
        document.body.appendChild(canvas);
    }
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.touchAction = 'none';
    web.canvas = canvas;
    web.context = canvas.getContext('2d');
    document.title = UTF8ToString(title);
    // Canvas pixels, also outside the canvas while the pointer is captured.
    const at = (e) => {
        const box = canvas.getBoundingClientRect();
        return [Math.floor((e.clientX - box.left) * canvas.width / box.width),
                Math.floor((e.clientY - box.top) * canvas.height / box.height)];
    };
    const push = (type, e) => {
        web.events.push([type].concat(at(e)));
        if (web.wake) web.wake();
    };
    web.listeners = {
        pointerdown: (e) => {
            if (e.button !== 0) return;
            canvas.setPointerCapture(e.pointerId);  // the drag follows the pointer off the canvas
            push(3, e);
            e.preventDefault();
        },
        pointermove: (e) => push(2, e),
        pointerup: (e) => {
            if (e.button !== 0) return;
            push(4, e);
            if (canvas.hasPointerCapture(e.pointerId)) canvas.releasePointerCapture(e.pointerId);
        },
        pointercancel: (e) => push(4, e),
    };
    for (const name in web.listeners) canvas.addEventListener(name, web.listeners[name]);
    return 1;
});

EM_JS(void, nmeWebPut, (const unsigned char* rgba, int width, int height, int stride, const int* rects, int count), {
    const web = Module.nmeWeb;
    const pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, stride * height), stride / 4, height);
    if (count < 0) {
        web.context.putImageData(pixels, 0, 0, 0, 0, width, height);
        ++web.wholePresents;
    } else {
        for (let i = 0; i < count; ++i) {
            const r = (rects >> 2) + 4 * i;
            web.context.putImageData(pixels, 0, 0, HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
        }
    }
    ++web.presents;
    if (web.firstPresentAt === null) web.firstPresentAt = performance.now();
});

// One event into event[0..2] (type, x, y): at once when one is queued,
// otherwise when the next arrives or after timeoutMs (negative: no limit).
// Returns 1 with an event, 0 on timeout.
EM_ASYNC_JS(int, nmeWebWaitEvent, (int* event, int timeoutMs), {
    const web = Module.nmeWeb;
    if (web.events.length === 0 && timeoutMs !== 0) {
        await new Promise((resolve) => {
            const timer = timeoutMs > 0 ? setTimeout(resolve, timeoutMs) : null;
            web.wake = () => {
                if (timer !== null) clearTimeout(timer);
                resolve();
            };
        });
        web.wake = null;
    }
    ++web.wakeups;
    const next = web.events.shift();
    if (!next) return 0;
    HEAP32[event >> 2] = next[0];
    HEAP32[(event >> 2) + 1] = next[1];
    HEAP32[(event >> 2) + 2] = next[2];
    return 1;
});

EM_JS(double, nmeWebNow, (), { return performance.now(); });

EM_JS(void, nmeWebSetCursor, (int cursor), {
    const web = Module.nmeWeb;
    if (web && web.canvas) web.canvas.style.cursor = cursor === 1 ? 'grab' : cursor === 2 ? 'grabbing' : 'default';
});

EM_JS(void, nmeWebClose, (), {
    const web = Module.nmeWeb;
    if (!web || !web.canvas) return;
    for (const name in web.listeners) web.canvas.removeEventListener(name, web.listeners[name]);
    web.canvas = null;
});
// clang-format on

namespace {

bool windowOpen = false;

int openWindow(const char* title, int32_t width, int32_t height, uint32_t /*flags*/, char* error, size_t errorSize) {
    if (nme::module::openRefused(windowOpen, width, height, error, errorSize)) return 1;
    if (!nmeWebOpen(title ? title : "", width, height)) {
        nme::module::writeError(error, errorSize, "Could not open window: no web page here to draw on");
        return 1;
    }
    windowOpen = true;
    return 0;
}

void present(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    if (windowOpen) nmeWebPut(rgba, width, height, stride, nullptr, -1);
}

void presentRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                  int32_t count) {
    if (windowOpen && count > 0) nmeWebPut(rgba, width, height, stride, &rects[0].x, count);
}

int waitEvent(NmeEvent* event, int32_t timeoutMs) {
    if (!windowOpen) return 0;
    int fields[3] = {};
    if (!nmeWebWaitEvent(fields, timeoutMs)) return 0;
    *event = NmeEvent{fields[0], fields[1], fields[2], 0, 0};
    return 1;
}

uint64_t ticks() { return static_cast<uint64_t>(std::floor(nmeWebNow())); }

double pixelRatio(double) { return 1; }

void setCursor(int32_t cursor) {
    if (windowOpen) nmeWebSetCursor(cursor);
}

void closeWindow() {
    if (windowOpen) nmeWebClose();
    windowOpen = false;
}

constexpr NmeModuleApi moduleApi = {NME_MODULE_API_VERSION, openWindow, present,  waitEvent, ticks, closeWindow,
                                    presentRects,           pixelRatio, setCursor};

}  // namespace

extern "C" const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &moduleApi : nullptr;
}
