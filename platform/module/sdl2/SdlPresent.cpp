// SdlPresent.cpp - the choice of present path and the two paths (see
// SdlPresent.h).
#include "platform/module/sdl2/SdlPresent.h"

#include "platform/module/ModuleSupport.h"
#include "platform/module/sdl2/SdlX11.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace nme::sdl {

namespace {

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

// The path NME_PRESENT=texture or NME_PRESENT=surface asks for (for
// measuring), if it asks for one.
std::optional<PresentPath> askedPresentPath() {
    const char* asked = std::getenv("NME_PRESENT");
    if (asked && !std::strcmp(asked, "texture")) return PresentPath::Texture;
    if (asked && !std::strcmp(asked, "surface")) return PresentPath::Surface;
    return std::nullopt;
}

// Whether `renderer` draws on the CPU: SDL's software renderer, or OpenGL
// on a software implementation.
bool rendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) return true;
    return namesSoftwareGl(glRendererName(renderer));
}

// The window surface must be a plain image in memory: left to itself SDL
// would back it by a texture of an accelerated renderer again.
void useSurfacePath(Window& w) {
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    w.renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w.path = PresentPath::Surface;
}

SDL_Rect sdlRect(const NmeRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; }

// `r` clipped to width x height at the origin (ModuleSupport.h's rule).
bool clipRect(const SDL_Rect& r, int width, int height, SDL_Rect& visible) {
    NmeRect inside;
    if (!nme::module::clipToFrame(NmeRect{r.x, r.y, r.w, r.h}, width, height, inside)) return false;
    visible = sdlRect(inside);
    return true;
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
void presentByTexture(Window& w, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, bool whole) {
    const bool fresh = !w.texture || w.textureWidth != width || w.textureHeight != height;
    if (!ensureTexture(w, width, height)) return;
    bool uploaded = true;
    if (fresh || whole) {
        uploaded = SDL_UpdateTexture(w.texture, nullptr, rgba, stride) == 0;
    } else {
        for (const SDL_Rect& r : w.parts)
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

// Black where the frame does not reach: right of it, and below it.
void fillOutsideFrame(SDL_Surface* surface, int frameWidth, int frameHeight) {
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const SDL_Rect right{frameWidth, 0, surface->w - frameWidth, surface->h};
    const SDL_Rect below{0, frameHeight, frameWidth, surface->h - frameHeight};
    if (right.w > 0) SDL_FillRect(surface, &right, black);
    if (below.h > 0) SDL_FillRect(surface, &below, black);
}

// The window's surface may be larger than the frame (the frame follows a
// resize a moment later): what the frame does not cover is black.
void presentBySurface(Window& w, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) {
        notice(std::string("nme: no window surface: ") + SDL_GetError());
        return;
    }
    whole = whole || surface != w.shownSurface;
    const int visibleWidth = std::min<int>(width, surface->w), visibleHeight = std::min<int>(height, surface->h);
    std::vector<SDL_Rect>& rects = w.shownParts;
    rects.clear();
    if (whole) {
        fillOutsideFrame(surface, visibleWidth, visibleHeight);
        if (visibleWidth > 0 && visibleHeight > 0) rects.push_back(SDL_Rect{0, 0, visibleWidth, visibleHeight});
    } else {
        for (const SDL_Rect& r : w.parts)
            if (SDL_Rect inside; clipRect(r, visibleWidth, visibleHeight, inside)) rects.push_back(inside);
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

// `whole`: all of the frame; otherwise the rectangles in w.parts.
void presentParts(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, bool whole) {
    Window& w = theWindow();
    if (w.path == PresentPath::Surface)
        presentBySurface(w, rgba, width, height, stride, whole);
    else if (w.renderer)
        presentByTexture(w, rgba, width, height, stride, whole);
}

bool canPresent(const Window& w, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    return w.window && !w.windowLost && rgba && width > 0 && height > 0 && stride >= width * 4;
}

}  // namespace

// Measured under Xvfb (1024 x 768, a drag of one glyph, a few kB changed
// per frame; CPU per frame with tools/measure_drag.sh): through the texture
// the renderer redraws and swaps the whole window every frame, which a
// software OpenGL (llvmpipe) does on the CPU (12 ms), and SDL's own software
// renderer copies the whole frame twice (texture, then window surface)
// before sending all of it to the X server (1.9 ms). Into the window
// surface only the changed rectangles are converted and sent (0.9 ms, most
// of it the handling of the pointer's events). So the surface path serves
// wherever rendering is software, SDL's or a software OpenGL; a real GPU
// keeps the texture, whose upload of a few rectangles and redraw cost it
// next to nothing.
//
// Making an OpenGL context only to find it software made the first frame
// 2.6 times as slow (tools/measure_startup.sh, Xvfb with llvmpipe: 103 ms
// against 39 ms) and left 68 MB mapped (peak RSS 85 MB against 17 MB), so
// the surface path is taken without a renderer wherever that is known
// beforehand: without HARDWARE (the renderer would be SDL's software one),
// and on an X server without direct rendering. Elsewhere (a GPU's X server,
// Wayland) the renderer is made and asked what it is.
bool startPresenting(Window& w, uint32_t flags) {
    const std::optional<PresentPath> asked = askedPresentPath();
    if (asked == PresentPath::Surface ||
        (!asked && (!(flags & NME_WINDOW_HARDWARE) || x11LacksDirectRendering(w.window)))) {
        useSurfacePath(w);
        return true;
    }
    w.renderer = createRenderer(w.window, flags);
    if (!w.renderer) return false;
    if (!asked && rendersInSoftware(w.renderer)) useSurfacePath(w);
    return true;
}

void stopPresenting(Window& w) {
    destroyTexture(w);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    w.renderer = nullptr;
    w.shownSurface = nullptr;
    w.path = PresentPath::Texture;
}

void destroyTexture(Window& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = nullptr;
    w.textureWidth = w.textureHeight = 0;
}

void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    if (canPresent(theWindow(), rgba, width, height, stride)) presentParts(rgba, width, height, stride, true);
}

// The rectangles are clipped to the frame; those left empty are dropped, and
// with none left nothing is shown.
void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count) {
    Window& w = theWindow();
    if (!canPresent(w, rgba, width, height, stride)) return;
    w.parts.clear();
    for (int32_t i = 0; rects && i < count; ++i)
        if (NmeRect visible; nme::module::clipToFrame(rects[i], width, height, visible))
            w.parts.push_back(sdlRect(visible));
    if (!w.parts.empty()) presentParts(rgba, width, height, stride, false);
}

}  // namespace nme::sdl
