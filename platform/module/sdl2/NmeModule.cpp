// NmeModule.cpp - the native half of the display platform: the shared module
// "nme" (libnme.so). It alone includes and links SDL2; the platform reaches
// it only through the C table of platform/module/NativeModule.h.
//
//     NmeModuleApiFn entry = (NmeModuleApiFn)dlsym(handle, "nme_module_api");
//     const NmeModuleApi* api = entry(NME_MODULE_API_VERSION);   // null: unsupported
//     char error[256];
//     if (api->open("NME", 1024, 768, NME_WINDOW_RESIZABLE, error, sizeof error) != 0) fail(error);
//     api->present(rgba, 1024, 768, 1024 * 4);
//     NmeEvent e;
//     while (api->waitEvent(&e, 33)) { ... }
//     api->close();
//
// One window per process. Frames are RGBA8 with R, G, B, A in memory order
// and are shown unscaled at the top left; the caller renders them at the
// window size (a RESIZE event tells it the new one). Notices go through the
// executable's nme_runtime_api when it exports one, otherwise to stderr.
//
// How frames reach the screen is chosen per machine when the window opens
// (see choosePresentPath): through a streaming texture of the renderer,
// or straight into the window's own surface.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Texture: the frame goes into a streaming texture that the renderer draws
// over the whole window. Surface: it is converted into the window's own
// surface (an X shared-memory image on X11), and only the changed
// rectangles are sent to the window system.
enum class PresentPath { Texture, Surface };

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null on the surface path
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    PresentPath path = PresentPath::Texture;
    // The window surface the last frame went into; another one (after a
    // resize) holds nothing of it.
    SDL_Surface* shownSurface = nullptr;
    bool videoStarted = false;
    // A size change that SDL applied while opening (full screen) and will not
    // announce itself; handed out by the first waitEvent.
    bool resizePending = false;
    int pendingWidth = 0;
    int pendingHeight = 0;
    // The left button is down as far as the platform was told.
    bool leftDown = false;
    // Destroyed from outside: nothing is drawn any more, waitEvent says so.
    bool windowLost = false;
#if defined(SDL_VIDEO_DRIVER_X11)
    ::Window x11Window = 0;  // set when the pointer is read from X events
    Display* x11Display = nullptr;
#endif
};

Window& theWindow() {
    static Window w;
    return w;
}

// Notices ---------------------------------------------------------------------

void notice(const std::string& text) {
    static const NmeRuntimeApi* runtime =
        nme::module::usableRuntime(reinterpret_cast<NmeRuntimeApiFn>(dlsym(RTLD_DEFAULT, "nme_runtime_api")));
    nme::module::sendNotice(runtime, text);
}

using nme::module::writeError;

// Window ----------------------------------------------------------------------

void destroyTexture(Window& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = nullptr;
    w.textureWidth = w.textureHeight = 0;
}

int pinLibrary(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// SDL loads the window system's libraries (X11, GL drivers) itself and
// unloads them in SDL_Quit. Keeping every loaded library for the rest of the
// process makes reopening cheap and leaves what those libraries still hold
// reachable, so leak checkers need not report memory of unmapped libraries.
void keepLoadedLibraries() { dl_iterate_phdr(&pinLibrary, nullptr); }

void syncX11Errors(Window& w);
void unhookX11Errors(Window& w);

void destroyWindow(Window& w) {
    destroyTexture(w);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    syncX11Errors(w);
    w.renderer = nullptr;
    w.window = nullptr;
    w.shownSurface = nullptr;
    w.path = PresentPath::Texture;
    w.resizePending = false;
    w.leftDown = false;
    if (w.videoStarted) {
        keepLoadedLibraries();
        SDL_Quit();
    }
    unhookX11Errors(w);
    w.windowLost = false;
    w.videoStarted = false;
}

Uint32 sdlWindowFlags(uint32_t flags) {
    Uint32 out = SDL_WINDOW_SHOWN;
    if (flags & NME_WINDOW_RESIZABLE) out |= SDL_WINDOW_RESIZABLE;
    if (flags & NME_WINDOW_BORDERLESS) out |= SDL_WINDOW_BORDERLESS;
    // The desktop's own mode: no mode switch, and the frame simply follows
    // the screen size through a RESIZE event.
    if (flags & NME_WINDOW_FULLSCREEN) out |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return out;
}

// HARDWARE asks for an accelerated renderer; where there is none (a virtual
// X server, a headless machine) the software one serves instead.
SDL_Renderer* createRenderer(SDL_Window* window, uint32_t flags) {
    Uint32 vsync = (flags & NME_WINDOW_VSYNC) ? SDL_RENDERER_PRESENTVSYNC : 0;
    if (flags & NME_WINDOW_HARDWARE) {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync)) return r;
        notice(std::string("nme: no accelerated renderer (") + SDL_GetError() + "), using software rendering");
    }
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | vsync);
}

