// Snapshot.h - the stage's frame as a PNG file (RGB, 8 bits per channel).
//
//     nme::writePng(frame, "out.png");            // raises rt::Error on failure
//     nme::RgbImage image = nme::readPng("out.png");
//     uint32_t rgb = image.pixel(10, 20);          // 0xRRGGBB
//
// Writing drops the frame's alpha (it is always opaque). Reading converts
// whatever PNG it finds to RGB 8-bit, so tests can read back any snapshot.
// Both go through stb_image_write (deflating with zlib) and stb_image.
// Paths are UTF-8. A write to a regular file or a new name goes to a new
// file beside it and is renamed over it only when all of it is written: a
// write that fails leaves whatever file was there as it was, and no part of
// the new one. Through a symbolic link the file it names is replaced (the
// link stays). Anything else there (a FIFO, a device such as /dev/null or
// NUL) is written directly, as a stream. Failures raise
//     "Cannot write PNG PATH: <the reason>"
//     "Cannot read PNG PATH: <the reason>"
#pragma once

#include "platform/raster/Frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nme {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, row-major

    uint32_t pixel(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

void writePng(const Frame& frame, const std::string& path);
RgbImage readPng(const std::string& path);

}  // namespace nme
