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
//   wakeups         how many times the page called the program's frame loop
//   ratio           the pixel ratio: device pixels per stage unit
//   ratioChanges    how many times it changed
// and Module.onFirstFrame, when the page sets it, is called once the first
// frame is on the canvas. Performance marks for a load's timeline:
// nme-window-open (the program opens its window), nme-first-put (the first
// frame rendered, about to go on the canvas).
//
// Device pixels: the canvas is fitted into its parent element (its content
// box; only its width when that is the body), scaled down to fit keeping
// the stage's shape and never above one CSS pixel per stage unit, and the
// pixel ratio is devicePixelRatio times that scale. The canvas's backing
// store holds the frame the platform renders at that ratio, so each of its
// pixels is a device pixel. When the parent's size or devicePixelRatio
// changes (a new window size, zoom, another screen, a rotation) the canvas
// is fitted again and a new ratio announced (NME_EVENT_PIXEL_RATIO), after
// which the whole frame comes at its new size.
//
// Pointer input: pointer events of the primary pointer only (a second
// finger is ignored), the left button (or a touch, or a pen's tip) followed
// through `buttons`, so that a press or release while another button is
// held counts; the pointer is captured from the press, so a drag follows it
// off the canvas; a cancel or a lost capture ends a drag where the pointer
// last was, and that press moves nothing more until it is released.
// Positions are frame pixels. Moves the program has not taken yet
// are replaced by the latest, so a flood of them costs one frame.
// The pointer's shape is the canvas's CSS cursor (default, grab, grabbing).
//
// Implemented:
//   [x] open: the canvas fitted to its box at the device pixel ratio (as
//                   above); the title goes to document.title
//   [x] present, presentRects: only the changed rectangles are put on the
//                   canvas (putImageData with a dirty rectangle); a frame of
//                   a new size resizes the backing store
//   [x] pixelRatio  devicePixelRatio times the canvas's scale, announced
//                   again when either changes
//   [x] events: MOUSE_MOVE, MOUSE_DOWN and MOUSE_UP of the left button, a
//                   touch or a pen in frame pixels, the pointer captured
//                   while it is held (a drag follows it off the canvas),
//                   PIXEL_RATIO
//   [x] setCursor   the canvas's CSS cursor: default, grab, grabbing
//   [x] driveLoop   yes: the page's own event loop calls the program's step
//                   (below); waitEvent only hands out the events queued
// Not applicable:
//   [-] RESIZABLE   the canvas keeps the stage's size in stage units,
//                   fitted to the page
//   [-] FULLSCREEN  a page may go full screen only from a user's gesture,
//                   never when it opens
//   [-] BORDERLESS  a canvas has no frame of its own
//   [-] VSYNC       the browser shows the canvas at its own refresh; frames
//                   are put there only when they change
//   [-] HARDWARE    accepted and drawn in software, as everywhere
//   [-] QUIT        there is no close: closing the tab ends the page
//   [-] a pixel ratio asked for (NME_PIXEL_RATIO): the browser's holds
// Missing:
//   [ ] other buttons, keys, text
//
// The frame loop is the page's: a page must give the browser its thread back,
// so waitEvent never waits, and driveLoop calls the program's step in a
// microtask once an event is queued (so that a burst of events dispatched in
// one go comes in one step) or by a timer when the loop's deadline comes (a
// frame is due). An idle page runs no code at all, no timer and no
// animation frame. The program's runtime is kept alive from driveLoop to
// close, after main has returned.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <string>

