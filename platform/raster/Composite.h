// Composite.h - blending coverage into an RGBA8 frame: the source colour,
// the blends of one pixel and of a run, coverage from a running sum, the
// row compositor the rasterizer runs over its accumulation buffer, and
// clearRect.
//
//     const nme::Source src(0x336699);
//     const float alpha255 = float(alpha) * 255;
//     nme::compositeRow(line, {cells, begin, end, width, clipX0, clipX1}, src, alpha255);   // per row
//     nme::blendPixel(dst, src, nme::coverage(sum, alpha255));                             // one pixel
//     nme::clearRect(frame, {0, 0, 64, 64}, 0xFFFFFF);
//
// Pixels are blended source-over straight in sRGB bytes, like Cairo, with
// no gamma conversion, in integers: each colour channel becomes
// round((dst (255 - k) + src k) / 255) for a coverage k in 0..255, and the
// alpha byte stays as it is. The row compositor blends four pixels at a
// time with SSE2 where the target has it; the bytes are the same as
// blendPixel's on each pixel.
#pragma once

#include "platform/raster/Frame.h"
#include "platform/raster/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

namespace nme {

// The source colour for blending: the pixel word of the colour at alpha 255,
// and its channels in two pairs, bytes 0 and 2 and bytes 1 and 3, each byte
// in a 16-bit lane of its own, so that one multiply blends two channels.
// Words are read and written with memcpy, so the byte order of the machine
// does not matter: both pairs are blended alike.
struct Source {
    uint32_t word = 0, evenLanes = 0, oddLanes = 0;
    uint32_t alphaMask = 0;  // the alpha byte alone
    explicit Source(uint32_t rgb) {
        const uint8_t bytes[4] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
        const uint8_t alphaOnly[4] = {0, 0, 0, 255};
        std::memcpy(&word, bytes, 4);
        std::memcpy(&alphaMask, alphaOnly, 4);
        evenLanes = word & kLanes;
        oddLanes = (word >> 8) & kLanes;
    }
    static constexpr uint32_t kLanes = 0x00FF00FF;
};

// round(x / 255) in each 16-bit lane, for lanes up to 255 * 255 (exact there:
// the usual (t + (t >> 8)) >> 8 with t = x + 128, which carries no lane over).
inline uint32_t div255Lanes(uint32_t x) {
    x += 0x00800080;
    return ((x + ((x >> 8) & Source::kLanes)) >> 8) & Source::kLanes;
}

// Blends one pixel with coverage k in 0..255 (already times the item's
// alpha): each colour channel becomes round((dst (255 - k) + src k) / 255), in
// integers, without a branch on k, which at the edges of shapes follows no
// pattern. k = 0 leaves the pixel as it is and k = 255 gives the colour.
inline void blendPixel(uint8_t* dst, const Source& src, uint32_t k) {
    uint32_t px;
    std::memcpy(&px, dst, 4);
    const uint32_t keep = 255 - k;
    const uint32_t even = div255Lanes((px & Source::kLanes) * keep + src.evenLanes * k);
    const uint32_t odd = div255Lanes(((px >> 8) & Source::kLanes) * keep + src.oddLanes * k);
    px = ((even | (odd << 8)) & ~src.alphaMask) | (px & src.alphaMask);  // the alpha byte as it was
    std::memcpy(dst, &px, 4);
}

// Blends `count` pixels from `dst` on with the same coverage `k`: a run
// of cells that no edge touched. Nothing to do where the coverage is nil
// (outside the shape, inside an outline); a plain store where it is full.
inline void blendRun(uint8_t* dst, int count, const Source& src, uint32_t k) {
    if (k == 0) return;
    if (k == 255) {
        for (int i = 0; i < count; ++i) {
            uint32_t px;
            std::memcpy(&px, dst + 4 * i, 4);
            px = (px & src.alphaMask) | (src.word & ~src.alphaMask);
            std::memcpy(dst + 4 * i, &px, 4);
        }
        return;
    }
    for (int i = 0; i < count; ++i) blendPixel(dst + 4 * i, src, k);
}

// Coverage in 0..255 from a running sum, times the item's alpha scaled by
// 255: a coverage below 1/510 moves no channel by half a step and counts as
// none, one above 1 - 1/510 as full. A sum that is not a number counts as full.
inline uint32_t coverage(float acc, float alpha255) {
    return uint32_t(std::min(1.0f, std::fabs(acc)) * alpha255 + 0.5f);
}

// One row of an accumulation buffer: each cell holds what the edges added
// there, so that the running sum along the row is each pixel's signed
// coverage. Only cells [begin, end) may be other than zero; `end` may pass
// `width` (an edge at the right border writes a cell past it).
struct CoverageRow {
    float* cells;
    int begin, end;
    int width;  // pixels of the row; the sum past `end` holds to here
    int clipX0, clipX1;  // the pixels written
};

// Blends the row into `line` (its pixel 0 at `line`): each pixel x of
// [clipX0, clipX1) within the width, source-over with coverage(sum of cells
// 0..x, alpha255), as blendPixel does it, and leaves every cell at zero.
void compositeRow(uint8_t* line, const CoverageRow& row, const Source& src, float alpha255);

// A pixel of a row whose coverage is known otherwise than from the sum.
struct CellOverride {
    int x;
    float coverage;  // 0..1
};

// compositeRow, but each pixel of `cells` (in order of x, within the clip)
// takes the coverage given there; the sum runs on through it as before.
// Pixel by pixel: for the few rows where pieces of a path overlap.
void compositeRowOverriding(uint8_t* line, const CoverageRow& row, const Source& src, float alpha255,
                            std::span<const CellOverride> cells);

// Sets every pixel of `r` (clipped to the frame) to `rgb`, opaque.
void clearRect(Frame& frame, const PixelRect& r, uint32_t rgb);

}  // namespace nme
