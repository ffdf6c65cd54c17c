// SdlModule.cpp - the native half of the display platform on Linux: the
// shared module "nme" (libnme.so), on SDL2. The platform reaches it only
// through the C table of platform/module/NativeModule.h:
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
// Implemented:
//   [x] open: one window whose client area has the requested size, titled
//   [x] FULLSCREEN  a window of the desktop's size, without a mode switch; the
//                   frame follows through the first RESIZE event
//   [x] BORDERLESS  a window without the window manager's frame
//   [x] RESIZABLE   the user may resize the window; RESIZE gives the new size
//   [x] HARDWARE    the texture path on a GPU; where OpenGL would draw on the
//                   CPU, the window surface, without an OpenGL context where
//                   that is known beforehand (an X server without direct
//                   rendering); a texture path without an accelerated renderer
//                   falls back to SDL's software one, with a notice
//   [x] VSYNC       the renderer's presents wait for the display (texture path
//                   only; the window surface has no such wait)
//   [x] present, presentRects (SdlPresent.cpp): a streaming texture drawn by
//                   the renderer, or the window's own surface with only the
//                   changed rectangles sent; chosen per machine when the
//                   window opens (without HARDWARE always the surface),
//                   NME_PRESENT=texture|surface overrides
//   [x] events (SdlEvents.cpp): QUIT (closed by the user or the window
//                   manager), MOUSE_MOVE, MOUSE_DOWN and MOUSE_UP of the left
//                   button (under X11 read from the X events, SdlX11.cpp, so
//                   that a drag out of the window and back keeps every move
//                   and its release), RESIZE, EXPOSE (also when the renderer
//                   lost its device or targets), WINDOW_LOST (X11: destroyed
//                   by another program)
//   [x] setCursor   SDL's system cursors: the arrow, the hand (GRAB) and, as
//                   SDL has no closed hand, the four arrows (GRABBING)
//   [x] pixelRatio  the ratio asked for (NME_PIXEL_RATIO), else the desktop's
//                   scale under X11 (Xft.dpi / 96); the window takes that
//                   many pixels per stage unit, frames are its pixels
//   [x] driveLoop   no: waitEvent blocks in SDL_WaitEventTimeout, and the
//                   program loops
// Not applicable: none.
// Missing:
//   [ ] Xft.dpi changed while the window is open (read once, at the start)
//   [ ] Wayland's own scale (SDL 2 draws there at 1, scaled by the compositor)
//   [ ] more than one window
//   [ ] other buttons, keys, text
//   [ ] the X server going away (Xlib ends the process)
//
// Frames are RGBA8 with R, G, B, A in memory order and are shown unscaled at
// the top left; the caller renders them at the window size. Notices go
// through the executable's nme_runtime_api when it exports one, otherwise to
// stderr.
#include "platform/module/ModuleSupport.h"
#include "platform/module/NativeModule.h"
#include "platform/module/sdl2/SdlEvents.h"
#include "platform/module/sdl2/SdlPresent.h"
#include "platform/module/sdl2/SdlWindow.h"
#include "platform/module/sdl2/SdlX11.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nme::sdl {

