// SdlWindow.h - the SDL module's one window: what its files (SdlModule.cpp,
// SdlPresent.cpp, SdlEvents.cpp, SdlX11.cpp) share of it, and notices.
//
//     nme::sdl::Window& w = nme::sdl::theWindow();
//     if (!w.window) return;
//     nme::sdl::notice("nme: could not show the frame: ...");
#pragma once

#include "platform/module/NativeModule.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace nme::sdl {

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
    // The rectangles of the frame being presented, kept between frames so
    // that a frame allocates nothing.
    std::vector<SDL_Rect> parts;
    std::vector<SDL_Rect> shownParts;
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
    // Frame (and window) pixels per stage unit, as pixelRatio last answered.
    double pixelRatio = 1;
    bool ratioAsked = false;  // pixelRatio has answered since open
};

Window& theWindow();

// A notice for standard error, through the executable's nme_runtime_api
// when it exports one.
void notice(const std::string& text);

}  // namespace nme::sdl
