// Lib.cpp - create, the run settings, the stage and the nme.Lib class.
#include "platform/host/Lib.h"

#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/FrameLoop.h"
#include "platform/host/ModuleLoader.h"
#include "platform/host/Script.h"
#include "platform/host/Snapshot.h"
#include "platform/os/Files.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "runtime/Members.h"
#include "runtime/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace nme {

namespace {

struct RunSettings {
    bool offscreen = false;
    std::string snapshot, script;
    double pixelRatio = 0;  // 0: not set
};

// NME_PIXEL_RATIO's text as a positive finite number, or an error naming it.
double pixelRatioSetting(const std::string& text) {
    double ratio = 0;
    const auto [end, ec] = rt::parseDouble(text.data(), text.data() + text.size(), ratio);
    if (ec != std::errc() || end != text.data() + text.size() || !(ratio > 0) || !std::isfinite(ratio))
        throw rt::Error("NME_PIXEL_RATIO \"" + text + "\": not a positive number");
    return ratio;
}

RunSettings settingsFromEnvironment() {
    RunSettings s;
    const std::string offscreen = os::environmentVariable("NME_OFFSCREEN");
    s.offscreen = !offscreen.empty() && offscreen != "0";
    s.snapshot = os::environmentVariable("NME_SNAPSHOT");
    s.script = os::environmentVariable("NME_SCRIPT");
    if (const std::string ratio = os::environmentVariable("NME_PIXEL_RATIO"); !ratio.empty())
        s.pixelRatio = pixelRatioSetting(ratio);
    return s;
}

// A ratio asked for must give a frame a window could show.
void checkFrameSize(double ratio, int width, int height) {
    const int frameWidth = Stage::framePixels(width, ratio), frameHeight = Stage::framePixels(height, ratio);
    if (frameWidth > kMaxWindowSide || frameHeight > kMaxWindowSide)
        throw rt::Error("NME_PIXEL_RATIO " + rt::Value(ratio).toString() + ": a frame of " +
                        std::to_string(frameWidth) + " x " + std::to_string(frameHeight) + " pixels, more than " +
                        std::to_string(kMaxWindowSide) + " on a side");
}

// A run that goes on after create returned, its window driving the loop.
struct DrivenRun {
    Session session;
    std::optional<Run> run;
};

struct LibState {
    rt::Ref<Stage> stage;
    rt::Ref<MovieClip> current;
    bool running = false;
    Rasterizer raster;
    Frame frame;
    int framesRendered = 0;
    const NmeModuleApi* moduleOverride = nullptr;
    std::unique_ptr<DrivenRun> driven;
};

// Never destroyed: objects on the stage may outlive the runtime's own
// statics at exit, so they are not released then. It stays reachable, so
// leak checkers do not count it.
LibState& state() {
    static LibState& s = *new LibState;
    return s;
}

std::string windowTitle(const rt::Value& title) {
    std::string text = title.isNull() ? std::string() : title.toString();
    return text.empty() ? "NME" : text;
}

// Lib's flags go to the module unchanged, so each must be the module's own.
static_assert(Lib::kFullscreen == NME_WINDOW_FULLSCREEN && Lib::kBorderless == NME_WINDOW_BORDERLESS &&
              Lib::kResizable == NME_WINDOW_RESIZABLE && Lib::kHardware == NME_WINDOW_HARDWARE &&
              Lib::kVsync == NME_WINDOW_VSYNC);

const NmeModuleApi* openWindow(const std::string& title, int width, int height, int flags) {
    const NmeModuleApi* window = state().moduleOverride ? state().moduleOverride : nativeModule();
    if (!window) throw rt::Error("Native module nme is not loaded");
    // Zeroed so that a module failing without a message leaves error[0] at 0, which selects the
    // fallback text below.
    char error[512] = {};
    if (window->open(title.c_str(), width, height, static_cast<uint32_t>(flags), error, sizeof error) != 0) {
        // Ends the string even if the module filled all 512 bytes without a terminator.
        error[sizeof error - 1] = 0;
        throw rt::Error(error[0] ? error : "Could not open the window");
    }
    return window;
}

// The driving window's step (NativeModule.h, driveLoop). An error goes to
// the process entry's catch-all, as one from create would, and like a quit
// it ends the run and closes the window.
int32_t stepDrivenRun(void*) {
    LibState& st = state();
    if (!st.driven) return -1;
    Run& run = *st.driven->run;
    int32_t wait = -1;
    const int status = rt::runCallback([&] { wait = run.step(); });
    if (status == rt::kExitSuccess && !run.quitting()) return wait;
    st.driven.reset();
    return -1;
}

}  // namespace

