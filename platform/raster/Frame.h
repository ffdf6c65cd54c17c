// Frame.h - an RGBA8 frame buffer: what the rasterizer draws into, the
// window shows and a snapshot writes.
//
//     nme::Frame frame(1024, 768);
//     frame.clear(0xFFFFFF);   // R, G, B, A bytes, row-major, A always 255
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nme {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    Frame() = default;
    // Throws std::invalid_argument on a negative size, std::length_error on
    // one whose buffer could not exist.
    Frame(int w, int h);
    // A new size, all pixels zero. The buffer keeps its memory for sizes up
    // to it, and is made anew when it would use less than 1 / kShrinkRatio
    // of it, so a window made very large and then small again does not keep
    // the large frame's memory.
    void resize(int w, int h);
    // The same, every pixel the colour rgb (opaque) instead, filled as the
    // buffer is made: no pass of zeros first.
    void resize(int w, int h, uint32_t rgb);
    static constexpr size_t kShrinkRatio = 4;
    // True when rgba holds exactly width * height pixels, neither negative:
    // a frame built by hand may not.
    bool holdsPixels() const;
    void clear(uint32_t rgb);

private:
    void sizeTo(int w, int h, uint8_t byte);  // every byte `byte`
};

}  // namespace nme
