// FrameBench.cpp - what a drag of the demo scene costs per frame.
//
//   BM_DragFrame  one step of a drag of the filled H: the pointer move (its
//                 hit test and the glyph's move) and the render of the damage;
//                 compare with BM_RenderScene, a full render.
//   BM_HitTest    the hit test of one mouse move over the scene.
//
//   build/bench/bench --benchmark_filter='BM_DragFrame|BM_HitTest'
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/raster/Rasterizer.h"

#include "tests/support/DemoStage.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

void BM_DragFrame(benchmark::State& state) {
    nme::Stage& stage = testsupport::openDemoStage();
    nme::Rasterizer raster;
    nme::Frame frame = nme::Lib::lastFrame();
    stage.mouseDown(215, 250);  // on the H's left stem
    int step = 0;
    for (auto _ : state) {
        // Back and forth by a few pixels, as a hand drags.
        const double dx = (step++ % 8 < 4 ? step % 4 : 4 - step % 4) * 3.0;
        stage.mouseMove(215 + dx, 250 + dx / 2);
        benchmark::DoNotOptimize(stage.renderChanges(raster, frame).data());
        benchmark::ClobberMemory();
    }
    stage.mouseUp(215, 250);
    nme::Lib::reset();
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& state) {
    nme::Stage& stage = testsupport::openDemoStage();
    // Over glyph ink, into counters, between the rows and beside the text.
    const std::array<std::array<double, 2>, 8> points = {
        {{215, 250}, {300, 290}, {470, 285}, {620, 260}, {215, 450}, {500, 485}, {400, 370}, {900, 100}}};
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ % points.size()];
        benchmark::DoNotOptimize(stage.objectUnder(p[0], p[1]));
    }
    nme::Lib::reset();
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

}  // namespace
