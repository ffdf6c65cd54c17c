// SnapshotBench.cpp - writing the demo's frame as a PNG snapshot.
//
// The frame is the demo's own picture, docs/hello.png (1024 x 768, the
// first frame as NME_SNAPSHOT writes it), read once and written again on
// every iteration to a file in the temporary folder.
//
//   build/bench/bench --benchmark_filter=Snapshot
#include "platform/host/Snapshot.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

nme::Frame demoFrame() {
    const nme::RgbImage image = nme::readPng(MORVEL_DEMO_PICTURE);
    nme::Frame frame(image.width, image.height);
    for (size_t i = 0, n = size_t(image.width) * size_t(image.height); i < n; ++i) {
        frame.rgba[i * 4 + 0] = image.rgb[i * 3 + 0];
        frame.rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
        frame.rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
        frame.rgba[i * 4 + 3] = 255;
    }
    return frame;
}

void BM_Snapshot(benchmark::State& state) {
    const nme::Frame frame = demoFrame();
    const std::string path = (std::filesystem::temp_directory_path() / "bench-snapshot.png").string();
    for (auto _ : state) nme::writePng(frame, path);
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

}  // namespace
