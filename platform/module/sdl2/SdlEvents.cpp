// SdlEvents.cpp - event translation and waiting (see SdlEvents.h). Under X11
// the pointer comes from the X events (SdlX11.cpp), otherwise from SDL's.
#include "platform/module/sdl2/SdlEvents.h"

#include "platform/module/sdl2/SdlPresent.h"
#include "platform/module/sdl2/SdlX11.h"

namespace nme::sdl {

namespace {

NmeEvent makeEvent(int32_t type, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
    return NmeEvent{type, x, y, width, height};
}

// A release that never comes as an event (another client took the pointer
// during the drag) is reported once the button is seen up and no event is
// left that could be that release.
bool missedRelease(Window& w, NmeEvent& out) {
    int x = 0, y = 0, left = 0, top = 0;
    if (SDL_GetGlobalMouseState(&x, &y) & SDL_BUTTON_LMASK) return false;
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return false;
    SDL_GetWindowPosition(w.window, &left, &top);
    out = pointerEvent(w, NME_EVENT_MOUSE_UP, x - left, y - top);
    return true;
}

constexpr Uint64 kReleaseWatchMs = 50;

// The next SDL event, waiting at most timeoutMs (forever when negative);
// false when none came. SDL 2.26, while it waits in SDL_WaitEvent(Timeout),
// wakes itself for every event pushed meanwhile by sending its window an X
// client message, which it then reads back: each X event the module reads
// comes through SDL's queue as SDL_SYSWMEVENT, so every pointer move cost a
// request and a reply, and the kernel's socket wake-ups with them. Under X11
// the module therefore polls SDL's queue, which sends nothing, and waits on
// the X connection itself in between.
bool nextEvent(SDL_Event& e, int32_t timeoutMs) {
    if (!readsX11Pointer()) return timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
    const Uint64 deadline = SDL_GetTicks64() + Uint64(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (SDL_PollEvent(&e)) return true;
        const Uint64 now = SDL_GetTicks64();
        if (timeoutMs >= 0 && now >= deadline) return false;
        waitForX11Input(timeoutMs < 0 ? -1 : int32_t(deadline - now));
    }
}

// Translates one SDL event; false for the ones the platform has no use for.
bool translate(Window& w, const SDL_Event& e, NmeEvent& out) {
    switch (e.type) {
    case SDL_QUIT: out = makeEvent(NME_EVENT_QUIT); return true;
    case SDL_SYSWMEVENT: return translateX11Event(w, e.syswm.msg, out);
    case SDL_MOUSEMOTION:
        if (readsX11Pointer()) return false;
        out = makeEvent(NME_EVENT_MOUSE_MOVE, e.motion.x, e.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (readsX11Pointer() || e.button.button != SDL_BUTTON_LEFT) return false;
        return pointerButton(w, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y, out);
    case SDL_RENDER_DEVICE_RESET:
        destroyTexture(w);  // its contents are gone with the device
        out = makeEvent(NME_EVENT_EXPOSE);
        return true;
    case SDL_RENDER_TARGETS_RESET: out = makeEvent(NME_EVENT_EXPOSE); return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out = makeEvent(NME_EVENT_QUIT); return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out = makeEvent(NME_EVENT_RESIZE, 0, 0, e.window.data1, e.window.data2);
            return true;
        case SDL_WINDOWEVENT_EXPOSED: out = makeEvent(NME_EVENT_EXPOSE); return true;
        default: return false;
        }
    default: return false;
    }
}

}  // namespace

NmeEvent pointerEvent(Window& w, int32_t type, int32_t x, int32_t y) {
    if (type == NME_EVENT_MOUSE_DOWN) w.leftDown = true;
    if (type == NME_EVENT_MOUSE_UP) w.leftDown = false;
    return makeEvent(type, x, y);
}

bool pointerButton(Window& w, bool pressed, int32_t x, int32_t y, NmeEvent& out) {
    if (!pressed && !w.leftDown) return false;
    out = pointerEvent(w, pressed ? NME_EVENT_MOUSE_DOWN : NME_EVENT_MOUSE_UP, x, y);
    return true;
}

int waitForEvent(NmeEvent* event, int32_t timeoutMs) {
    Window& w = theWindow();
    if (!event || !w.window) return 0;
    if (w.resizePending) {
        w.resizePending = false;
        *event = makeEvent(NME_EVENT_RESIZE, 0, 0, w.pendingWidth, w.pendingHeight);
        return 1;
    }
    const Uint64 deadline = SDL_GetTicks64() + (timeoutMs > 0 ? Uint64(timeoutMs) : 0);
    for (;;) {
        if (w.windowLost) {
            *event = makeEvent(NME_EVENT_WINDOW_LOST);
            return 1;
        }
        SDL_Event e;
        int got = 0;
        const Uint64 now = SDL_GetTicks64();
        if (w.leftDown) {  // waits in short steps, watching the button in between
            const Uint64 left = timeoutMs < 0 ? kReleaseWatchMs : now < deadline ? deadline - now : 0;
            got = left > 0 ? nextEvent(e, int32_t(left < kReleaseWatchMs ? left : kReleaseWatchMs)) : SDL_PollEvent(&e);
            if (!got) {
                if (w.windowLost) continue;
                if (missedRelease(w, *event)) return 1;
                if (timeoutMs >= 0 && SDL_GetTicks64() >= deadline) return 0;
                continue;
            }
        } else if (timeoutMs < 0) {
            got = nextEvent(e, -1);
        } else {
            got = now < deadline ? nextEvent(e, int32_t(deadline - now)) : SDL_PollEvent(&e);
        }
        if (!got && !w.windowLost) return 0;
        if (got && !w.windowLost && translate(w, e, *event)) return 1;
    }
}

}  // namespace nme::sdl
