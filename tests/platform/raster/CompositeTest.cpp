// CompositeTest.cpp - the row compositor the renderer runs (four pixels at a
// time where the target has SIMD, runs of untouched cells at once, pixels
// given a coverage of their own) against the plain per-pixel blend of each
// pixel's running sum: the same bytes for any cells, touched range, clip,
// colour, alpha and background.
#include "platform/raster/Composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace nme;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What compositeRow promises, one pixel after another: the sum of the cells
// up to each pixel, blended by blendPixel where the clip lets it.
// With `given` pixels, compositeRowOverriding's promise: those take their
// own coverage, the sum running on through them.
void referenceRow(uint8_t* line, const std::vector<float>& cells, const CoverageRow& row, const Source& src,
                  float alpha255, const std::vector<CellOverride>& given = {}) {
    float acc = 0;
    auto next = given.begin();
    for (int x = row.begin; x < row.width; ++x) {
        if (x < row.end) acc += cells[size_t(x)];
        const bool own = next != given.end() && next->x == x;
        if (x >= row.clipX0 && x < row.clipX1) blendPixel(line + 4 * x, src, coverage(own ? next->coverage : acc, alpha255));
        next += own;
    }
}

// Cells whose sums land on the steps where a coverage byte changes, at its
// ends, on odd values (NaN, infinities, denormals), or anywhere; and zeros,
// alone and in runs, which the compositor blends a run at a time.
float edgeCell(std::mt19937& rng) {
    static const float kEdges[] = {
        0.0f,    -0.0f, 1.0f,  -1.0f, 1.0f / 510, 1 - 1.0f / 510, 0.5f,
        1.0001f, -7.5f, 1e30f, kInf,  -kInf,      kNaN,           std::numeric_limits<float>::denorm_min()};
    const float step = std::uniform_int_distribution<int>(0, 255)(rng) / 255.0f;
    const float near = std::nextafter(step, std::uniform_int_distribution<int>(0, 1)(rng) ? 2.0f : -2.0f);
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
    case 0: return kEdges[std::uniform_int_distribution<size_t>(0, std::size(kEdges) - 1)(rng)];
    case 1: return near;
    case 2: return 0.0f;
    default: return std::uniform_real_distribution<float>(-1.25f, 1.25f)(rng);
    }
}

TEST(Composite, RowsComeOutAsThePerPixelBlendOfTheirRunningSums) {
    std::mt19937 rng(17);
    const float alphas[] = {255.0f, 127.5f, 1.0f, 254.745f, 63.75f};
    std::vector<uint8_t> composited, expected;
    std::vector<float> cells, sums;
    for (int round = 0; round < 6000; ++round) {
        const int width = std::uniform_int_distribution<int>(1, 41)(rng);  // quads and every tail length
        CoverageRow row{};
        row.begin = std::uniform_int_distribution<int>(0, width)(rng);
        row.end = std::uniform_int_distribution<int>(row.begin, width + 2)(rng);  // past the width: the spare cells
        row.width = width;
        // Clips inside the row, across either end, or missing it.
        row.clipX0 = std::uniform_int_distribution<int>(-2, width + 1)(rng);
        row.clipX1 = std::uniform_int_distribution<int>(row.clipX0, width + 3)(rng);
        if (round % 4 == 0) row.clipX0 = 0, row.clipX1 = width;
        cells.assign(size_t(width) + 2, 0.0f);
        const int zeroRun = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int x = row.begin; x < row.end; ++x) {
            const bool inRun = x >= row.begin + 1 && x < row.begin + 1 + zeroRun;
            cells[size_t(x)] = inRun ? 0.0f : edgeCell(rng);
        }
        const Source src(rng() & 0xFFFFFF);
        const float alpha255 =
            round % 2 ? std::uniform_real_distribution<float>(0.0f, 255.0f)(rng) : alphas[round / 2 % 5];
        expected.resize(size_t(width) * 4);
        for (uint8_t& b : expected) b = uint8_t(rng());  // any background, alpha bytes included
        // Every other round, some touched pixels in the clip take a coverage
        // of their own (now and then every one of them).
        std::vector<CellOverride> given;
        const int firstGiven = std::max(row.begin, row.clipX0), endGiven = std::min({row.end, width, row.clipX1});
        if (round % 2 && firstGiven < endGiven)
            for (int x = firstGiven; x < endGiven; ++x)
                if (std::uniform_int_distribution<int>(0, round % 3 ? 3 : 0)(rng) == 0)
                    given.push_back({x, std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)});
        composited = expected;
        referenceRow(expected.data(), cells, row, src, alpha255, given);
        row.cells = cells.data();
        if (given.empty())
            compositeRow(composited.data(), row, src, alpha255);
        else
            compositeRowOverriding(composited.data(), row, src, alpha255, given);
        for (size_t i = 0; i < composited.size(); ++i)
            ASSERT_EQ(int(composited[i]), int(expected[i]))
                << "round " << round << ", pixel " << i / 4 << " of " << width << ", cells [" << row.begin << ", "
                << row.end << "), clip [" << row.clipX0 << ", " << row.clipX1 << "), alpha " << alpha255;
        ASSERT_TRUE(std::all_of(cells.begin(), cells.end(), [](float c) { return c == 0.0f; }))
            << "round " << round << ": a cell was left for the next item";
    }
}

// Every coverage byte over every background byte of one channel, blended
// by the compositor with sums that alternate between +k/255 and -k/255: the
// exhaustive table of the integer blend, through the loop the renderer runs.
TEST(Composite, EveryCoverageOverEveryBackground) {
    std::array<uint8_t, 256 * 4> composited, expected;
    std::vector<float> cells(256 + 2);
    for (int k = 0; k < 256; ++k) {
        const float s = float(k) / 255;
        for (int d = 0; d < 256; ++d) {
            const uint8_t px[4] = {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x5A), uint8_t(d)};
            std::copy(px, px + 4, composited.begin() + 4 * d);
            cells[size_t(d)] = d == 0 ? s : (d % 2 ? -2 * s : 2 * s);  // the sums: s, -s, s, -s, ...
        }
        const Source src(uint32_t(k) * 0x010101 ^ 0x00A55A);
        expected = composited;
        for (int d = 0; d < 256; ++d) blendPixel(&expected[size_t(4 * d)], src, uint32_t(k));
        compositeRow(composited.data(), {cells.data(), 0, 256, 256, 0, 256}, src, 255.0f);
        ASSERT_EQ(composited, expected) << "coverage " << k;
    }
}

}  // namespace