// Left to itself SDL falls back to a video driver that shows nothing
// (offscreen) when there is no display, and a window nobody can see would
// wait forever for its close. Unless SDL_VIDEODRIVER names a driver, only
// the ones that reach a screen are tried, so a machine without a display
// fails to open the window with SDL's reason.
void preferVisibleVideoDrivers() {
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER)) return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || !std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") || !std::strcmp(name, "evdev"))
            continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// The pointer ---------------------------------------------------------------------
//
// Under X11 SDL's own mouse events are not used. Its automatic mouse capture
// (a pointer grab of its own while a button is down, made only when it gets
// to the press) leaves its idea of the pointer wrong after a fast drag out
// of the window and back: the moves back in are lost, and the release, and
// the next press, come at a stale position outside. Without the capture it
// clamps moves outside to the window's edge instead. The window system's own
// grab during a press delivers every move and the release to the window,
// inside it or not, with their exact positions, so the module reads those
// from the X events themselves (SDL hands them on as SDL_SYSWMEVENT).

bool usesX11Pointer(const Window& w) {
#if defined(SDL_VIDEO_DRIVER_X11)
    return w.x11Window != 0;
#else
    (void)w;
    return false;
#endif
}

// Losing the window -----------------------------------------------------------------
//
// Another program may destroy the window (xdotool windowclose). SDL's next
// requests on it then fail with BadWindow or BadDrawable, which Xlib's
// default error handler prints before it ends the process. While the window
// is open the module's own Xlib error handler takes errors about the window
// as its loss (waitEvent reports NME_EVENT_WINDOW_LOST, nothing is drawn any
// more) and passes every other error to the handler it replaced (SDL's, which
// ends in Xlib's default). Xlib lets a protocol error handler return. It is
// set before SDL starts: SDL then chains its own handler to it and, when it
// quits, puts it back before it closes its connections, whose last errors
// (a wake-up SDL sent to the window when it was already gone) would else
// reach Xlib's default. The module loads Xlib itself for this, the copy SDL
// then uses.
//
// The X server going away cannot be caught like this: Xlib's I/O error
// handler must not return (Xlib ends the process when it does), so nothing
// could unwind to report it.

#if defined(SDL_VIDEO_DRIVER_X11)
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
    Window& w = theWindow();
    if (w.x11Window != 0 && error->resourceid == w.x11Window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        w.windowLost = true;
        return 0;
    }
    const X11ErrorHook& hook = x11ErrorHook();
    return hook.previous ? hook.previous(display, error) : 0;
}

// Before SDL starts; without Xlib (no X11 on this machine) nothing is set.
void hookX11Errors() {
    X11ErrorHook& hook = x11ErrorHook();
    if (hook.installed) return;
    static void* const xlib = dlopen("libX11.so.6", RTLD_NOW);  // kept for the process, as SDL's copy is
    if (!xlib) return;
    hook.setErrorHandler = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    hook.sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
    if (!hook.setErrorHandler || !hook.sync) return;
    hook.previous = hook.setErrorHandler(&onX11Error);
    hook.installed = true;
}
#else
void hookX11Errors() {}
#endif

// The errors of requests made so far, handled now, while the handler is set.
void syncX11Errors(Window& w) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (x11ErrorHook().installed && w.x11Display) x11ErrorHook().sync(w.x11Display, False);
#else
    (void)w;
