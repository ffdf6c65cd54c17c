// SdlX11.cpp - the SDL module's own use of X11 (see SdlX11.h).
//
// The pointer: under X11 SDL's own mouse events are not used. Its automatic
// mouse capture (a pointer grab of its own while a button is down, made only
// when it gets to the press) leaves its idea of the pointer wrong after a
// fast drag out of the window and back: the moves back in are lost, and the
// release, and the next press, come at a stale position outside. Without the
// capture it clamps moves outside to the window's edge instead. The window
// system's own grab during a press delivers every move and the release to
// the window, inside it or not, with their exact positions, so the module
// reads those from the X events themselves (SDL hands them on as
// SDL_SYSWMEVENT).
//
// Losing the window: another program may destroy the window (xdotool
// windowclose). SDL's next requests on it then fail with BadWindow or
// BadDrawable, which Xlib's default error handler prints before it ends the
// process. While the window is open the module's own Xlib error handler
// takes errors about the window as its loss (waitEvent reports
// NME_EVENT_WINDOW_LOST, nothing is drawn any more) and passes every other
// error to the handler it replaced (SDL's, which ends in Xlib's default).
// Xlib lets a protocol error handler return. It is set before SDL starts:
// SDL then chains its own handler to it and, when it quits, puts it back
// before it closes its connections, whose last errors (a wake-up SDL sent to
// the window when it was already gone) would else reach Xlib's default. The
// module loads Xlib itself for this, the copy SDL then uses.
//
// The X server going away cannot be caught like this: Xlib's I/O error
// handler must not return (Xlib ends the process when it does), so nothing
// could unwind to report it.
#include "platform/module/sdl2/SdlX11.h"

#include "platform/module/sdl2/SdlEvents.h"

#include <SDL_syswm.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace nme::sdl {

NoComposeTable::NoComposeTable() {
    if (const char* value = std::getenv("XCOMPOSEFILE")) previous = value;
    setenv("XCOMPOSEFILE", "/dev/null", 1);
}

NoComposeTable::~NoComposeTable() {
    if (previous)
        setenv("XCOMPOSEFILE", previous->c_str(), 1);
    else
        unsetenv("XCOMPOSEFILE");
}

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// The window's X side, set when the pointer is read from X events.
struct X11Link {
    ::Window window = 0;
    Display* display = nullptr;
};

X11Link& x11Link() {
    static X11Link link;
    return link;
}

struct X11ErrorHook {
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

X11ErrorHook& x11ErrorHook() {
    static X11ErrorHook hook;
    return hook;
}

int onX11Error(Display* display, XErrorEvent* error) {
    const X11Link& link = x11Link();
    if (link.window != 0 && error->resourceid == link.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        theWindow().windowLost = true;
        return 0;
    }
    const X11ErrorHook& hook = x11ErrorHook();
    return hook.previous ? hook.previous(display, error) : 0;
}

// Xlib, the copy SDL uses; null without X11 on this machine.
void* xlib() {
    static void* const library = dlopen("libX11.so.6", RTLD_NOW);  // kept for the process, as SDL's copy is
    return library;
}

// The window's display and X window, or null when it is not on X11.
Display* x11DisplayOf(SDL_Window* window, ::Window* x11Window = nullptr) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    if (x11Window) *x11Window = info.info.x11.window;
    return info.info.x11.display;
}

}  // namespace

// Without Xlib (no X11 on this machine) nothing is set.
void hookX11Errors() {
    X11ErrorHook& hook = x11ErrorHook();
    if (hook.installed) return;
    void* const xlib = nme::sdl::xlib();
    if (!xlib) return;
    hook.setErrorHandler = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    hook.sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
    if (!hook.setErrorHandler || !hook.sync) return;
    hook.previous = hook.setErrorHandler(&onX11Error);
    hook.installed = true;
}

void syncX11Errors() {
    if (x11ErrorHook().installed && x11Link().display) x11ErrorHook().sync(x11Link().display, False);
}

void unhookX11Errors() {
    X11ErrorHook& hook = x11ErrorHook();
    if (hook.installed) {
        const XErrorHandler current = hook.setErrorHandler(hook.previous);
        if (current != &onX11Error) hook.setErrorHandler(current);
        hook.installed = false;
    }
    x11Link() = X11Link{};
}

bool x11LacksDirectRendering(SDL_Window* window) {
    Display* display = x11DisplayOf(window);
    if (!display || !xlib()) return false;
    using ListExtensions = char** (*)(Display*, int*);
    using FreeExtensionList = int (*)(char**);
    const auto list = reinterpret_cast<ListExtensions>(dlsym(xlib(), "XListExtensions"));
    const auto freeList = reinterpret_cast<FreeExtensionList>(dlsym(xlib(), "XFreeExtensionList"));
    if (!list || !freeList) return false;
    int count = 0;
    char** names = list(display, &count);
    if (!names) return false;
    bool direct = false;
    for (int i = 0; i < count && !direct; ++i)
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) direct = direct || !std::strcmp(names[i], extension);
    freeList(names);
    return !direct;
}

void attachX11(Window& w) {
    ::Window x11Window = 0;
    Display* display = x11DisplayOf(w.window, &x11Window);
    if (!display) return;
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // SDL's own pointer events would go unused; not queued, each move costs
    // one pass through the event queue instead of two.
    for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) SDL_EventState(type, SDL_IGNORE);
    x11Link() = X11Link{x11Window, display};
}

bool readsX11Pointer() { return x11Link().window != 0; }

bool translateX11Event(Window& w, const SDL_SysWMmsg* msg, NmeEvent& out) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || !readsX11Pointer()) return false;
    const XEvent& x = msg->msg.x11.event;
    if (x.xany.window != x11Link().window) return false;
    switch (x.type) {
    case MotionNotify: out = pointerEvent(w, NME_EVENT_MOUSE_MOVE, x.xmotion.x, x.xmotion.y); return true;
    case ButtonPress:
    case ButtonRelease:
        return x.xbutton.button == Button1 && pointerButton(w, x.type == ButtonPress, x.xbutton.x, x.xbutton.y, out);
    default: return false;
    }
}

#else

void hookX11Errors() {}
void syncX11Errors() {}
void unhookX11Errors() {}
void attachX11(Window&) {}
bool x11LacksDirectRendering(SDL_Window*) { return false; }
bool readsX11Pointer() { return false; }
bool translateX11Event(Window&, const SDL_SysWMmsg*, NmeEvent&) { return false; }

#endif

}  // namespace nme::sdl
