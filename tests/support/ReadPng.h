// ReadPng.h - a PNG file as RGB 8-bit pixels, for tests, package tests and
// benchmarks that read back what the program wrote. The program itself
// never reads a PNG, so this and stb_image live here, in the library
// `read_png`, which only they link.
//
//     testsupport::RgbImage image = testsupport::readPng("out.png");   // raises rt::Error on failure
//     uint32_t rgb = image.pixel(10, 20);                              // 0xRRGGBB
//
// Any PNG is converted to RGB 8-bit. Paths are UTF-8 (platform/os/Files.h).
// Failures raise "Cannot read PNG PATH: <the reason>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, row-major

    uint32_t pixel(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

RgbImage readPng(const std::string& path);

}  // namespace testsupport
