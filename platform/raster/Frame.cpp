// Frame.cpp - the RGBA8 frame buffer.
#include "platform/raster/Frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nme {

Frame::Frame(int w, int h) { resize(w, h); }

void Frame::resize(int w, int h) { sizeTo(w, h, 0); }

void Frame::resize(int w, int h, uint32_t rgb) {
    // White, the usual background, is one byte repeated: the buffer is made
    // with it. Another colour is filled in once the buffer is made.
    const bool white = (rgb & 0xFFFFFF) == 0xFFFFFF;
    sizeTo(w, h, white ? 255 : 0);
    if (!white) clear(rgb);
}

void Frame::sizeTo(int w, int h, uint8_t byte) {
    if (w < 0 || h < 0) throw std::invalid_argument("Frame size must not be negative");
    // Computed in 64 bits: in a 32-bit size_t w * h * 4 could wrap to a
    // small buffer for a huge frame.
    if (uint64_t(w) * uint64_t(h) * 4 > rgba.max_size()) throw std::length_error("Frame size too large");
    width = w;
    height = h;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (bytes < rgba.capacity() / kShrinkRatio) {
        // Well below what a larger size left behind: give that memory back,
        // as assign() never would.
        std::vector<uint8_t> fitted(bytes, byte);
        rgba.swap(fitted);
        return;
    }
    rgba.assign(bytes, byte);
}

bool Frame::holdsPixels() const {
    // In 64 bits, so that a 32-bit size_t cannot wrap to match a small buffer.
    return width >= 0 && height >= 0 && uint64_t(rgba.size()) == uint64_t(width) * uint64_t(height) * 4;
}

void Frame::clear(uint32_t rgb) {
    if (rgba.size() < 4) return;
    const uint8_t px[4] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
    if (px[0] == 255 && px[1] == 255 && px[2] == 255) {  // white, the usual case
        std::memset(rgba.data(), 255, rgba.size());
        return;
    }
    std::memcpy(rgba.data(), px, 4);
    // Double the filled prefix until the buffer is full: a few large copies.
    for (size_t filled = 4; filled < rgba.size(); filled *= 2)
        std::memcpy(rgba.data() + filled, rgba.data(), std::min(filled, rgba.size() - filled));
}

}  // namespace nme