// clang-format off
EM_JS(int, nmeWebOpen, (const char* title, int width, int height), {
    if (typeof document !== 'object') return 0;
    performance.mark('nme-window-open');
    const web = Module.nmeWeb = Module.nmeWeb ||
        {presents: 0, wholePresents: 0, firstPresentAt: null, wakeups: 0, ratio: 1, ratioChanges: 0};
    web.events = [];
    web.wake = null;
    web.down = false;
    web.spent = null;  // the pointer whose press ended its drag without a release
    web.last = [0, 0];
    let canvas = document.getElementById('nme-canvas');
    if (!canvas) {
        canvas = document.createElement('canvas');
        canvas.id = 'nme-canvas';
        document.body.appendChild(canvas);
    }
    canvas.style.touchAction = 'none';
    web.canvas = canvas;
    web.context = canvas.getContext('2d');
    document.title = UTF8ToString(title);
    const wake = () => {
        if (web.wake) web.wake();
    };
    // Moves not yet taken are replaced by the latest: a flood of them costs
    // one frame, not one per event.
    const push = (type, at) => {
        const last = web.events[web.events.length - 1];
        if (type === 2 && last && last[0] === 2) last[1] = at[0], last[2] = at[1];
        else web.events.push([type, at[0], at[1]]);
        wake();
    };
    // Fitted: centred in the canvas's box (by the page's style), scaled down
    // to fit it keeping the stage's shape, never above one CSS pixel per
    // stage unit. The ratio is device pixels per stage unit, so the frame
    // fills the canvas's device pixels.
    const fit = () => {
        const box = canvas.parentElement;
        const style = getComputedStyle(box);
        const roomX = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const roomY = box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
        let scale = 1;
        if (roomX > 0) scale = Math.min(scale, roomX / width);
        if (roomY > 0 && box !== document.body) scale = Math.min(scale, roomY / height);
        canvas.style.width = width * scale + 'px';
        canvas.style.height = height * scale + 'px';
        const ratio = (window.devicePixelRatio || 1) * scale;
        if (ratio !== web.ratio) {
            web.ratio = ratio;
            ++web.ratioChanges;
            if (!web.events.some((e) => e[0] === 8)) web.events.push([8, 0, 0]);
            wake();
        }
    };
    web.ratio = NaN;
    fit();
    web.events.length = 0;  // the first ratio is asked for, not announced
    canvas.width = Math.max(1, Math.round(width * web.ratio));
    canvas.height = Math.max(1, Math.round(height * web.ratio));
    // Frame pixels from client coordinates, also outside the canvas while
    // the pointer is captured.
    const at = (e) => {
        const box = canvas.getBoundingClientRect();
        return [Math.floor((e.clientX - box.left) * width / box.width * web.ratio),
                Math.floor((e.clientY - box.top) * height / box.height * web.ratio)];
    };
    // The primary pointer alone, and the left button (a touch, a pen's tip)
    // followed through `buttons`: with another button held, its press and
    // its release come as moves.
    const pointer = (e) => {
        if (!e.isPrimary) return;
        const place = web.last = at(e);
        const left = (e.buttons & 1) !== 0;
        if (web.spent !== e.pointerId || !left) web.spent = null;
        if (web.spent !== null) {
            push(2, place);  // the press whose drag was taken away, still held
        } else if (left && !web.down) {
            web.down = true;
            try {
                canvas.setPointerCapture(e.pointerId);  // the drag follows the pointer off the canvas
            } catch (error) {}
            push(3, place);
            if (e.type === 'pointerdown') e.preventDefault();
        } else if (!left && web.down) {
            web.down = false;
            push(4, place);
            if (canvas.hasPointerCapture(e.pointerId)) canvas.releasePointerCapture(e.pointerId);
        } else {
            push(2, place);
        }
    };
    // A drag the browser took away ends where the pointer last was (a
    // cancel's own position may be 0, 0).
    const lost = (e) => {
        if (!e.isPrimary || !web.down) return;
        web.down = false;
        web.spent = e.pointerId;
        push(4, web.last);
    };
    web.listeners = {pointerdown: pointer, pointermove: pointer, pointerup: pointer, pointercancel: lost,
                     lostpointercapture: lost};
    for (const name in web.listeners) canvas.addEventListener(name, web.listeners[name]);
    // Zoom, a move to another screen, a rotation, a new window size.
    web.observer = new ResizeObserver(fit);
    web.observer.observe(canvas.parentElement);
    const watchRatio = () => {
        const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
        const changed = () => {
            query.removeEventListener('change', changed);
            if (!web.canvas) return;
            fit();
            watchRatio();
        };
        query.addEventListener('change', changed);
    };
    watchRatio();
    return 1;
});

EM_JS(void, nmeWebPut, (const unsigned char* rgba, int width, int height, int stride, const int* rects, int count), {
    const web = Module.nmeWeb;
    if (web.firstPresentAt === null) performance.mark('nme-first-put');
    const pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, stride * height), stride / 4, height);
    if (web.canvas.width !== width || web.canvas.height !== height) {
        web.canvas.width = width;  // the backing store holds the frame, pixel for pixel
        web.canvas.height = height;
        count = -1;
    }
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
    if (web.firstPresentAt === null) {
        web.firstPresentAt = performance.now();
        if (typeof Module.onFirstFrame === 'function') Module.onFirstFrame();
    }
});