void Lib::create(const std::function<void()>& onLoaded, int width, int height, double frameRate, uint32_t color,
                 int flags, const rt::Value& title, const rt::Value&) {
    LibState& st = state();
    if (st.running) throw rt::Error("Lib.create: the application is already running");
    if (width <= 0 || height <= 0 || width > kMaxWindowSide || height > kMaxWindowSide)
        throw rt::Error("Lib.create: bad window size " + std::to_string(width) + "x" + std::to_string(height));
    if (!(frameRate > 0) || !std::isfinite(frameRate)) throw rt::Error("Lib.create: the frame rate must be positive");
    reset();

    const RunSettings settings = settingsFromEnvironment();
    if (settings.pixelRatio > 0) checkFrameSize(settings.pixelRatio, width, height);
    std::optional<ScriptReader> script;  // opened first: a script that cannot be read runs nothing
    if (!settings.script.empty()) script.emplace(settings.script);

    // The window and the run, kept beyond create when the window drives the loop.
    auto live = std::unique_ptr<DrivenRun>(new DrivenRun{
        {settings.offscreen ? nullptr : openWindow(windowTitle(title), width, height, flags), st.running}, {}});
    const NmeModuleApi* window = live->session.window;
    st.running = true;
    st.stage = rt::makeRef<Stage>(width, height, frameRate, color);

    Run& run = live->run.emplace(window, frameRate, RunTarget{*st.stage, st.raster, st.frame, st.framesRendered},
                                 settings.pixelRatio);
    if (onLoaded) onLoaded();
    if (script) {
        run.replay(*script);
    } else if (!settings.snapshot.empty()) {
        run.renderIfChanged();
        writePng(st.frame, settings.snapshot);
    } else if (!window) {
        run.renderIfChanged();
    } else if (window->driveLoop(&stepDrivenRun, nullptr, 0)) {
        st.driven = std::move(live);  // the first step comes once create has returned
    } else {
        run.loop();
    }
}

MovieClip* Lib::current() {
    LibState& st = state();
    if (!st.stage) throw rt::Error("Error : stage can't be accessed until init is called");
    // The clip is kept in the state, so later calls return the same one without adding it to the
    // stage again. The returned pointer is not an owning one; reset drops the state's reference.
    if (!st.current) {
        st.current = rt::makeRef<MovieClip>();
        st.stage->addChild(st.current);
    }
    return st.current.get();
}

Stage* Lib::stage() { return state().stage.get(); }

bool Lib::isRunning() { return state().running; }

// Leaves the module override and the rasterizer alone, so a module set once through useModule
// serves several runs.
void Lib::reset() {
    LibState& st = state();
    if (st.running) throw rt::Error("Lib.reset: the application is running");
    st.current = nullptr;
    st.stage = nullptr;
    st.frame = Frame();
    st.framesRendered = 0;
}

// Only the pointer is kept, so the table must outlive its use. It is read when a window is opened;
// a run already under way keeps the one it has.
void Lib::useModule(const NmeModuleApi* module) { state().moduleOverride = module; }

// Refers to the live frame, not a copy: the next create or reset changes what the caller sees.
const Frame& Lib::lastFrame() { return state().frame; }

int Lib::framesRendered() { return state().framesRendered; }

namespace {

constexpr rt::Static kStatics[] = {
    rt::constant("FULLSCREEN", Lib::kFullscreen), rt::constant("BORDERLESS", Lib::kBorderless),
    rt::constant("RESIZABLE", Lib::kResizable),   rt::constant("HARDWARE", Lib::kHardware),
    rt::constant("VSYNC", Lib::kVsync),           rt::function<&Lib::create>("create"),
    rt::function<&Lib::current>("getCurrent"),    rt::function<&Lib::stage>("getStage"),
};

}  // namespace

rt::ClassInfo& Lib::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "nme.Lib", .staticInit = [] { loadNativeModule(); }}, kStatics);
    return c;
}

}  // namespace nme
