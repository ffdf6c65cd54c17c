// FrameMemoryTest.cpp - the frame and the rasterizer give back the memory a
// much larger size left behind.
#include "platform/raster/Frame.h"
#include "platform/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <utility>

using namespace nme;

namespace {

DrawItem box(double w, double h) {
    return {true,
            0,
            1,
            1,
            {{PathCommand::Move, 0, 0, 0, 0},
             {PathCommand::Line, w, 0, 0, 0},
             {PathCommand::Line, w, h, 0, 0},
             {PathCommand::Line, 0, h, 0, 0}}};
}

TEST(FrameMemory, FollowsTheSizeWhenItShrinksFarBelowIt) {
    Frame frame(4096, 4096);
    Rasterizer raster;
    raster.render(frame, Matrix{}, {box(4096, 4096)});  // a region the whole frame's size
    const size_t peakFrame = frame.rgba.capacity(), peakScratch = raster.scratchBytes();
    EXPECT_GE(peakScratch, size_t(4096) * 4096 * sizeof(float));

    frame.resize(1024, 768);
    frame.clear(0xFFFFFF);
    raster.render(frame, Matrix{}, {box(1024, 768)});
    const size_t small = size_t(1024) * 768 * 4;
    EXPECT_EQ(frame.rgba.size(), small);
    EXPECT_LE(frame.rgba.capacity(), 2 * small) << "peak " << peakFrame;
    EXPECT_LE(raster.scratchBytes(), 2 * (size_t(1026) * 768 * sizeof(float) + 768 * 8 + 4096))
        << "peak " << peakScratch;
    EXPECT_EQ(frame.rgba[0], 0);  // the box covers every pixel, black
    EXPECT_EQ(frame.rgba[small - 2], 0);
}

// Small changes of size keep the buffer, so a window being resized by hand
// does not allocate a frame at every step.
TEST(FrameMemory, KeepsItsBufferForSizesNearIt) {
    Frame frame(1024, 768);
    const uint8_t* buffer = frame.rgba.data();
    frame.resize(1000, 700);
    frame.resize(1024, 768);
    EXPECT_EQ(frame.rgba.data(), buffer);
}

// A frame sized in a colour holds it in every pixel, whether its buffer is
// new, kept from a larger size, or made anew when far smaller; white (one byte
// repeated) and another colour alike.
TEST(FrameMemory, SizedInAColourEveryPixelHasIt) {
    for (const uint32_t rgb : {0xFFFFFFu, 0x336699u}) {
        const uint8_t px[4] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
        Frame frame;
        for (const auto& [w, h] : {std::pair{64, 48}, {60, 40}, {8, 4}, {128, 96}}) {
            frame.clear(0x000000);  // what the last size left behind
            frame.resize(w, h, rgb);
            ASSERT_TRUE(frame.holdsPixels());
            ASSERT_EQ(frame.width, w);
            size_t wrong = 0;
            for (size_t i = 0; i < frame.rgba.size(); ++i) wrong += frame.rgba[i] != px[i % 4];
            EXPECT_EQ(wrong, 0u) << std::hex << rgb << std::dec << " at " << w << " x " << h;
        }
    }
}

}  // namespace