EM_JS(double, nmeWebPixelRatio, (), { return Module.nmeWeb.ratio; });

// The next queued event into event[0..2] (type, x, y): returns 1, or 0 when
// none is queued.
EM_JS(int, nmeWebNextEvent, (int* event), {
    const next = Module.nmeWeb.events.shift();
    if (!next) return 0;
    HEAP32[event >> 2] = next[0];
    HEAP32[(event >> 2) + 1] = next[1];
    HEAP32[(event >> 2) + 2] = next[2];
    return 1;
});

// From now on the page's event loop runs the program's frame loop: each step
// (_nmeWebStep, below) returns how long the page may wait before the next
// (negative: until an event); an event queued meanwhile brings the step
// forward, in a microtask. The runtime stays alive after main returns.
EM_JS(void, nmeWebDrive, (int waitMs), {
    const web = Module.nmeWeb;
    let timer = null, queued = false;
    const step = () => {
        queued = false;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        web.wake = null;
        if (!web.canvas) return;
        ++web.wakeups;
        const wait = _nmeWebStep();
        if (web.canvas) schedule(wait);
    };
    const soon = () => {
        if (queued) return;
        queued = true;
        queueMicrotask(step);
    };
    const schedule = (wait) => {
        web.wake = soon;
        if (web.events.length || wait === 0) soon();
        else if (wait > 0) timer = setTimeout(step, wait);
    };
    ++runtimeKeepaliveCounter;
    web.driven = true;
    schedule(waitMs);
});

EM_JS(double, nmeWebNow, (), { return performance.now(); });

EM_JS(void, nmeWebSetCursor, (int cursor), {
    const web = Module.nmeWeb;
    if (web && web.canvas) web.canvas.style.cursor = cursor === 1 ? 'grab' : cursor === 2 ? 'grabbing' : 'default';
});

EM_JS(void, nmeWebClose, (), {
    const web = Module.nmeWeb;
    if (!web || !web.canvas) return;
    if (web.driven) --runtimeKeepaliveCounter;
    web.driven = false;
    web.wake = null;
    for (const name in web.listeners) web.canvas.removeEventListener(name, web.listeners[name]);
    web.observer.disconnect();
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

// Never waits (the page's loop does, driveLoop): a queued event or none.
int waitEvent(NmeEvent* event, int32_t) {
    if (!windowOpen) return 0;
    int fields[3] = {};
    if (!nmeWebNextEvent(fields)) return 0;
    *event = NmeEvent{fields[0], fields[1], fields[2], 0, 0};
    return 1;
}

// The frame loop's step, which the page's loop calls (nmeWebDrive).
int32_t (*drivenStep)(void*) = nullptr;
void* drivenContext = nullptr;

int driveLoop(int32_t (*step)(void*), void* context, int32_t waitMs) {
    if (!windowOpen) return 0;
    drivenStep = step;
    drivenContext = context;
    nmeWebDrive(waitMs);
    return 1;
}

uint64_t ticks() { return static_cast<uint64_t>(std::floor(nmeWebNow())); }

// The page's: the browser's device pixels per CSS pixel times the canvas's
// scale; a ratio asked for does not change it.
double pixelRatio(double) { return windowOpen ? nmeWebPixelRatio() : 1; }

void setCursor(int32_t cursor) {
    if (windowOpen) nmeWebSetCursor(cursor);
}

void closeWindow() {
    if (windowOpen) nmeWebClose();
    windowOpen = false;
    drivenStep = nullptr;
}

constexpr NmeModuleApi moduleApi = {NME_MODULE_API_VERSION, openWindow, present,   waitEvent, ticks, closeWindow,
                                    presentRects,           pixelRatio, setCursor, driveLoop};

}  // namespace

// Called by the page's loop (nmeWebDrive): one step of the program's frame
// loop, and how long the page may wait before the next.
extern "C" EMSCRIPTEN_KEEPALIVE int32_t nmeWebStep() { return drivenStep ? drivenStep(drivenContext) : -1; }

extern "C" const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &moduleApi : nullptr;
}
