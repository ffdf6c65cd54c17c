// CompositeTest.cpp - the renderer's SIMD blending against its scalar
// blending: the same bytes for any coverage, colour, alpha and background.
#include "platform/raster/Rasterizer.h"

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

// Sums at the steps where a coverage byte changes, and at its ends.
float edgeSum(std::mt19937& rng) {
    static const float kEdges[] = {
        0.0f,    -0.0f, 1.0f,  -1.0f, 1.0f / 510, 1 - 1.0f / 510, 0.5f,
        1.0001f, -7.5f, 1e30f, kInf,  -kInf,      kNaN,           std::numeric_limits<float>::denorm_min()};
    const float step = std::uniform_int_distribution<int>(0, 255)(rng) / 255.0f;
    const float near = std::nextafter(step, std::uniform_int_distribution<int>(0, 1)(rng) ? 2.0f : -2.0f);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: return kEdges[std::uniform_int_distribution<size_t>(0, std::size(kEdges) - 1)(rng)];
    case 1: return near;
    default: return std::uniform_real_distribution<float>(-1.25f, 1.25f)(rng);
    }
}

TEST(Composite, SimdBlendingGivesTheScalarBytes) {
    std::mt19937 rng(17);
    const double alphas[] = {1.0, 0.5, 1.0 / 255, 0.999, 0.25};
    std::vector<uint8_t> simd, scalar;
    std::vector<float> sums;
    for (int round = 0; round < 4000; ++round) {
        const int count = std::uniform_int_distribution<int>(1, 37)(rng);  // quads and every tail length
        const uint32_t rgb = rng() & 0xFFFFFF;
        const double alpha = round % 2 ? std::uniform_real_distribution<double>(0.0, 1.0)(rng) : alphas[round / 2 % 5];
        sums.resize(size_t(count));
        for (float& s : sums) s = edgeSum(rng);
        scalar.resize(size_t(count) * 4);
        for (uint8_t& b : scalar) b = uint8_t(rng());  // any background, alpha bytes included
        simd = scalar;
        blendCoverageScalar(scalar.data(), sums.data(), count, rgb, alpha);
        blendCoverage(simd.data(), sums.data(), count, rgb, alpha);
        for (size_t i = 0; i < simd.size(); ++i)
            ASSERT_EQ(int(simd[i]), int(scalar[i])) << "round " << round << ", byte " << i << ", sum " << sums[i / 4]
                                                    << ", rgb " << std::hex << rgb << ", alpha " << alpha;
    }
}

// Every coverage byte over every background byte of one channel, through
// both paths: the exhaustive table of the integer blend.
TEST(Composite, EveryCoverageOverEveryBackground) {
    std::array<uint8_t, 256 * 4> simd, scalar;
    std::array<float, 256> sums;
    for (int k = 0; k < 256; ++k) {
        for (int d = 0; d < 256; ++d) {
            const uint8_t px[4] = {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x5A), uint8_t(d)};
            std::copy(px, px + 4, scalar.begin() + 4 * d);
            sums[size_t(d)] = (d % 2 ? -1.0f : 1.0f) * float(k) / 255;
        }
        simd = scalar;
        const uint32_t rgb = uint32_t(k) * 0x010101 ^ 0x00A55A;
        blendCoverageScalar(scalar.data(), sums.data(), 256, rgb, 1.0);
        blendCoverage(simd.data(), sums.data(), 256, rgb, 1.0);
        ASSERT_EQ(simd, scalar) << "coverage " << k;
    }
}

}  // namespace
