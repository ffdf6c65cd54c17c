// Rasterizer.cpp - see Rasterizer.h for the method.
#include "platform/raster/Rasterizer.h"

#include "platform/raster/Composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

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

uint64_t newDrawRevision() {
    static uint64_t last = 0;
    return ++last;
}

const Rasterizer::Flattened& Rasterizer::flatten(const Matrix& m, const DrawItem& item, double tolerance) {
    ++uses_;
    Flattened* slot = &flattened_[0];
    for (Flattened& f : flattened_) {
        if (item.revision != 0 && f.revision == item.revision && f.tolerance == tolerance &&
            std::memcmp(&f.m, &m, sizeof m) == 0) {
            f.lastUse = uses_;
            return f;
        }
        if (f.lastUse < slot->lastUse) slot = &f;
    }
    Flattened& out = *slot;
    out.revision = item.revision;
    out.m = m;
    out.tolerance = tolerance;
    out.lastUse = uses_;
    out.points.clear();
    out.subpaths.clear();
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
            if (std::fabs(p.x) <= kCoordLimit && std::fabs(p.y) <= kCoordLimit) [[likely]]  // NaN fails too
                pts.push_back(p);
            else if (std::isfinite(p.x) && std::isfinite(p.y))
                pts.push_back(clampPoint(p));
            else
                bad = true;
        }
    } sink{out.points, out.subpaths};
    auto toDevice = [&m](Point p) { return Point{m.mapX(p.x, p.y), m.mapY(p.x, p.y)}; };
    flattenPath(item.path, toDevice, tolerance, sink);
    sink.finish();
    return out;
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
    clipRight_ = double(clip_.x1);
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
    involved_.clear();
    fillRuns_.clear();
    strokeRuns_.clear();
    overlapCells_.clear();
    cellRuns_.clear();
    laterRuns_.clear();
    runCentres_.clear();
    verdicts_.clear();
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
    if (run == firstRun_) {  // an overlap cell already
        // The same run's next edges cross it too, one after another.
        if (laterRuns_.empty() || laterRuns_.back() != std::pair{cell, run_}) laterRuns_.push_back({cell, run_});
        return;
    }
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
    CellRuns& runs = cellRuns_.emplace_back();
    runs.add(run);
    if (also != kAlone) runs.add(partner);
    runs.add(run_);
}

