// render_timing - the demo's whole frame rendered again and again, timed by
// the clock: the work of bench's BM_RenderScene (the demo's 24 glyphs on a
// cleared 1024 x 768 frame) plus the stage's walk of the display list, for
// builds where Google Benchmark does not exist (the web build, under node).
//
//     build/render_timing [FRAMES]        node build-web/render_timing.js [FRAMES]
//
// Prints the median and the fastest microseconds per frame over FRAMES
// frames (default 300), after 20 frames not counted.
#include "app/Scene.h"
#include "app/Test.h"
#include "font/Resource.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/os/Files.h"
#include "platform/raster/Frame.h"
#include "platform/raster/Rasterizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    // The demo's scene on an offscreen stage, as the demo builds it.
    morvel::font::registerResources(morvel::font::embeddedResources());
    nme::os::setEnvironmentVariable("NME_OFFSCREEN", "1");
    nme::os::setEnvironmentVariable("NME_SCRIPT", "");
    nme::os::setEnvironmentVariable("NME_SNAPSHOT", "");
    nme::Lib::create([] { buildDemoScene(*rt::makeRef<nme::Sprite>()); }, Test::kWidth, Test::kHeight, Test::kFrameRate,
                     Test::kBackground, 0);
    const nme::Stage& stage = *nme::Lib::stage();
    nme::Frame frame(Test::kWidth, Test::kHeight);
    nme::Rasterizer raster;
    std::vector<double> micros;
    micros.reserve(frames);
    for (int i = 0; i < 20 + frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        stage.render(raster, frame);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (i >= 20) micros.push_back(took.count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("whole frame of the demo: median %.0f us, fastest %.0f us (%d frames)\n", micros[micros.size() / 2],
                micros.front(), frames);
    return 0;
}
