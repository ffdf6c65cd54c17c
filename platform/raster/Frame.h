// Frame.h - an RGBA8 frame buffer: what the rasterizer draws into, the
// window shows and a snapshot writes.
//
//     nme::Frame frame(1024, 768);
//     frame.clear(0xFFFFFF);   // R, G, B, A bytes, row-major, A always 255
#pragma once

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
    void resize(int w, int h);
    // True when rgba holds exactly width * height pixels, neither negative:
    // a frame built by hand may not.
    bool holdsPixels() const;
    void clear(uint32_t rgb);
};

}  // namespace nme