namespace {

using nme::module::writeError;

int pinLibrary(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// SDL loads the window system's libraries (X11, GL drivers) itself and
// unloads them in SDL_Quit. Keeping every loaded library for the rest of the
// process makes reopening cheap and leaves what those libraries still hold
// reachable, so leak checkers need not report memory of unmapped libraries.
void keepLoadedLibraries() { dl_iterate_phdr(&pinLibrary, nullptr); }

// SDL's system cursors, made on first use; SDL has no closed hand, so a
// drag shows the four arrows.
SDL_Cursor* cursors[3] = {};

void freeCursors() {
    for (SDL_Cursor*& c : cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
}

void destroyWindow(Window& w) {
    freeCursors();
    stopPresenting(w);
    if (w.window) SDL_DestroyWindow(w.window);
    syncX11Errors();
    w.window = nullptr;
    w.resizePending = false;
    w.leftDown = false;
    if (w.videoStarted) {
        keepLoadedLibraries();
        SDL_Quit();
    }
    unhookX11Errors();
    w.windowLost = false;
    w.videoStarted = false;
    w.pixelRatio = 1;
    w.ratioAsked = false;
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

// The displays SDL was pointed at, for the message when it reached none:
// " (DISPLAY=:1)", " (DISPLAY unset)", and WAYLAND_DISPLAY where it is set.
std::string displaysNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string text = x11 && *x11 ? std::string("DISPLAY=") + x11 : std::string("DISPLAY unset");
    if (wayland && *wayland) text += std::string(", WAYLAND_DISPLAY=") + wayland;
    return " (" + text + ")";
}

// The class of the window (WM_CLASS on X11, the app id on Wayland), by which
// the desktop's entry for the installed program finds its windows
// (StartupWMClass in packaging/desktop/). SDL would take the executable's
// name, which is "demo" in the build tree. SDL 2.26 reads the class from
// the environment (SDL_VIDEO_X11_WMCLASS, SDL_VIDEO_WAYLAND_WMCLASS) when
// its video starts; one set there already is left as it is.
constexpr const char* kWindowClass = "morvel-demo";

int openWindow(const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize) {
    Window& w = theWindow();
    if (nme::module::openRefused(w.window != nullptr, width, height, error, errorSize)) return 1;
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
    preferVisibleVideoDrivers();
    hookX11Errors();
    int started = 0;
    {
        const NoComposeTable skipped;
        started = SDL_Init(SDL_INIT_VIDEO);
    }
    if (started != 0) {
        writeError(error, errorSize, std::string("Could not open window: ") + SDL_GetError() + displaysNamed());
        SDL_Quit();
        unhookX11Errors();
        return 1;
    }
    w.videoStarted = true;

    w.window = SDL_CreateWindow(title ? title : "NME", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                sdlWindowFlags(flags));
    if (!w.window || !startPresenting(w, flags)) {
        writeError(error, errorSize, std::string("Could not open window: ") + SDL_GetError());
        destroyWindow(w);
        return 1;
    }
    attachX11(w);

    int actualWidth = 0, actualHeight = 0;
    SDL_GetWindowSize(w.window, &actualWidth, &actualHeight);
    if (actualWidth != width || actualHeight != height) {
        w.resizePending = true;
        w.pendingWidth = actualWidth;
        w.pendingHeight = actualHeight;
    }
    return 0;
}

uint64_t ticks() { return SDL_GetTicks64(); }

// The ratio asked for, else the desktop's scale (Xft.dpi under X11). The
// window, opened at the stage's size, takes the new ratio's size for what it
// shows (a size the user gave it included); SDL then reports the resize in
// the new frame pixels. Frames are the window's pixels: SDL 2 under X11 has
// no scaling of its own.
double pixelRatio(double wanted) {
    Window& w = theWindow();
    if (!w.window) return 1;
    const double ratio = wanted > 0 ? wanted : x11DisplayScale(w.window);
    if (ratio != w.pixelRatio && !(SDL_GetWindowFlags(w.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
        int width = 0, height = 0;
        SDL_GetWindowSize(w.window, &width, &height);
        const auto scaled = [&](int side) { return std::max(1, int(std::lround(side / w.pixelRatio * ratio))); };
        SDL_SetWindowSize(w.window, scaled(width), scaled(height));
        // Placed by SDL in the middle of the screen at the stage's size: the
        // middle again, so that the larger window opening stays on it.
        if (!w.ratioAsked) SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    w.ratioAsked = true;
    w.pixelRatio = ratio;
    return ratio;
}

void setCursor(int32_t cursor) {
    if (!theWindow().window) return;
    if (cursor != NME_CURSOR_GRAB && cursor != NME_CURSOR_GRABBING) cursor = NME_CURSOR_DEFAULT;
    SDL_Cursor*& c = cursors[cursor];
    if (!c) {
        c = SDL_CreateSystemCursor(cursor == NME_CURSOR_GRAB       ? SDL_SYSTEM_CURSOR_HAND
                                   : cursor == NME_CURSOR_GRABBING ? SDL_SYSTEM_CURSOR_SIZEALL
                                                                   : SDL_SYSTEM_CURSOR_ARROW);
    }
    if (c) SDL_SetCursor(c);
}

void closeWindow() { destroyWindow(theWindow()); }

constexpr NmeModuleApi moduleApi{
    NME_MODULE_API_VERSION, &openWindow,        &presentFrame, &waitForEvent, &ticks,
    &closeWindow,           &presentFrameRects, &pixelRatio,   &setCursor,    &module::loopDrivenByTheProgram};

}  // namespace

}  // namespace nme::sdl

extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t version) {
    return version == NME_MODULE_API_VERSION ? &nme::sdl::moduleApi : nullptr;
}
