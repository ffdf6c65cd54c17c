// ModuleSupport.h - what the window modules (sdl2/ on SDL2, win32/ on Win32,
// web/ on a page's canvas) do alike: error texts into the caller's buffer, the checks before opening,
// the desktop's driveLoop (the program loops),
// the rectangles of a frame to show, and notices through the executable's
// runtime table.
//
//     static const NmeRuntimeApi* runtime = nme::module::usableRuntime(lookedUpFn);
//     nme::module::sendNotice(runtime, "nme: ...");
//     if (NmeRect part; nme::module::clipToFrame(rects[i], width, height, part)) show(part);
#pragma once

#include "platform/module/NativeModule.h"
#include "runtime/NativeExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace nme::module {

// `text` into error[errorSize], cut to fit and always terminated.
inline void writeError(char* error, size_t errorSize, const std::string& text) {
    if (!error || errorSize == 0) return;
    size_t n = text.size() < errorSize - 1 ? text.size() : errorSize - 1;
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// driveLoop for a module whose waitEvent blocks: the platform loops itself.
inline int loopDrivenByTheProgram(int32_t (*)(void*), void*, int32_t) { return 0; }

// The checks both modules make before opening: one window at a time, and a
// positive size. True, with the message in `error`, when it may not open.
inline bool openRefused(bool alreadyOpen, int32_t width, int32_t height, char* error, size_t errorSize) {
    if (alreadyOpen) {
        writeError(error, errorSize, "Could not open window: a window is already open");
        return true;
    }
    if (width <= 0 || height <= 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Could not open window: invalid size %d x %d", int(width), int(height));
        writeError(error, errorSize, text);
        return true;
    }
    return false;
}

// `r` clipped to a frame of width x height at the origin, into `visible`;
// false when nothing of it is left (outside, or empty or negative in size).
inline bool clipToFrame(const NmeRect& r, int32_t width, int32_t height, NmeRect& visible) {
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, height);
    if (x0 >= x1 || y0 >= y1) return false;
    visible = NmeRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// The runtime table that `fn` (the executable's nme_runtime_api, if it
// exports one) gives, when it can take notices; otherwise null.
inline const NmeRuntimeApi* usableRuntime(NmeRuntimeApiFn fn) {
    const NmeRuntimeApi* api = fn ? fn() : nullptr;
    return api && api->version >= NME_RUNTIME_API_VERSION && api->notice ? api : nullptr;
}

// A notice through `runtime`, or on stderr without one.
inline void sendNotice(const NmeRuntimeApi* runtime, const std::string& text) {
    if (runtime) {
        runtime->notice(text.c_str());
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

}  // namespace nme::module
