// SdlX11.cpp - the SDL module's own use of X11 (see SdlX11.h).
//
// The pointer: under X11 a press of the left button gives the window the
// window system's own grab until its release, which delivers every move and
// the release to the window, inside it or not, with their exact positions;
// the module reads those from the X events themselves (SDL hands them on as
// SDL_SYSWMEVENT). SDL's own idea of the pointer goes wrong in such a drag:
// its automatic capture (a grab of its own, made only when it gets to the
// press) loses the moves back in after a fast drag out and back, and
// without it SDL clamps moves outside to the window's edge. So its capture
// is off and its button events unused. SDL 2.26 also ends the press's grab
// itself: its handlers of EnterNotify, FocusIn and FocusOut update its own
// grab state, and with no grab of its own that means XUngrabPointer. A drag
// that left the window then lost every move after the first one back in,
// and its release; a window manager that focuses the window on the press
// would end the grab at once. The window therefore does not select those
// events on SDL's connection: SDL learns nothing from them that the module
// uses (it takes no keys or text, and keeps no cursor or grab of its own).
// Nor does it select XInput2 motion there, as SDL does: the server then
// sends the window's moves with no button held as XInput2 events, whose data
// SDL has fetched and freed before the module sees them, so only the moves
// of a press's grab came as core MotionNotify.
//
// Losing the window: another program may destroy the window (xdotool
// windowclose). SDL's next requests on it then fail with BadWindow or
// BadDrawable, which Xlib's default error handler prints before it ends the
// process. While the window is open the module's own Xlib error handler
// takes errors about the window as its loss (waitEvent reports
// NME_EVENT_WINDOW_LOST, nothing is drawn any more), as does the window's
// DestroyNotify where no request fails first, and passes every other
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
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XInput2.h>
#endif

#include <dlfcn.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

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

// SDL's connection no longer selects the crossing and focus events on the
// window, whose handling in SDL would end the grab of a press (see above).
void keepPressGrab(Display* display, ::Window window) {
    using GetAttributes = Status (*)(Display*, ::Window, XWindowAttributes*);
    using SelectInput = int (*)(Display*, ::Window, long);
    const auto getAttributes = reinterpret_cast<GetAttributes>(dlsym(xlib(), "XGetWindowAttributes"));
    const auto selectInput = reinterpret_cast<SelectInput>(dlsym(xlib(), "XSelectInput"));
    XWindowAttributes attributes{};
    if (!getAttributes || !selectInput || !getAttributes(display, window, &attributes)) return;
    selectInput(display, window, attributes.your_event_mask & ~(EnterWindowMask | LeaveWindowMask | FocusChangeMask));
}

// SDL's connection no longer selects XInput2 motion of the pointer on the
// window (its touch events stay), so every move comes as core MotionNotify.
// XInput (libXi) is loaded by SDL wherever it uses it; without it nothing
// was selected.
void takeCoreMotion(Display* display, ::Window window) {
    void* const xi = dlopen("libXi.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xi) return;
    using GetSelected = XIEventMask* (*)(Display*, ::Window, int*);
    using Select = int (*)(Display*, ::Window, XIEventMask*, int);
    using Free = int (*)(void*);
    const auto getSelected = reinterpret_cast<GetSelected>(dlsym(xi, "XIGetSelectedEvents"));
    const auto select = reinterpret_cast<Select>(dlsym(xi, "XISelectEvents"));
    const auto xFree = reinterpret_cast<Free>(dlsym(xlib(), "XFree"));
    int count = 0;
    XIEventMask* masks = getSelected && select && xFree ? getSelected(display, window, &count) : nullptr;
    for (int i = 0; masks && i < count; ++i) {
        XIEventMask& m = masks[i];
        if (m.deviceid != XIAllMasterDevices || m.mask_len <= XI_Motion / 8 || !XIMaskIsSet(m.mask, XI_Motion))
            continue;
        XIClearMask(m.mask, XI_Motion);
        select(display, window, &m, 1);
    }
    if (masks) xFree(masks);
    dlclose(xi);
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
    keepPressGrab(display, x11Window);
    takeCoreMotion(display, x11Window);
    x11Link() = X11Link{x11Window, display};
}

bool readsX11Pointer() { return x11Link().window != 0; }

double x11DisplayScale(SDL_Window* window) {
    Display* display = x11DisplayOf(window);
    const auto resources =
        reinterpret_cast<char* (*)(Display*)>(xlib() ? dlsym(xlib(), "XResourceManagerString") : nullptr);
    const char* text = display && resources ? resources(display) : nullptr;
    // One "name:\tvalue" per line; the last Xft.dpi counts, as in Xrm.
    double dpi = 0;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end) end = line + std::strlen(line);
        constexpr std::string_view key = "Xft.dpi:";
        if (std::string_view(line, size_t(end - line)).starts_with(key)) {
            char* parsed = nullptr;
            const double value = std::strtod(line + key.size(), &parsed);
            if (parsed != line + key.size() && value > 0 && value < 96 * 16) dpi = value;
        }
        line = *end ? end + 1 : end;
    }
    return dpi > 0 ? dpi / 96 : 1;
}

void waitForX11Input(int32_t timeoutMs) {
    if (!x11Link().display) return;
    pollfd connection{ConnectionNumber(x11Link().display), POLLIN, 0};
    ::poll(&connection, 1, timeoutMs);
}

bool translateX11Event(Window& w, const SDL_SysWMmsg* msg, NmeEvent& out) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || !readsX11Pointer()) return false;
    const XEvent& x = msg->msg.x11.event;
    if (x.xany.window != x11Link().window) return false;
    switch (x.type) {
    case MotionNotify: out = pointerEvent(w, NME_EVENT_MOUSE_MOVE, x.xmotion.x, x.xmotion.y); return true;
    case ButtonPress:
    case ButtonRelease:
        return x.xbutton.button == Button1 && pointerButton(w, x.type == ButtonPress, x.xbutton.x, x.xbutton.y, out);
    case DestroyNotify:  // by another program: taken as the loss the error handler sees
        if (x.xdestroywindow.window == x11Link().window) w.windowLost = true;
        return false;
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
double x11DisplayScale(SDL_Window*) { return 1; }
void waitForX11Input(int32_t) {}
bool translateX11Event(Window&, const SDL_SysWMmsg*, NmeEvent&) { return false; }

#endif

}  // namespace nme::sdl
