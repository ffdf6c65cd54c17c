// Rasterizer.cpp - see Rasterizer.h for the method.
#include "platform/raster/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if NME_COMPOSITE_SSE2
#include <emmintrin.h>
#endif

namespace nme {

namespace {

Point clampPoint(Point p) {
    return {std::clamp(p.x, -kCoordLimit, kCoordLimit), std::clamp(p.y, -kCoordLimit, kCoordLimit)};
}

// ceil for values known to be >= 0 and small, without a libm call and
// without a branch (whether an edge ends on a cell boundary follows no
// pattern).
int ceilNonNegative(double v) {
    int i = int(v);
    return i + int(i < v);
}

// Owners of cells: a run number shifted up by two bits for the neighbour
// run that crossed the cell too (kAlone, kBefore: the number below, kAfter:
// the number above, kRound: the run it meets round a loop). The item's first
// number is no run's: it marks its overlap cells.
constexpr uint32_t kAlone = 0, kBefore = 1, kAfter = 2, kRound = 3;
constexpr uint32_t kMaxRun = 1u << 28;

}  // namespace

// Flattening and setup --------------------------------------------------------

void Rasterizer::flatten(const Matrix& m, const DrawItem& item, double tolerance) {
    points_.clear();
    subpaths_.clear();
    // Collects device points per subpath; a subpath with any non-finite
    // point is dropped whole, since no sensible shape can be drawn from it.
    struct Sink {
        std::vector<Point>& pts;
        std::vector<Subpath>& subs;
        size_t first = 0;
        bool bad = false;

        void finish() {
            if (!bad && pts.size() - first >= 2)
                subs.push_back({first, pts.size() - first});
            else
                pts.resize(first);
        }
        void moveTo(Point p) {
            finish();
            first = pts.size();
            bad = false;
            lineTo(p);
        }
        void lineTo(Point p) {
            if (std::isfinite(p.x) && std::isfinite(p.y))
                pts.push_back(clampPoint(p));
            else
                bad = true;
        }
    } sink{points_, subpaths_};
    auto toDevice = [&m](Point p) { return Point{m.mapX(p.x, p.y), m.mapY(p.x, p.y)}; };
    flattenPath(item.path, toDevice, tolerance, sink);
    sink.finish();
}

// The region is the item's box on the frame, whatever the clip, so that
// every edge is set up the same way with and without one.
bool Rasterizer::beginRegion(const Frame& frame, const PixelRect& clip, double minX, double minY, double maxX,
                             double maxY) {
    double x0 = std::max(0.0, std::floor(minX)), x1 = std::min(double(frame.width), std::ceil(maxX));
    double y0 = std::max(0.0, std::floor(minY)), y1 = std::min(double(frame.height), std::ceil(maxY));
    if (!(x0 < x1 && y0 < y1)) return false;
    originX_ = int(x0);
    originY_ = int(y0);
    width_ = int(x1) - originX_;
    height_ = int(y1) - originY_;
    box_ = {x0, y0, double(width_), double(height_)};
    clip_ = PixelRect{clip.x0 - originX_, clip.y0 - originY_, clip.x1 - originX_, clip.y1 - originY_}.intersection(
        {0, 0, width_, height_});
    if (clip_.empty()) return false;
    // Two spare columns: an edge at the right border writes one cell past it.
    stride_ = width_ + 2;
    size_t need = size_t(stride_) * size_t(height_);
    // No region is larger than the frame, so scratch far beyond a frame's
    // worth is what a larger frame left: given back, then grown as items need.
    const size_t frameCells = (size_t(frame.width) + 2) * size_t(frame.height);
    if (cells_.size() > Frame::kShrinkRatio * frameCells) {
        std::vector<float>(need, 0.0f).swap(cells_);
        std::vector<uint32_t>(need, 0).swap(owners_);
    }
    if (touched_.capacity() > Frame::kShrinkRatio * size_t(frame.height)) std::vector<RowRange>().swap(touched_);
    if (cells_.size() < need) cells_.resize(need, 0.0f);  // composite() leaves every cell at zero
    if (owners_.size() < need) owners_.resize(need, 0);
    touched_.assign(size_t(height_), RowRange{});
    // Run numbers go on from the last item's, so the owners it left count
    // as none; only when the numbers run out is the buffer cleared.
    if (nextRun_ > kMaxRun) {
        std::fill(owners_.begin(), owners_.end(), 0);
        nextRun_ = 1;
    }
    firstRun_ = nextRun_;
    wrapOf_.clear();
    overlapCells_.clear();
    overrides_.clear();
    return true;
}

// Accumulation ----------------------------------------------------------------

// Notes that the current run's edges cross cells [begin, end) of `row`.
inline void Rasterizer::markRun(int row, int begin, int end) {
    const size_t first = size_t(row) * size_t(stride_);
    uint32_t* owner = &owners_[first];
    for (int i = begin; i < end; ++i) {
        const uint32_t run = owner[i] >> 2;
        if (run == run_) continue;
        if (run < firstRun_)  // the first of this item's runs to cross the cell
            owner[i] = run_ << 2;
        else
            claimCell(first + size_t(i));
    }
}

// A cell crossed by a run other than its owner: it stays exact while the
// runs that crossed it are one run or two neighbours; a third, or one that
// is no neighbour, makes it an overlap cell.
void Rasterizer::claimCell(size_t cell) {
    uint32_t& owner = owners_[cell];
    const uint32_t run = owner >> 2, also = owner & 3;
    if (run < firstRun_) {  // no run of this item yet
        owner = run_ << 2;
        return;
    }
    if (run == firstRun_) return;  // an overlap cell already
    auto roundOf = [&](uint32_t r) {
        const size_t i = r - firstRun_;
        return i < wrapOf_.size() ? wrapOf_[i] : 0;
    };
    // The current run takes the cell over, with the owner as its neighbour,
    // if the owner was alone there, or was there with the current run.
    const uint32_t partner = also == kBefore ? run - 1 : also == kAfter ? run + 1 : also == kRound ? roundOf(run) : 0;
    if (also == kAlone || partner == run_) {
        if (run + 1 == run_) {
            owner = run_ << 2 | kBefore;
            return;
        }
        if (run == run_ + 1) {
            owner = run_ << 2 | kAfter;
            return;
        }
        if (roundOf(run_) == run) {
            owner = run_ << 2 | kRound;
            return;
        }
    }
    owner = firstRun_ << 2;
    overlapCells_.push_back(cell);
}

// Adds the signed area of an edge crossing one row from x = xa to x = xb
// with signed height d, so that the running sum along the row gives each
// pixel's coverage (the font-rs formulation).
inline void Rasterizer::addRowSpan(int row, double xa, double xb, double d) {
    float* c = &cells_[size_t(row) * size_t(stride_)];
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    int i0 = int(lo), i1 = ceilNonNegative(hi);
    RowRange& t = touched_[size_t(row)];
    t.begin = std::min(t.begin, i0);
    if (i1 <= i0 + 1) {  // within one cell: split by the edge's mean position
        markRun(row, i0, i0 + 1);
        t.end = std::max(t.end, i0 + 2);
        double xm = 0.5 * (xa + xb) - i0;
        c[i0] += float(d * (1 - xm));
        c[i0 + 1] += float(d * xm);
        return;
    }
    markRun(row, i0, i1);
    t.end = std::max(t.end, i1 + 1);
    double s = 1 / (hi - lo);
    double f0 = lo - i0, f1 = hi - i1 + 1;
    double a0 = 0.5 * s * (1 - f0) * (1 - f0);  // coverage of the first cell
    double am = 0.5 * s * f1 * f1;  // what the last cell misses
    c[i0] += float(d * a0);
    if (i1 == i0 + 2) {
        c[i0 + 1] += float(d * (1 - a0 - am));
    } else {
        double a1 = s * (1.5 - f0);
        c[i0 + 1] += float(d * (a1 - a0));
        float ds = float(d * s);
        for (int i = i0 + 2; i < i1 - 1; ++i) c[i] += ds;
        double a2 = a1 + (i1 - i0 - 3) * s;
        c[i1 - 1] += float(d * (1 - a2 - am));
    }
    c[i1] += float(d * am);
}

// An edge already inside the region: 0 <= y0 < y1 <= height_, x in [0, width_].
// Only the clip's rows are accumulated; where the edge enters them is worked
// out from the edge itself, as for every other row, so a row comes out the
// same whichever rows are drawn.
inline void Rasterizer::addClippedLine(double x0, double y0, double x1, double y1, float dir) {
    const int rowEnd = std::min({height_, clip_.y1, ceilNonNegative(y1)});
    int row = std::max(int(y0), clip_.y0);
    if (row == int(y0) && rowEnd == row + 1 && y1 <= row + 1) {  // within one row, as many short edges are
        addRowSpan(row, x0, x1, (y1 - y0) * dir);
        return;
    }
    const double lo = std::min(x0, x1), hi = std::max(x0, x1);
    const double slope = (x1 - x0) / (y1 - y0);  // once per edge, not per row
    auto xAtRowTop = [&](int row) {
        return row <= y0 ? x0 : row >= y1 ? x1 : std::clamp(x0 + slope * (row - y0), lo, hi);
    };
    double xPrev = xAtRowTop(row);
    // Row tops counted in doubles (exact for whole numbers of this size), and
    // every row past the first starts below y0.
    for (double rowTop = row; row < rowEnd; ++row, rowTop += 1) {
        const double next = rowTop + 1;
        double top = std::max(rowTop, y0), bottom = std::min(next, y1);
        double xNext = next >= y1 ? x1 : std::clamp(x0 + slope * (next - y0), lo, hi);
        addRowSpan(row, xPrev, xNext, (bottom - top) * dir);
        xPrev = xNext;
    }
}

// Clips a device-space edge to the region. Rows above and below do not
// matter. Left of the region an edge still covers the whole row, and right
// of it covers nothing visible, so the edge is cut where it crosses the
// region's sides and each outside part is pressed flat onto the side.
template <bool Collect>
inline void Rasterizer::addLine(Point a, Point b) {
    double x0 = a.x - box_.x0, y0 = a.y - box_.y0, x1 = b.x - box_.x0, y1 = b.y - box_.y0;
    if (!(y0 != y1)) return;
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const double w = box_.width, h = box_.height;
    if (y1 <= 0 || y0 >= h) return;
    // Most edges lie inside the item's own box: nothing to cut.
    if (y0 >= 0 && y1 <= h && x0 >= 0 && x0 <= w && x1 >= 0 && x1 <= w) {
        if (x0 < w || x1 < w) {
            if constexpr (Collect)
                collectLine(x0, y0, x1, y1, dir);
            else
                addClippedLine(x0, y0, x1, y1, dir);
        }
        return;
    }
    auto xAt = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
    double ya = std::max(y0, 0.0), yb = std::min(y1, h);
    double xa = ya == y0 ? x0 : xAt(ya), xb = yb == y1 ? x1 : xAt(yb);

    double cuts[4] = {ya, 0, 0, 0};
    int n = 1;
    for (double side : {0.0, w})
        if ((xa - side) * (xb - side) < 0) cuts[n++] = ya + (yb - ya) * ((side - xa) / (xb - xa));
    if (n == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    cuts[n] = yb;

    auto xOnClipped = [&](double y) {
        double x = y == ya ? xa : y == yb ? xb : xa + (xb - xa) * ((y - ya) / (yb - ya));
        return std::clamp(x, 0.0, w);
    };
    for (int i = 0; i < n; ++i) {
        double yA = cuts[i], yB = cuts[i + 1];
        if (!(yA < yB)) continue;
        double xA = xOnClipped(yA), xB = xOnClipped(yB);
        if (xA >= w && xB >= w) continue;
        if constexpr (Collect)
            collectLine(xA, yA, xB, yB, dir);
        else
            addClippedLine(xA, yA, xB, yB, dir);
    }
}

// Numbers for `count` runs of a new subpath, after a gap (runs of two
// subpaths are never neighbours); returns the first.
uint32_t Rasterizer::beginRuns(uint32_t count) {
    const uint32_t first = nextRun_ + 1;
    nextRun_ = first + count;
    wrapOf_.resize(nextRun_ - firstRun_, 0);
    return first;
}

// A contour's runs are cut where its direction turns more than 45 degrees
// from the run's first, as a stroke's are (see Stroker::runCount). A run
// cannot cross itself, and one run crosses the next only where the contour
// turns back on itself within the two, as outlines do not: crossing
// contours, and the loops of a figure eight, cross in runs further apart.
template <bool Collect>
void Rasterizer::addSubpathFill(const Subpath& s) {
    const Point* p = &points_[s.first];
    if constexpr (Collect) {
        for (size_t i = 1; i < s.count; ++i) addLine<true>(p[i - 1], p[i]);
        addLine<true>(p[s.count - 1], p[0]);
        return;
    }
    const uint32_t first = beginRuns(0);
    run_ = first;
    Point direction{};  // the current run's first
    double directionLength2 = 0;
    for (size_t i = 0; i < s.count; ++i) {
        const Point a = p[i], b = p[i + 1 < s.count ? i + 1 : 0];  // the last edge closes the contour
        const Point v{b.x - a.x, b.y - a.y};
        const double dot = v.x * direction.x + v.y * direction.y, length2 = v.x * v.x + v.y * v.y;
        if (dot < 0 || 2 * dot * dot < length2 * directionLength2 || directionLength2 == 0) [[unlikely]] {
            run_ += directionLength2 != 0;
            direction = v;
            directionLength2 = length2;
        }
        addLine<false>(a, b);
    }
    nextRun_ = run_ + 1;
    wrapOf_.resize(nextRun_ - firstRun_, 0);
    if (run_ != first) {  // the last run meets the first
        wrapOf_[first - firstRun_] = run_;
        wrapOf_[run_ - firstRun_] = first;
    }
}

template <bool Collect>
void Rasterizer::addItemEdges(const DrawItem& item, double radius, double tolerance) {
    for (const Subpath& s : subpaths_) {
        if (item.isFill) {
            addSubpathFill<Collect>(s);
            continue;
        }
        const std::span<const Edge> edges =
            stroker_.stroke(std::span<const Point>(&points_[s.first], s.count), radius, tolerance);
        if constexpr (Collect) {
            for (const Edge& e : edges) addLine<true>(e.a, e.b);
        } else {
            const uint32_t first = beginRuns(stroker_.runCount());
            if (stroker_.wrapsAround()) {
                const uint32_t last = first + stroker_.runCount() - 1;
                wrapOf_[first - firstRun_] = last;
                wrapOf_[last - firstRun_] = first;
            }
            for (const Edge& e : edges) {
                run_ = first + e.run;
                addLine<false>(e.a, e.b);
            }
        }
    }
}

// Overlap cells ---------------------------------------------------------------

// Keeps a line of the item (region-relative, y0 < y1) that crosses a row
// holding overlap cells.
void Rasterizer::collectLine(double x0, double y0, double x1, double y1, float dir) {
    const int top = std::max(0, int(y0)), bottom = std::min(height_, ceilNonNegative(y1));
    if (top < bottom && overlapRowsBefore_[size_t(bottom)] > overlapRowsBefore_[size_t(top)])
        lines_.push_back({x0, y0, x1, y1, int(dir)});
}

// Works out the overlap cells exactly from the item's lines in their rows
// (the stroke outlined again, or the fill's points walked again: the same
// edges as the sum's), keeping the exact coverage of each where the winding
// in it is more than 0 and one of +-1. The work is bounded by a multiple of
// the item's own, past which the remaining cells keep their sums.
void Rasterizer::resolveOverlaps(const DrawItem& item, double radius, double tolerance) {
    std::sort(overlapCells_.begin(), overlapCells_.end());
    overlapRowsBefore_.assign(size_t(height_) + 1, 0);
    for (size_t cell : overlapCells_) overlapRowsBefore_[cell / size_t(stride_) + 1] = 1;
    for (size_t r = 1; r < overlapRowsBefore_.size(); ++r) overlapRowsBefore_[r] += overlapRowsBefore_[r - 1];
    lines_.clear();
    addItemEdges<true>(item, radius, tolerance);
    size_t budget = 64 * (lines_.size() + overlapCells_.size()) + (size_t(1) << 20);
    for (size_t k = 0; k < overlapCells_.size();) {
        const int row = int(overlapCells_[k] / size_t(stride_));
        const double top = row, bottom = top + 1;
        rowLines_.clear();
        for (const RowLine& l : lines_) {
            const double y0 = std::max(l.y0, top), y1 = std::min(l.y1, bottom);
            if (!(y0 < y1)) continue;
            auto xAt = [&l](double y) {
                return y == l.y0 ? l.x0 : y == l.y1 ? l.x1 : l.x0 + (l.x1 - l.x0) * ((y - l.y0) / (l.y1 - l.y0));
            };
            rowLines_.push_back({xAt(y0), y0, xAt(y1), y1, l.dir});
        }
        budget -= std::min(budget, lines_.size());
        for (; k < overlapCells_.size() && int(overlapCells_[k] / size_t(stride_)) == row; ++k) {
            const int x = int(overlapCells_[k] % size_t(stride_));
            if (x < clip_.x0 || x >= std::min(clip_.x1, width_) || budget == 0) continue;
            const CellCoverage c = cellCoverage(rowLines_, x, top, cellScratch_);
            budget -= std::min(budget, rowLines_.size() * (cellScratch_.heights.size() + 1));
            if (c.overlapped) overrides_.push_back({row, x, float(c.area)});
        }
    }
}

// Output ----------------------------------------------------------------------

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
static inline uint32_t div255Lanes(uint32_t x) {
    x += 0x00800080;
    return ((x + ((x >> 8) & Source::kLanes)) >> 8) & Source::kLanes;
}

// Blends one pixel with coverage k in 0..255 (already times the item's
// alpha): each colour channel becomes round((dst (255 - k) + src k) / 255), in
// integers, without a branch on k, which at the edges of shapes follows no
// pattern. k = 0 leaves the pixel as it is and k = 255 gives the colour.
static inline void blendPixel(uint8_t* dst, const Source& src, uint32_t k) {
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
static inline void blendRun(uint8_t* dst, int count, const Source& src, uint32_t k) {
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

// The first cell from `from` on (up to `end`) that an edge touched: four
// cells are checked at a time by their bits, so that the wide empty
// stretches inside and around a glyph cost little.
static inline int endOfUntouched(const float* c, int from, int end) {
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

// Coverage in 0..255 from a running sum, times the item's alpha scaled by
// 255: a coverage below 1/510 moves no channel by half a step and counts as
// none, one above 1 - 1/510 as full. A sum that is not a number counts as full.
static inline uint32_t coverage(float acc, float alpha255) {
    return uint32_t(std::min(1.0f, std::fabs(acc)) * alpha255 + 0.5f);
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
static inline __m128i div255Epu16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// blendPixel for four pixels at once, with the coverages of four running
// sums: the same float steps for the coverage (min before the multiply, so
// that a NaN gives 1 as std::min does) and the same integer arithmetic per
// channel, so every byte comes out as the scalar code's.
static inline void blendQuad(uint8_t* dst, const QuadSource& src, __m128 sums, float alpha255) {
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

void blendCoverageScalar(uint8_t* dst, const float* sums, int count, uint32_t rgb, double alpha) {
    const Source src(rgb);
    const float a = float(alpha) * 255;
    for (int i = 0; i < count; ++i) blendPixel(dst + 4 * i, src, coverage(sums[i], a));
}

void blendCoverage(uint8_t* dst, const float* sums, int count, uint32_t rgb, double alpha) {
    int i = 0;
#if NME_COMPOSITE_SSE2
    const QuadSource quad{Source(rgb)};
    const float a = float(alpha) * 255;
    for (; i + 4 <= count; i += 4) blendQuad(dst + 4 * i, quad, _mm_loadu_ps(sums + i), a);
#endif
    blendCoverageScalar(dst + 4 * i, sums + i, count - i, rgb, alpha);
}

void Rasterizer::composite(Frame& frame, uint32_t rgb, double alpha) {
    const Source src(rgb);
#if NME_COMPOSITE_SSE2
    const QuadSource quad(src);
#endif
    const float a = float(alpha) * 255;
    const Override* override = overrides_.data();
    const Override* const overridesEnd = override + overrides_.size();
    for (int row = clip_.y0; row < clip_.y1; ++row) {
        const RowRange t = touched_[size_t(row)];
        if (t.begin >= t.end) continue;
        float* c = &cells_[size_t(row) * size_t(stride_)];
        uint8_t* line = &frame.rgba[(size_t(originY_ + row) * size_t(frame.width) + size_t(originX_)) * 4];
        const int end = std::min(t.end, width_), visibleEnd = std::min(end, clip_.x1);
        if (override != overridesEnd && override->row == row) {  // a row with exact cells: pixel by pixel
            float acc = 0;
            for (int x = t.begin; x < end; ++x) {
                acc += c[x];
                if (x < clip_.x0 || x >= visibleEnd) continue;
                const bool exact = override != overridesEnd && override->row == row && override->x == x;
                blendPixel(line + 4 * x, src, coverage(exact ? override->coverage : acc, a));
                override += exact;
            }
            std::fill(c + t.begin, c + t.end, 0.0f);
            const int from = std::max(end, clip_.x0);
            if (from < std::min(width_, clip_.x1)) blendRun(line + 4 * from, std::min(width_, clip_.x1) - from, src, coverage(acc, a));
            while (override != overridesEnd && override->row == row) ++override;
            continue;
        }
        float acc = 0;
        int x = t.begin;
        // Every cell read is left at zero for the next item.
        for (; x < std::min(end, clip_.x0); ++x) {  // left of the clip: only the sum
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
        for (int i = x; i < t.end; ++i)  // right of the clip, and the spare cell
            c[i] = 0;
        // Past the last touched cell the sum stays as it is: back at zero,
        // unless the shape runs on past the region's right side.
        if (x == end) {
            x = std::max(x, clip_.x0);
            blendRun(line + 4 * x, std::min(width_, clip_.x1) - x, src, coverage(acc, a));
        }
    }
}

void Rasterizer::render(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items) {
    render(frame, m, items, PixelRect{0, 0, frame.width, frame.height});
}

void Rasterizer::render(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const PixelRect& clip) {
    for (const DrawItem& item : items) renderItem(frame, m, item, clip);
}

// Half the device stroke width of a stroke item; 0 for fills, NaN for a
// stroke that cannot be drawn.
double Rasterizer::strokeRadius(const Matrix& m, const DrawItem& item) const {
    if (item.isFill) return 0;
    if (!std::isfinite(item.thickness)) return std::nan("");
    double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    double radius = std::fmax(std::fabs(item.thickness) * scale, options.minStrokeWidth) / 2;
    return std::isfinite(radius) ? std::min(radius, kCoordLimit) : std::nan("");
}

double Rasterizer::deviceMargin(const Matrix& m, const DrawItem& item) const {
    const double radius = strokeRadius(m, item);
    return std::isnan(radius) ? 0.0 : radius + 1;
}

void Rasterizer::renderItem(Frame& frame, const Matrix& m, const DrawItem& item, const PixelRect& clip) {
    if (!frame.holdsPixels()) throw std::invalid_argument("Frame buffer does not hold width * height RGBA pixels");
    if (item.path.empty() || !(item.alpha > 0)) return;
    double alpha = std::min(item.alpha, 1.0);
    double tolerance = options.tolerance > 0 ? std::max(options.tolerance, 0.001) : kCurveTolerance;

    const double radius = strokeRadius(m, item);
    if (std::isnan(radius)) return;

    flatten(m, item, tolerance);
    if (subpaths_.empty()) return;
    double minX = points_[0].x, maxX = minX, minY = points_[0].y, maxY = minY;
    for (const Point& p : points_) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    double grow = item.isFill ? 0.0 : radius + 1;
    if (!beginRegion(frame, clip, minX - grow, minY - grow, maxX + grow, maxY + grow)) return;
    addItemEdges<false>(item, radius, tolerance);
    if (!overlapCells_.empty()) resolveOverlaps(item, radius, tolerance);
    composite(frame, item.rgb, alpha);
}

size_t Rasterizer::scratchBytes() const {
    return cells_.capacity() * sizeof(float) + owners_.capacity() * sizeof(uint32_t) +
           touched_.capacity() * sizeof(RowRange) + points_.capacity() * sizeof(Point) +
           subpaths_.capacity() * sizeof(Subpath);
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

void renderItems(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const RenderOptions& options) {
    Rasterizer r(options);
    r.render(frame, m, items);
}

}  // namespace nme