// Adds the signed area of an edge crossing one row from x = xa to x = xb
// with signed height d, so that the running sum along the row gives each
// pixel's coverage (the font-rs formulation).
template <Rasterizer::Pass P>
inline void Rasterizer::addRowSpan(int row, double xa, double xb, double d) {
    float* c = &cells_[size_t(row) * size_t(stride_)];
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    int i0 = int(lo), i1 = ceilNonNegative(hi);
    if constexpr (P == Pass::MarkOnly) {
        markRun(row, i0, std::max(i1, i0 + 1));
        return;
    }
    RowRange& t = touched_[size_t(row)];
    t.begin = std::min(t.begin, i0);
    if (i1 <= i0 + 1) {  // within one cell: split by the edge's mean position
        if constexpr (P == Pass::Draw) markRun(row, i0, i0 + 1);
        t.end = std::max(t.end, i0 + 2);
        double xm = 0.5 * (xa + xb) - i0;
        c[i0] += float(d * (1 - xm));
        c[i0 + 1] += float(d * xm);
        return;
    }
    if constexpr (P == Pass::Draw) markRun(row, i0, i1);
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
template <Rasterizer::Pass P>
inline void Rasterizer::addClippedLine(double x0, double y0, double x1, double y1, float dir) {
    const int rowEnd = std::min({height_, clip_.y1, ceilNonNegative(y1)});
    int row = std::max(int(y0), clip_.y0);
    if (row == int(y0) && rowEnd == row + 1 && y1 <= row + 1) {  // within one row, as many short edges are
        addRowSpan<P>(row, x0, x1, (y1 - y0) * dir);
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
        addRowSpan<P>(row, xPrev, xNext, (bottom - top) * dir);
        xPrev = xNext;
    }
}

// A level edge (region-relative) crosses the cells of its row that it runs
// through, within the region and the clip's rows.
void Rasterizer::markFlat(double x0, double x1, double y) {
    if (!(y >= clip_.y0 && y < clip_.y1)) return;
    const double lo = std::max(0.0, std::min(x0, x1)), hi = std::min(box_.width, std::max(x0, x1));
    if (!(lo < hi)) return;
    const int i0 = int(lo);
    markRun(int(y), i0, std::max(i0 + 1, ceilNonNegative(hi)));
}

// Clips a device-space edge to the region. Rows above and below do not
// matter. Left of the region an edge still covers the whole row, and right
// of it covers nothing visible, so the edge is cut where it crosses the
// region's sides and each outside part is pressed flat onto the side.
template <Rasterizer::Pass P>
inline void Rasterizer::addLine(Point a, Point b) {
    double x0 = a.x - box_.x0, y0 = a.y - box_.y0, x1 = b.x - box_.x0, y1 = b.y - box_.y0;
    if (!(y0 != y1)) {  // adds nothing to the sums, but is a piece of its run
        if constexpr (P == Pass::Draw || P == Pass::MarkOnly) markFlat(x0, x1, y0);
        if constexpr (P == Pass::Collect)
            if (y0 > 0 && y0 < box_.height) {
                const double lo = std::clamp(std::min(x0, x1), 0.0, box_.width);
                const double hi = std::clamp(std::max(x0, x1), 0.0, box_.width);
                if (lo < hi) collectLine(lo, y0, hi, y0, x1 > x0 ? 1.0f : -1.0f);
            }
        return;
    }
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const double w = box_.width, h = box_.height;
    if (y1 <= 0 || y0 >= h) return;
    // Right of the clip an edge changes only cells past it, which no pixel
    // drawn reads: a partial frame skips the neighbours' far edges.
    if (x0 >= clipRight_ && x1 >= clipRight_) return;
    // Most edges lie inside the item's own box: nothing to cut.
    if (y0 >= 0 && y1 <= h && x0 >= 0 && x0 <= w && x1 >= 0 && x1 <= w) {
        if (x0 < w || x1 < w) {
            if constexpr (P == Pass::Collect)
                collectLine(x0, y0, x1, y1, dir);
            else
                addClippedLine<P>(x0, y0, x1, y1, dir);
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
        if constexpr (P == Pass::Collect)
            collectLine(xA, yA, xB, yB, dir);
        else
            addClippedLine<P>(xA, yA, xB, yB, dir);
    }
}

// Numbers for `count` runs of a new subpath, after a gap (runs of two
// subpaths are never neighbours); returns the first.
uint32_t Rasterizer::beginRuns(uint32_t count) {
    const uint32_t first = nextRun_ + 1;
    nextRun_ = first + count;
    wrapOf_.resize(nextRun_ - firstRun_, 0);
    involved_.resize(nextRun_ - firstRun_, 0);
    return first;
}

// A contour's runs are cut where its direction turns more than 45 degrees
// from the run's first, as a stroke's are (see Stroker::runCount). A run
// cannot cross itself, and one run crosses the next only where the contour
// turns back on itself within the two, as outlines do not: crossing
// contours, and the loops of a figure eight, cross in runs further apart.
void Rasterizer::addSubpathFill(const Point* points, const Subpath& s, uint32_t subpath) {
    const Point* p = &points[s.first];
    const uint32_t first = beginRuns(0);
    size_t runBegin = 0;
    run_ = first;
    Point direction{};  // the current run's first
    double directionLength2 = 0;
    auto edge = [p, n = s.count](size_t i) { return std::pair{p[i], p[i + 1 < n ? i + 1 : 0]}; };  // the last closes it
    size_t firstRunEnd = s.count;  // the first run's cells are marked once the last run is known
    for (size_t i = 0; i < s.count; ++i) {
        const auto [a, b] = edge(i);
        const Point v{b.x - a.x, b.y - a.y};
        const double dot = v.x * direction.x + v.y * direction.y, length2 = v.x * v.x + v.y * v.y;
        if (dot < 0 || 2 * dot * dot < length2 * directionLength2 || directionLength2 == 0) [[unlikely]] {
            if (directionLength2 != 0 && run_ == first) firstRunEnd = i;
            if (directionLength2 != 0) {
                fillRuns_.push_back({run_, uint32_t(runBegin), uint32_t(i), subpath});
                runBegin = i;
            }
            run_ += directionLength2 != 0;
            direction = v;
            directionLength2 = length2;
        }
        if (run_ == first)
            addLine<Pass::SumOnly>(a, b);
        else
            addLine<Pass::Draw>(a, b);
    }
    const uint32_t last = run_;
    fillRuns_.push_back({last, uint32_t(runBegin), uint32_t(s.count), subpath});
    nextRun_ = last + 1;
    wrapOf_.resize(nextRun_ - firstRun_, 0);
    involved_.resize(nextRun_ - firstRun_, 0);
    if (last != first) {  // the last run meets the first
        wrapOf_[first - firstRun_] = last;
        wrapOf_[last - firstRun_] = first;
    }
    run_ = first;
    for (size_t i = 0; i < firstRunEnd; ++i) {
        const auto [a, b] = edge(i);
        addLine<Pass::MarkOnly>(a, b);
    }
}

// The lines of the runs that cross overlap cells, again: the fill's points,
// or the stroke's edges kept by the stroker.
void Rasterizer::collectOverlapLines(const Flattened& flat, const DrawItem& item) {
    if (item.isFill) {
        for (const RunEdges& r : fillRuns_) {
            if (!involved_[r.run - firstRun_]) continue;
            const Subpath& s = flat.subpaths[r.subpath];
            const Point* p = &flat.points[s.first];
            for (uint32_t i = r.first; i < r.end; ++i) addLine<Pass::Collect>(p[i], p[i + 1 < s.count ? i + 1 : 0]);
        }
        return;
    }
    const std::span<const Edge> edges = stroker_.edges();
    for (const RunEdges& sub : strokeRuns_)
        for (uint32_t i = sub.first; i < sub.end; ++i)
            if (involved_[sub.run + edges[i].run - firstRun_]) addLine<Pass::Collect>(edges[i].a, edges[i].b);
}

void Rasterizer::addItemEdges(const Flattened& flat, const DrawItem& item, double radius, double tolerance) {
    stroker_.clearEdges();
    for (const Subpath& s : flat.subpaths) {
        if (item.isFill) {
            addSubpathFill(flat.points.data(), s, uint32_t(&s - flat.subpaths.data()));
            continue;
        }
        const std::span<const Edge> edges =
            stroker_.stroke(std::span<const Point>(&flat.points[s.first], s.count), radius, tolerance);
        const uint32_t first = beginRuns(stroker_.runCount());
        runCentres_.resize(nextRun_ - firstRun_);
        std::copy(stroker_.runCentres().begin(), stroker_.runCentres().end(), runCentres_.begin() + (first - firstRun_));
        strokeRuns_.push_back({first, uint32_t(stroker_.edges().size() - edges.size()), uint32_t(stroker_.edges().size()), 0});
        if (stroker_.wrapsAround()) {
            const uint32_t last = first + stroker_.runCount() - 1;
            wrapOf_[first - firstRun_] = last;
            wrapOf_[last - firstRun_] = first;
        }
        for (const Edge& e : edges) {
            run_ = first + e.run;
            addLine<Pass::Draw>(e.a, e.b);
        }
    }
}

// Overlap cells ---------------------------------------------------------------

namespace {

// Whether segments a0-a1 and b0-b1 (either may be a point) come within
// `reach` of each other: where they cross, or where an end of one comes
// that near the other.
bool segmentsWithin(Point a0, Point a1, Point b0, Point b1, double reach) {
    auto side = [](Point p, Point q, Point r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const double d0 = side(a0, a1, b0), d1 = side(a0, a1, b1), d2 = side(b0, b1, a0), d3 = side(b0, b1, a1);
    if (((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) && ((d2 < 0 && d3 > 0) || (d2 > 0 && d3 < 0))) return true;
    const double r2 = reach * reach;
    return squaredDistanceToSegment(b0, a0, a1) <= r2 || squaredDistanceToSegment(b1, a0, a1) <= r2 ||
           squaredDistanceToSegment(a0, b0, b1) <= r2 || squaredDistanceToSegment(a1, b0, b1) <= r2;
}

}  // namespace

// Whether the pieces of stroke runs `a` and `b` cannot meet: their centre
// lines keep more than twice `margin` apart (a run that has none, of no
// pieces, is taken to meet every other).
bool Rasterizer::runsKeepApart(uint32_t a, uint32_t b, double margin) {
    if (a > b) std::swap(a, b);
    for (const PairVerdict& v : verdicts_)
        if (v.a == a && v.b == b) return v.apart;
    auto centreOf = [&](uint32_t r) {
        const size_t i = r - firstRun_;
        return i < runCentres_.size() ? runCentres_[i] : Stroker::RunCentre{};
    };
    const Stroker::RunCentre ca = centreOf(a), cb = centreOf(b);
    const std::span<const Point> points = stroker_.centres();
    bool apart = ca.count > 0 && cb.count > 0;
    // A little more than twice the margin: rounding never makes two runs
    // that touch look apart.
    const double reach = 2 * margin * (1 + 1e-9) + 1e-9;
    // A line of n points has n - 1 segments; a vertex alone, one of no length.
    auto segment = [&](const Stroker::RunCentre& c, uint32_t i) {
        return std::pair{points[c.first + i], points[c.first + std::min(i + 1, c.count - 1)]};
    };
    const uint32_t na = std::max(ca.count, 2u) - 1, nb = std::max(cb.count, 2u) - 1;
    for (uint32_t i = 0; apart && i < na; ++i) {
        const auto [a0, a1] = segment(ca, i);
        const double ax0 = std::min(a0.x, a1.x) - reach, ax1 = std::max(a0.x, a1.x) + reach;
        const double ay0 = std::min(a0.y, a1.y) - reach, ay1 = std::max(a0.y, a1.y) + reach;
        for (uint32_t j = 0; apart && j < nb; ++j) {
            const auto [b0, b1] = segment(cb, j);
            if (std::max(b0.x, b1.x) < ax0 || std::min(b0.x, b1.x) > ax1 || std::max(b0.y, b1.y) < ay0 ||
                std::min(b0.y, b1.y) > ay1)
                continue;
            apart = !segmentsWithin(a0, a1, b0, b1, reach);
        }
    }
    verdicts_.push_back({a, b, apart});
    return apart;
}

// Each overlap cell's runs made whole (those that crossed it after it became
// one, found among the cells in order); of a stroke, the cells where every
// two of its runs that are no neighbours keep apart go back to their sums
// (`margin` the stroke's reach, see runsKeepApart). The runs that cross the
// cells left are the ones whose lines are gathered.
void Rasterizer::settleOverlapCells(bool stroke, double margin) {
    if (!laterRuns_.empty()) {
        order_.resize(overlapCells_.size());
        for (size_t k = 0; k < order_.size(); ++k) order_[k] = uint32_t(k);
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return overlapCells_[a] < overlapCells_[b]; });
        for (const auto& [cell, run] : laterRuns_) {
            const auto at = std::lower_bound(order_.begin(), order_.end(), cell,
                                             [&](uint32_t k, size_t c) { return overlapCells_[k] < c; });
            if (at != order_.end() && overlapCells_[*at] == cell) cellRuns_[*at].add(run);
        }
    }
    auto neighbours = [&](uint32_t a, uint32_t b) {
        if (a + 1 == b || b + 1 == a) return true;
        const size_t i = a - firstRun_;
        return i < wrapOf_.size() && wrapOf_[i] == b;
    };
    size_t kept = 0;
    std::fill(involved_.begin(), involved_.end(), 0);
    for (size_t k = 0; k < overlapCells_.size(); ++k) {
        const CellRuns& runs = cellRuns_[k];
        bool meet = !stroke || runs.count > CellRuns::kMax;
        for (int i = 0; !meet && i < runs.count; ++i)
            for (int j = i + 1; !meet && j < runs.count; ++j)
                meet = !neighbours(runs.run[i], runs.run[j]) && !runsKeepApart(runs.run[i], runs.run[j], margin);
        if (!meet) {
            owners_[overlapCells_[k]] = 0;  // no run's: not an overlap cell
            continue;
        }
        if (runs.count > CellRuns::kMax) {  // its runs are not all known: gather every line
            std::fill(involved_.begin(), involved_.end(), 1);
        } else {
            for (int i = 0; i < runs.count; ++i)
                if (runs.run[i] > firstRun_ && runs.run[i] - firstRun_ < involved_.size())
                    involved_[runs.run[i] - firstRun_] = 1;
        }
        overlapCells_[kept] = overlapCells_[k];
        cellRuns_[kept] = runs;
        ++kept;
    }
    overlapCells_.resize(kept);
    cellRuns_.resize(kept);
}

// Keeps the parts of a line of the item (region-relative, y0 < y1, or a
// level one) within the rows holding overlap cells that reach into such a
// cell, each with the cell's number in overlapCells_.
void Rasterizer::collectLine(double x0, double y0, double x1, double y1, float dir) {
    const int top = std::max(0, int(y0)), bottom = std::min(height_, std::max(top + 1, ceilNonNegative(y1)));
    if (!(top < bottom && overlapRowsBefore_[size_t(bottom)] > overlapRowsBefore_[size_t(top)])) return;
    ++linesKept_;
    const RowLine l{x0, y0, x1, y1, int(dir)};
    const uint32_t overlapOwner = firstRun_ << 2;
    for (int row = top; row < bottom; ++row) {
        if (overlapRowsBefore_[size_t(row) + 1] == overlapRowsBefore_[size_t(row)]) continue;
        const double rowTop = row, rowBottom = rowTop + 1;
        RowLine piece = l;
        if (l.y0 == l.y1) {
            if (!(l.y0 > rowTop && l.y0 < rowBottom)) continue;
        } else {
            const double ya = std::max(l.y0, rowTop), yb = std::min(l.y1, rowBottom);
            if (!(ya < yb)) continue;
            auto xAt = [&l](double y) {
                return y == l.y0 ? l.x0 : y == l.y1 ? l.x1 : l.x0 + (l.x1 - l.x0) * ((y - l.y0) / (l.y1 - l.y0));
            };
            piece = RowLine{xAt(ya), ya, xAt(yb), yb, l.dir};
        }
        // The cells it reaches into, its ends on their sides included.
        const double lo = std::min(piece.x0, piece.x1), hi = std::max(piece.x0, piece.x1);
        const int first = std::max(0, ceilNonNegative(std::max(lo, 0.0)) - 1), last = std::min(width_ - 1, int(hi));
        const size_t rowFirst = size_t(row) * size_t(stride_);
        for (int x = first; x <= last; ++x)
            if (owners_[rowFirst + size_t(x)] == overlapOwner) {
                const auto at = std::lower_bound(overlapCells_.begin(), overlapCells_.end(), rowFirst + size_t(x));
                pieces_.push_back({uint32_t(at - overlapCells_.begin()), piece});
            }
    }
}

// The pieces cell after cell in cellLines_, each cell's in the order kept.
void Rasterizer::bucketLines() {
    const size_t cells = overlapCells_.size();
    cellStart_.assign(cells + 1, 0);
    for (const Piece& p : pieces_) ++cellStart_[size_t(p.cell) + 1];
    for (size_t c = 1; c <= cells; ++c) cellStart_[c] += cellStart_[c - 1];
    cellLines_.resize(pieces_.size());
    cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (const Piece& p : pieces_) cellLines_[cellFill_[size_t(p.cell)]++] = p.line;
}

// Works out the overlap cells exactly from the item's lines that reach into
// them (the stroke's edges kept from the sums, or the fill's points walked
// again: the same edges as the sum's) and each cell's signed-area sum,
// keeping the exact coverage of each where the winding in it is more than
// 0 and one of +-1. The work is bounded by a multiple of the item's own,
// past which the remaining cells keep their sums.
void Rasterizer::resolveOverlaps(const Flattened& flat, const DrawItem& item) {
    std::sort(overlapCells_.begin(), overlapCells_.end());
    overlapRowsBefore_.assign(size_t(height_) + 1, 0);
    for (size_t cell : overlapCells_) overlapRowsBefore_[cell / size_t(stride_) + 1] = 1;
    for (size_t r = 1; r < overlapRowsBefore_.size(); ++r) overlapRowsBefore_[r] += overlapRowsBefore_[r - 1];
    pieces_.clear();
    linesKept_ = 0;
    collectOverlapLines(flat, item);
    bucketLines();
    size_t budget = 64 * (linesKept_ + overlapCells_.size()) + (size_t(1) << 20);
    int sumRow = -1, sumX = 0;
    float sum = 0;  // the row's running sum up to sumX, as composite() adds it
    for (size_t k = 0; k < overlapCells_.size() && budget > 0; ++k) {
        const int row = int(overlapCells_[k] / size_t(stride_)), x = int(overlapCells_[k] % size_t(stride_));
        if (x < clip_.x0 || x >= std::min(clip_.x1, width_)) continue;
        const float* c = &cells_[size_t(row) * size_t(stride_)];
        if (row != sumRow) {
            sumRow = row;
            sumX = touched_[size_t(row)].begin;
            sum = 0;
        }
        for (; sumX <= x; ++sumX) sum += c[sumX];
        const std::span<const RowLine> lines(cellLines_.data() + cellStart_[k], cellStart_[k + 1] - cellStart_[k]);
        const CellCoverage cover = cellCoverage(lines, x, row, sum, cellScratch_);
        budget -= std::min(budget, (lines.size() + 1) * (cellScratch_.heights.size() + 1));
        if (cover.overlapped) overrides_.push_back({row, {x, float(cover.area)}});
    }
}

// Output ----------------------------------------------------------------------

void Rasterizer::composite(Frame& frame, uint32_t rgb, double alpha) {
    const Source src(rgb);
    const float a = float(alpha) * 255;
    size_t next = 0;  // the next override
    for (int row = clip_.y0; row < clip_.y1; ++row) {
        const RowRange t = touched_[size_t(row)];
        if (t.begin >= t.end) continue;
        float* c = &cells_[size_t(row) * size_t(stride_)];
        uint8_t* line = &frame.rgba[(size_t(originY_ + row) * size_t(frame.width) + size_t(originX_)) * 4];
        const CoverageRow coverageRow{c, t.begin, t.end, width_, clip_.x0, clip_.x1};
        if (next < overrides_.size() && overrides_[next].row == row) {
            rowOverrides_.clear();
            for (; next < overrides_.size() && overrides_[next].row == row; ++next)
                rowOverrides_.push_back(overrides_[next].cell);
            compositeRowOverriding(line, coverageRow, src, a, rowOverrides_);
        } else {
            compositeRow(line, coverageRow, src, a);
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

// True when the item cannot change a pixel of `clip`: the box of its path
// points (curve control points bound their curves) under `m`, grown by the
// stroke radius and a pixel for anti-aliasing and the flattening's slight
// overshoot, misses it. Found before any curve is flattened, so that items
// off the frame cost one pass over their points.
bool Rasterizer::missesClip(const Frame& frame, const PixelRect& clip, const Matrix& m, const DrawItem& item,
                            double radius) const {
    // A non-finite coordinate leaves the decision to the flattening's own rules.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = item.path.front().op == PathCommand::Move;  // else the path starts at the pen's origin
    double sum = 0;  // stays finite only when every coordinate is
    auto take = [&](double x, double y) {
        sum += x + y;
        if (first) {
            minX = maxX = x, minY = maxY = y;
            first = false;
            return;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    for (const PathCommand& c : item.path) {
        take(c.x, c.y);
        if (c.op == PathCommand::Curve) take(c.cx, c.cy);
    }
    if (!std::isfinite(sum)) return false;
    const Bounds local{minX, minY, maxX, maxY, false};
    const PixelRect area = clip.intersection({0, 0, frame.width, frame.height});
    if (area.empty()) return true;
    const double xs[2] = {local.minX, local.maxX}, ys[2] = {local.minY, local.maxY};
    Bounds d;
    for (double x : xs)
        for (double y : ys) {
            const double dx = m.mapX(x, y), dy = m.mapY(x, y);
            if (!std::isfinite(dx) || !std::isfinite(dy)) return false;  // clamped when flattened
            d.include(dx, dy);
        }
    const double grow = radius + 2;
    return !(d.minX - grow < area.x1 && d.maxX + grow > area.x0 && d.minY - grow < area.y1 && d.maxY + grow > area.y0);
}

void Rasterizer::renderItem(Frame& frame, const Matrix& m, const DrawItem& item, const PixelRect& clip) {
    if (!frame.holdsPixels()) throw std::invalid_argument("Frame buffer does not hold width * height RGBA pixels");
    if (item.path.empty() || !(item.alpha > 0)) return;
    double alpha = std::min(item.alpha, 1.0);
    double tolerance = options.tolerance > 0 ? std::max(options.tolerance, 0.001) : kCurveTolerance;

    const double radius = strokeRadius(m, item);
    if (std::isnan(radius)) return;
    if (missesClip(frame, clip, m, item, radius)) return;

    const Flattened& flat = flatten(m, item, tolerance);
    if (flat.subpaths.empty()) return;
    double minX = flat.points[0].x, maxX = minX, minY = flat.points[0].y, maxY = minY;
    for (const Point& p : flat.points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    double grow = item.isFill ? 0.0 : radius + 1;
    if (!beginRegion(frame, clip, minX - grow, minY - grow, maxX + grow, maxY + grow)) return;
    addItemEdges(flat, item, radius, tolerance);
    if (!overlapCells_.empty()) settleOverlapCells(!item.isFill, radius + tolerance);
    if (!overlapCells_.empty()) resolveOverlaps(flat, item);
    composite(frame, item.rgb, alpha);
}

size_t Rasterizer::scratchBytes() const {
    size_t bytes = cells_.capacity() * sizeof(float) + owners_.capacity() * sizeof(uint32_t) +
                   touched_.capacity() * sizeof(RowRange);
    for (const Flattened& f : flattened_)
        bytes += f.points.capacity() * sizeof(Point) + f.subpaths.capacity() * sizeof(Subpath);
    return bytes;
}

void renderItems(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const RenderOptions& options) {
    Rasterizer r(options);
    r.render(frame, m, items);
}

}  // namespace nme