#endif
}

// Once SDL has closed the display: the replaced handler back, unless another
// has been set since.
void unhookX11Errors(Window& w) {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11ErrorHook& hook = x11ErrorHook();
    if (hook.installed) {
        const XErrorHandler current = hook.setErrorHandler(hook.previous);
        if (current != &onX11Error) hook.setErrorHandler(current);
        hook.installed = false;
    }
    w.x11Window = 0;
    w.x11Display = nullptr;
#else
    (void)w;
#endif
}

// Under X11: the pointer read from the window's X events, without SDL's
// capture, and errors about the window taken as its loss.
void attachX11(Window& w) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // SDL's own pointer events would go unused; not queued, each move costs
    // one pass through the event queue instead of two.
    for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) SDL_EventState(type, SDL_IGNORE);
    w.x11Window = info.info.x11.window;
    w.x11Display = info.info.x11.display;
#else
    (void)w;
#endif
}

// The name of the OpenGL implementation behind `renderer`, or "" when it is
// not an OpenGL renderer. Its context is current once the renderer exists.
std::string glRendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return "";
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool namesSoftwareGl(const std::string& glName) {
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (glName.find(software) != std::string::npos) return true;
    return false;
}

// Measured under Xvfb (1024 x 768, a drag of one glyph, a few kB changed
// per frame; CPU per frame with tools/measure_drag.sh): through the texture
// the renderer redraws and swaps the whole window every frame, which a
// software OpenGL (llvmpipe) does on the CPU (12 ms), and SDL's own software
// renderer copies the whole frame twice (texture, then window surface)
// before sending all of it to the X server (1.9 ms). Into the window
// surface only the changed rectangles are converted and sent (0.9 ms, most
// of it the handling of the pointer's events). So
// the surface path serves wherever the renderer is software, SDL's or a
// software OpenGL; a real GPU keeps the texture, whose upload of a few
// rectangles and redraw cost it next to nothing. NME_PRESENT=texture or
// NME_PRESENT=surface overrides the choice (for measuring).
PresentPath choosePresentPath(SDL_Renderer* renderer) {
    const char* forced = std::getenv("NME_PRESENT");
    if (forced && !std::strcmp(forced, "texture")) return PresentPath::Texture;
    if (forced && !std::strcmp(forced, "surface")) return PresentPath::Surface;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) return PresentPath::Surface;
    return namesSoftwareGl(glRendererName(renderer)) ? PresentPath::Surface : PresentPath::Texture;
}

// The window surface must be a plain image in memory: left to itself SDL
// would back it by a texture of an accelerated renderer again.
void useSurfacePath(Window& w) {
    SDL_DestroyRenderer(w.renderer);
    w.renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w.path = PresentPath::Surface;
}

int openWindow(const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize) {
    Window& w = theWindow();
    if (nme::module::openRefused(w.window != nullptr, width, height, error, errorSize)) return 1;
    preferVisibleVideoDrivers();
    hookX11Errors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        writeError(error, errorSize, std::string("Could not open window: ") + SDL_GetError());
        SDL_Quit();
        unhookX11Errors(w);
        return 1;
    }
    w.videoStarted = true;

    w.window = SDL_CreateWindow(title ? title : "NME", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                sdlWindowFlags(flags));
    if (w.window) w.renderer = createRenderer(w.window, flags);
    if (!w.window || !w.renderer) {
        writeError(error, errorSize, std::string("Could not open window: ") + SDL_GetError());
        destroyWindow(w);
        return 1;
    }

    attachX11(w);
    if (choosePresentPath(w.renderer) == PresentPath::Surface) useSurfacePath(w);

    int actualWidth = 0, actualHeight = 0;
    SDL_GetWindowSize(w.window, &actualWidth, &actualHeight);
    if (actualWidth != width || actualHeight != height) {
        w.resizePending = true;
        w.pendingWidth = actualWidth;
        w.pendingHeight = actualHeight;
    }
    return 0;
}

