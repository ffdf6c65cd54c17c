// FuzzScript.cpp - libFuzzer target for replay scripts: the line parser and
// the steps it drives, on the demo's scene on an offscreen stage.
//
//     tools/fuzz.sh          # builds preset fuzz (clang-16, ASan + UBSan) and runs both targets
//
// Every line of an input is parsed as a script line; a line that is no step
// ends the input (as it ends a run), with the parser's rt::Error. Each step
// is performed by the frame loop's own code on one stage that lives across
// inputs, so drags may begin in one input and end in another. Frames are
// counted against a budget per input, and a snapshot is written to one
// scratch file (the first of an input; later ones only render), whatever
// path the line names: the parser's path is checked, not followed.
#include "platform/display/Stage.h"
#include "platform/host/FrameLoop.h"
#include "platform/host/Lib.h"
#include "platform/host/Script.h"
#include "platform/raster/Rasterizer.h"
#include "runtime/Error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/DemoStage.h"

namespace {

constexpr int kFramesPerInput = 64;

struct Replay {
    nme::Stage& stage = testsupport::openDemoStage();
    nme::Rasterizer raster;
    nme::Frame frame = nme::Lib::lastFrame();
    int framesRendered = 0;
    std::string snapshot =
        (std::filesystem::temp_directory_path() / ("fuzz-script-" + std::to_string(::getpid()) + ".png")).string();
    ~Replay() { std::remove(snapshot.c_str()); }
};

Replay& replay() {
    static Replay r;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replay& r = replay();
    nme::Run run(nullptr, Test::kFrameRate, {r.stage, r.raster, r.frame, r.framesRendered});
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int framesLeft = kFramesPerInput;
    bool written = false;
    for (size_t number = 1; !text.empty() && !run.quitting(); ++number) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::optional<nme::ScriptStep> step;
        try {
            step = nme::parseScriptLine(line, "fuzz", number);
        } catch (const rt::Error&) {
            break;
        }
        if (!step) continue;
        if (step->kind == nme::ScriptStep::Frame) {
            step->frames = std::min(step->frames, framesLeft);
            framesLeft -= step->frames;
        }
        if (step->kind == nme::ScriptStep::Snapshot) {
            if (step->path.empty()) __builtin_trap();  // the parser never gives an empty path
            if (written) {
                run.renderIfChanged();
                continue;
            }
            step->path = r.snapshot;
            written = true;
        }
        run.perform(*step);
    }
    return 0;
}
