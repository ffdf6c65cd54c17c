// SnapshotBench.cpp - writing the demo's frame as a PNG snapshot.
//
// The frame is the demo's own picture, docs/hello.png (1024 x 768, the
// first frame as NME_SNAPSHOT writes it), read once and written again on
// every iteration to a file in the temporary folder. The peer,
// BM_SnapshotStbDeflate, writes the same rows the same way through
// stb_image_write's own deflate at its fastest level, straight into the file,
// as snapshots were written before they went through zlib.
//
//   build/bench/bench --benchmark_filter=Snapshot
#include "platform/host/Snapshot.h"
#include "tests/support/ReadPng.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

nme::Frame demoFrame() {
    const testsupport::RgbImage image = testsupport::readPng(MORVEL_DEMO_PICTURE);
    nme::Frame frame(image.width, image.height);
    for (size_t i = 0, n = size_t(image.width) * size_t(image.height); i < n; ++i) {
        frame.rgba[i * 4 + 0] = image.rgb[i * 3 + 0];
        frame.rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
        frame.rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
        frame.rgba[i * 4 + 3] = 255;
    }
    return frame;
}

// A file of this process's own: benchmarks of other builds may run at once.
std::string benchPath() {
    const std::string name = "bench-snapshot-" + std::to_string(::getpid()) + ".png";
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_Snapshot(benchmark::State& state) {
    const nme::Frame frame = demoFrame();
    const std::string path = benchPath();
    for (auto _ : state) nme::writePng(frame, path);
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void writeToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

void BM_SnapshotStbDeflate(benchmark::State& state) {
    const nme::Frame frame = demoFrame();
    const std::string path = benchPath();
    std::vector<uint8_t> rgb(frame.rgba.size() / 4 * 3);
    for (auto _ : state) {
        for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &frame.rgba[i * 4], 3);
        stbi_write_force_png_filter = 0;  // None, as ours
        stbi_write_png_compression_level = 5;  // stb's fastest
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out ||
            !stbi_write_png_to_func(&writeToFile, out, frame.width, frame.height, 3, rgb.data(), frame.width * 3))
            state.SkipWithError("cannot write the snapshot");
        if (out) std::fclose(out);
    }
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_SnapshotStbDeflate)->Unit(benchmark::kMillisecond);

}  // namespace