// A streaming texture of the frame's size, made again when the size changes.
bool ensureTexture(Window& w, int width, int height) {
    if (w.texture && w.textureWidth == width && w.textureHeight == height) return true;
    destroyTexture(w);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!w.texture) {
        notice(std::string("nme: could not create the frame texture: ") + SDL_GetError());
        return false;
    }
    w.textureWidth = width;
    w.textureHeight = height;
    return true;
}

// The rectangles of a frame to show, clipped to the frame; those left empty
// are dropped.
std::vector<SDL_Rect> clippedRects(const NmeRect* rects, int32_t count, int width, int height) {
    std::vector<SDL_Rect> out;
    const SDL_Rect bounds{0, 0, width, height};
    for (int32_t i = 0; rects && i < count; ++i) {
        const SDL_Rect r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
        SDL_Rect visible;
        if (SDL_IntersectRect(&r, &bounds, &visible)) out.push_back(visible);
    }
    return out;
}

const uint8_t* pixelAt(const uint8_t* rgba, int32_t stride, int x, int y) {
    return rgba + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 4;
}

void showTexture(Window& w, int32_t width, int32_t height) {
    SDL_Rect where{0, 0, width, height};
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &where);
    SDL_RenderPresent(w.renderer);
}

// A texture made anew holds nothing of the last frame: then all of it goes up.
void presentByTexture(Window& w, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                      const std::vector<SDL_Rect>* parts) {
    const bool fresh = !w.texture || w.textureWidth != width || w.textureHeight != height;
    if (!ensureTexture(w, width, height)) return;
    bool uploaded = true;
    if (fresh || !parts) {
        uploaded = SDL_UpdateTexture(w.texture, nullptr, rgba, stride) == 0;
    } else {
        for (const SDL_Rect& r : *parts)
            uploaded = uploaded && SDL_UpdateTexture(w.texture, &r, pixelAt(rgba, stride, r.x, r.y), stride) == 0;
    }
    if (!uploaded) {
        notice(std::string("nme: could not upload the frame: ") + SDL_GetError());
        return;
    }
    showTexture(w, width, height);
}

// Converts `r` of the frame into the same place of the window surface.
bool copyToSurface(SDL_Surface* surface, const uint8_t* rgba, int32_t stride, const SDL_Rect& r) {
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(r.y) * surface->pitch +
                   static_cast<ptrdiff_t>(r.x) * surface->format->BytesPerPixel;
    return SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGBA32, pixelAt(rgba, stride, r.x, r.y), stride,
                             surface->format->format, dst, surface->pitch) == 0;
}

// The window's surface may be larger than the frame (the frame follows a
// resize a moment later): what the frame does not cover is black.
void presentBySurface(Window& w, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                      const std::vector<SDL_Rect>* parts) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) {
        notice(std::string("nme: no window surface: ") + SDL_GetError());
        return;
    }
    const bool whole = !parts || surface != w.shownSurface;
    const int visibleWidth = std::min<int>(width, surface->w), visibleHeight = std::min<int>(height, surface->h);
    std::vector<SDL_Rect> rects;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        if (visibleWidth > 0 && visibleHeight > 0) rects.push_back(SDL_Rect{0, 0, visibleWidth, visibleHeight});
    } else {
        const SDL_Rect visible{0, 0, visibleWidth, visibleHeight};
        for (const SDL_Rect& r : *parts)
            if (SDL_Rect inside; SDL_IntersectRect(&r, &visible, &inside)) rects.push_back(inside);
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    bool copied = true;
    for (const SDL_Rect& r : rects) copied = copyToSurface(surface, rgba, stride, r) && copied;
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!copied) notice(std::string("nme: could not convert the frame: ") + SDL_GetError());
    const int updated = whole ? SDL_UpdateWindowSurface(w.window)
                              : SDL_UpdateWindowSurfaceRects(w.window, rects.data(), static_cast<int>(rects.size()));
    if (updated != 0) {
        notice(std::string("nme: could not show the frame: ") + SDL_GetError());
        w.shownSurface = nullptr;
        return;
    }
    w.shownSurface = surface;
}

