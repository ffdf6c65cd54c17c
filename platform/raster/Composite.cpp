// Composite.cpp - see Composite.h for the blend.
#include "platform/raster/Composite.h"

#include <cfloat>

// Four pixels at a time with SSE2 where the target has it (and keeps float
// arithmetic in single precision, so the coverages are the scalar code's);
// the bytes are the same either way.
#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
#define NME_COMPOSITE_SSE2 1
#include <emmintrin.h>
#else
#define NME_COMPOSITE_SSE2 0
#endif

namespace nme {

namespace {

// The first cell from `from` on (up to `end`) that an edge touched: four
// cells are checked at a time by their bits, so that the wide empty
// stretches inside and around a glyph cost little.
inline int endOfUntouched(const float* c, int from, int end) {
    int i = from;
    for (; i + 4 <= end; i += 4) {
        uint32_t bits[4];
        std::memcpy(bits, c + i, sizeof bits);
        if (bits[0] | bits[1] | bits[2] | bits[3]) {  // the first of the four that is set, without branches
            const int z0 = bits[0] == 0, z1 = z0 & (bits[1] == 0), z2 = z1 & (bits[2] == 0);
            return i + z0 + z1 + z2;
        }
    }
    while (i < end && c[i] == 0.0f) ++i;
    return i;
}

#if NME_COMPOSITE_SSE2
// The source colour in the 16-bit lanes of two pixels, and the alpha byte of
// four pixels, for blendQuad.
struct QuadSource {
    __m128i lanes, alphaMask;
    explicit QuadSource(const Source& s)
        : lanes(_mm_unpacklo_epi8(_mm_set1_epi32(int(s.word)), _mm_setzero_si128())),
          alphaMask(_mm_set1_epi32(int(s.alphaMask))) {}
};

// round(x / 255) in each 16-bit lane, as div255Lanes: x + 128 stays below
// 65536 for x up to 255 * 255, so nothing wraps.
inline __m128i div255Epu16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// blendPixel for four pixels at once, with the coverages of four running
// sums: the same float steps for the coverage (min before the multiply, so
// that a NaN gives 1 as std::min does) and the same integer arithmetic per
// channel, so every byte comes out as the scalar code's.
inline void blendQuad(uint8_t* dst, const QuadSource& src, __m128 sums, float alpha255) {
    const __m128 absSums = _mm_andnot_ps(_mm_set1_ps(-0.0f), sums);
    const __m128 cover =
        _mm_add_ps(_mm_mul_ps(_mm_min_ps(absSums, _mm_set1_ps(1.0f)), _mm_set1_ps(alpha255)), _mm_set1_ps(0.5f));
    const __m128i k32 = _mm_cvttps_epi32(cover);  // 0..255, where truncation is uint32_t()'s
    const __m128i k16 = _mm_packs_epi32(k32, k32);  // k0 k1 k2 k3 k0 k1 k2 k3
    const __m128i kPairs = _mm_unpacklo_epi16(k16, k16);  // k0 k0 k1 k1 k2 k2 k3 k3
    const __m128i kLo = _mm_unpacklo_epi32(kPairs, kPairs), kHi = _mm_unpackhi_epi32(kPairs, kPairs);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i zero = _mm_setzero_si128();
    auto blendTwo = [&](__m128i channels, __m128i k) {
        return div255Epu16(
            _mm_add_epi16(_mm_mullo_epi16(channels, _mm_sub_epi16(full, k)), _mm_mullo_epi16(src.lanes, k)));
    };
    const __m128i lo = blendTwo(_mm_unpacklo_epi8(px, zero), kLo), hi = blendTwo(_mm_unpackhi_epi8(px, zero), kHi);
    const __m128i blended = _mm_packus_epi16(lo, hi);
    const __m128i out = _mm_or_si128(_mm_andnot_si128(src.alphaMask, blended), _mm_and_si128(px, src.alphaMask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
}
#endif

}  // namespace

void compositeRow(uint8_t* line, const CoverageRow& row, const Source& src, float a) {
#if NME_COMPOSITE_SSE2
    const QuadSource quad(src);
#endif
    float* c = row.cells;
    const int end = std::min(row.end, row.width), visibleEnd = std::min(end, row.clipX1);
    float acc = 0;
    int x = row.begin;
    // Every cell read is left at zero for the next item.
    for (; x < std::min(end, row.clipX0); ++x) {  // left of the clip: only the sum
        acc += c[x];
        c[x] = 0;
    }
    while (x < visibleEnd) {
#if NME_COMPOSITE_SSE2
        if (x + 4 <= visibleEnd) {  // four sums, added one after another as below, blended at once
            float sums[4];
            for (int i = 0; i < 4; ++i) {
                acc += c[x + i];
                sums[i] = acc;
                c[x + i] = 0;
            }
            blendQuad(line + 4 * x, quad, _mm_loadu_ps(sums), a);
            x += 4;
        } else
#endif
        {
            acc += c[x];
            c[x] = 0;
            blendPixel(line + 4 * x, src, coverage(acc, a));
            ++x;
        }
        // Adding zeros keeps the sum, so a run of untouched cells shares one coverage.
        if (x < visibleEnd && c[x] == 0.0f) {
            const int run = endOfUntouched(c, x + 1, visibleEnd);
            blendRun(line + 4 * x, run - x, src, coverage(acc, a));
            x = run;
        }
    }
    for (int i = x; i < row.end; ++i)  // right of the clip, and the spare cell
        c[i] = 0;
    // Past the last touched cell the sum stays as it is: back at zero,
    // unless the shape runs on past the region's right side.
    if (x == end) {
        x = std::max(x, row.clipX0);
        blendRun(line + 4 * x, std::min(row.width, row.clipX1) - x, src, coverage(acc, a));
    }
}

void compositeRowOverriding(uint8_t* line, const CoverageRow& row, const Source& src, float a,
                            std::span<const CellOverride> cells) {
    // The row as usual, then each given pixel again from what it was: the
    // few pixels' old values are kept aside, so the row keeps its fast path.
    constexpr size_t kKept = 64;
    if (cells.size() <= kKept) {
        uint8_t kept[kKept][4];
        for (size_t i = 0; i < cells.size(); ++i) std::memcpy(kept[i], line + 4 * cells[i].x, 4);
        compositeRow(line, row, src, a);
        for (size_t i = 0; i < cells.size(); ++i) {
            uint8_t* px = line + 4 * cells[i].x;
            std::memcpy(px, kept[i], 4);
            blendPixel(px, src, coverage(cells[i].coverage, a));
        }
        return;
    }
    float* c = row.cells;
    const int end = std::min(row.end, row.width), visibleEnd = std::min(end, row.clipX1);
    const CellOverride* next = cells.data();
    const CellOverride* const last = next + cells.size();
    float acc = 0;
    for (int x = row.begin; x < end; ++x) {
        acc += c[x];
        if (x < row.clipX0 || x >= visibleEnd) continue;
        const bool given = next != last && next->x == x;
        blendPixel(line + 4 * x, src, coverage(given ? next->coverage : acc, a));
        next += given;
    }
    std::fill(c + row.begin, c + row.end, 0.0f);
    const int from = std::max(end, row.clipX0), to = std::min(row.width, row.clipX1);
    if (from < to && visibleEnd == end) blendRun(line + 4 * from, to - from, src, coverage(acc, a));
}

void clearRect(Frame& frame, const PixelRect& r, uint32_t rgb) {
    const PixelRect c = r.intersection({0, 0, frame.width, frame.height});
    if (c.empty() || !frame.holdsPixels()) return;
    const uint8_t px[4] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
    const size_t rowBytes = size_t(c.x1 - c.x0) * 4;
    uint8_t* first = &frame.rgba[(size_t(c.y0) * size_t(frame.width) + size_t(c.x0)) * 4];
    for (size_t i = 0; i < rowBytes; i += 4) std::memcpy(first + i, px, 4);
    for (int y = c.y0 + 1; y < c.y1; ++y)
        std::memcpy(&frame.rgba[(size_t(y) * size_t(frame.width) + size_t(c.x0)) * 4], first, rowBytes);
}

}  // namespace nme
