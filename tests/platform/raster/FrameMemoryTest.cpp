// FrameMemoryTest.cpp - the frame and the rasterizer give back the memory a
// much larger size left behind.
#include "platform/raster/Frame.h"
#include "platform/raster/Rasterizer.h"

#include <gtest/gtest.h>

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

}  // namespace