// `parts` null: the whole frame.
void presentParts(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                  const std::vector<SDL_Rect>* parts) {
    Window& w = theWindow();
    if (!w.window || w.windowLost || !rgba || width <= 0 || height <= 0 || stride < width * 4) return;
    if (parts && parts->empty()) return;
    if (w.path == PresentPath::Surface)
        presentBySurface(w, rgba, width, height, stride, parts);
    else if (w.renderer)
        presentByTexture(w, rgba, width, height, stride, parts);
}

void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    presentParts(rgba, width, height, stride, nullptr);
}

void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count) {
    const std::vector<SDL_Rect> parts = clippedRects(rects, count, width, height);
    presentParts(rgba, width, height, stride, &parts);
}

// Events ----------------------------------------------------------------------

NmeEvent makeEvent(int32_t type, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
    return NmeEvent{type, x, y, width, height};
}

NmeEvent pointerEvent(Window& w, int32_t type, int32_t x, int32_t y) {
    if (type == NME_EVENT_MOUSE_DOWN) w.leftDown = true;
    if (type == NME_EVENT_MOUSE_UP) w.leftDown = false;
    return makeEvent(type, x, y);
}

// A left-button release is reported once per press, whichever way it came.
bool pointerButton(Window& w, bool pressed, int32_t x, int32_t y, NmeEvent& out) {
    if (!pressed && !w.leftDown) return false;
    out = pointerEvent(w, pressed ? NME_EVENT_MOUSE_DOWN : NME_EVENT_MOUSE_UP, x, y);
    return true;
}

bool translateSystemEvent(Window& w, const SDL_SysWMmsg* msg, NmeEvent& out) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || !usesX11Pointer(w)) return false;
    const XEvent& x = msg->msg.x11.event;
    if (x.xany.window != w.x11Window) return false;
    switch (x.type) {
    case MotionNotify: out = pointerEvent(w, NME_EVENT_MOUSE_MOVE, x.xmotion.x, x.xmotion.y); return true;
    case ButtonPress:
    case ButtonRelease:
        return x.xbutton.button == Button1 && pointerButton(w, x.type == ButtonPress, x.xbutton.x, x.xbutton.y, out);
    default: return false;
    }
#else
    (void)w, (void)msg, (void)out;
    return false;
#endif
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

// Translates one SDL event; false for the ones the platform has no use for.
bool translate(Window& w, const SDL_Event& e, NmeEvent& out) {
    switch (e.type) {
    case SDL_QUIT: out = makeEvent(NME_EVENT_QUIT); return true;
    case SDL_SYSWMEVENT: return translateSystemEvent(w, e.syswm.msg, out);
    case SDL_MOUSEMOTION:
        if (usesX11Pointer(w)) return false;
        out = makeEvent(NME_EVENT_MOUSE_MOVE, e.motion.x, e.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (usesX11Pointer(w) || e.button.button != SDL_BUTTON_LEFT) return false;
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
            got = left > 0 ? SDL_WaitEventTimeout(&e, int(left < kReleaseWatchMs ? left : kReleaseWatchMs))
                           : SDL_PollEvent(&e);
            if (!got) {
                if (w.windowLost) continue;
                if (missedRelease(w, *event)) return 1;
                if (timeoutMs >= 0 && SDL_GetTicks64() >= deadline) return 0;
                continue;
            }
        } else if (timeoutMs < 0) {
            got = SDL_WaitEvent(&e);
        } else {
            got = now < deadline ? SDL_WaitEventTimeout(&e, int(deadline - now)) : SDL_PollEvent(&e);
        }
        if (!got && !w.windowLost) return 0;
        if (got && !w.windowLost && translate(w, e, *event)) return 1;
    }
}

uint64_t ticks() { return SDL_GetTicks64(); }

void closeWindow() { destroyWindow(theWindow()); }

constexpr NmeModuleApi moduleApi{NME_MODULE_API_VERSION, &openWindow,       &presentFrame, &waitForEvent, &ticks,
                                 &closeWindow,           &presentFrameRects};

}  // namespace

extern "C" __attribute__((visibility("default"))) const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &moduleApi : nullptr;
}
