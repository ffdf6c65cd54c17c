// FirstPresent.cpp - libfirst_present.so, preloaded by
// tools/measure_startup.sh into the program it measures: at the program's
// first present through SDL (SDL_UpdateWindowSurface,
// SDL_UpdateWindowSurfaceRects or SDL_RenderPresent, whichever comes first)
// it lets the present finish, writes "REALTIME_NS PEAK_RSS_KB" to the file
// named by FIRST_PRESENT_OUT and ends the process at once.
//
//     FIRST_PRESENT_OUT=out.txt LD_PRELOAD=build/bench/libfirst_present.so build/demo
//
// It declares the three functions itself: the pointers are passed through
// untouched, so it needs none of SDL's headers and links nothing of it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Rect;

namespace {

// VmHWM of /proc/self/status, in kB; 0 when it cannot be read.
long peakRssKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb;
}

void noteAndExit() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long rss = peakRssKb();
    if (const char* path = std::getenv("FIRST_PRESENT_OUT")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, rss);
            std::fclose(out);
        }
    }
    _exit(0);
}

// SDL's own function. The demo loads SDL with its window module, into the
// module's local scope, where RTLD_NEXT does not look: SDL is asked by name.
template <typename Fn>
Fn next(const char* name) {
    static void* const sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    void* fn = sdl ? dlsym(sdl, name) : nullptr;
    if (!fn) fn = dlsym(RTLD_NEXT, name);
    if (!fn) std::abort();
    return reinterpret_cast<Fn>(fn);
}

}  // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto real = next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    noteAndExit();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto real = next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = real(window, rects, count);
    noteAndExit();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto real = next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    noteAndExit();
}

}  // extern "C"
