// CellCoverage.cpp - see CellCoverage.h for the method.
#include "platform/raster/CellCoverage.h"

#include <algorithm>
#include <cmath>

namespace nme {

namespace {

double xAt(const RowLine& l, double y) { return l.x0 + (l.x1 - l.x0) * ((y - l.y0) / (l.y1 - l.y0)); }

// A pixel's lists are a handful long: insertion sort, without std::sort's
// setup. Equal elements are alike, so the order is std::sort's.
template <typename T>
void sortSmall(T* v, size_t count) {
    for (size_t i = 1; i < count; ++i) {
        const T x = v[i];
        size_t j = i;
        for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// The heights inside (top, bottom) where the lines reaching into the pixel
// start or end in it, cross its sides or cross each other in it, and where
// level edges run into it. (An end outside the pixel changes nothing in
// it: the outline runs on from there without crossing into it, or along a
// level edge that reaches into it.)
void addBreaks(std::span<const RowLine> lines, double left, double right, double top, double bottom,
               std::vector<double>& heights) {
    auto add = [&](double y) {
        if (y > top && y < bottom) heights.push_back(y);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const RowLine& a = lines[i];
        if (a.y0 == a.y1) {  // a level edge across the pixel
            add(a.y0);
            continue;
        }
        if (a.x0 >= left && a.x0 <= right) add(a.y0);  // ends outside the pixel change nothing in it
        if (a.x1 >= left && a.x1 <= right) add(a.y1);
        for (double side : {left, right})
            if ((a.x0 - side) * (a.x1 - side) < 0) add(a.y0 + (a.y1 - a.y0) * ((side - a.x0) / (a.x1 - a.x0)));
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const RowLine& b = lines[j];
            if (b.y0 == b.y1) continue;
            const double y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
            if (!(y0 < y1)) continue;
            const double d0 = xAt(a, y0) - xAt(b, y0), d1 = xAt(a, y1) - xAt(b, y1);
            if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
                const double y = y0 + (y1 - y0) * (d0 / (d0 - d1)), x = xAt(a, y);
                if (x >= left && x <= right) add(y);
            }
        }
    }
}

// A vertical through the pixel on which no line ends: the middle, or the
// nearest 1/256 step beside it that no end lies on (there are more steps
// than a pixel's lines have ends).
double clearVertical(std::span<const RowLine> lines, double left) {
    auto free = [&](double x) {
        for (const RowLine& l : lines)
            if (l.x0 == x || l.x1 == x) return false;
        return true;
    };
    for (int step = 0; step < 128; ++step)
        for (int sign : {1, -1}) {
            const double x = left + 0.5 + sign * step / 256.0;
            if (free(x)) return x;
        }
    return left + 0.5;  // unreachable for up to kMaxExactLines lines
}

}  // namespace

CellCoverage cellCoverage(std::span<const RowLine> lines, int x, double top, double sum, CellScratch& s) {
    const double left = x, right = left + 1, bottom = top + 1;
    std::vector<double>& heights = s.heights;
    heights.assign({top, bottom});
    const bool exact = lines.size() <= kMaxExactLines;
    if (exact) {
        addBreaks(lines, left, right, top, bottom, heights);
        sortSmall(heights.data(), heights.size());
    } else {
        for (int k = 1; k < kSampleSlabs; ++k) heights.push_back(top + double(k) / kSampleSlabs);
        std::sort(heights.begin(), heights.end());
    }
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

    const double mid = exact ? clearVertical(lines, left) : left + 0.5;

    // Per slab, the winding along the vertical less w0, and the crossings
    // of the pixel's row at the slab's middle; with them, the integral of
    // the winding less w0 over the pixel.
    s.slabs.clear();
    s.slabCrossings.clear();
    double rest = 0;
    for (size_t k = 1; k < heights.size(); ++k) {
        const double h = heights[k] - heights[k - 1];
        if (!(h > 0)) continue;
        const double y = 0.5 * (heights[k - 1] + heights[k]);
        // The winding at the pixel's left side at y, less w0: each line that
        // crosses the vertical above y adds its winding to it there (one
        // going left as it goes down leaves its winding to the vertical
        // below the crossing; a level one running right takes one away),
        // and each line between the side and the vertical takes its own
        // away. Whether a line has crossed is read from where it is at y,
        // as its crossing of the row is, so that the two agree at a
        // crossing on the slab's middle.
        const size_t first = s.slabCrossings.size();
        int w = 0;
        for (const RowLine& l : lines) {
            const bool crosses = (l.x0 - mid) * (l.x1 - mid) < 0;
            if (l.y0 == l.y1) {
                if (crosses && y > l.y0) w -= l.dir;
                continue;
            }
            const int leaves = l.x1 < l.x0 ? l.dir : -l.dir;
            if (y < l.y0) continue;
            if (y >= l.y1) {
                if (crosses) w += leaves;
                continue;
            }
            const double at = xAt(l, y);
            if (crosses && (at < mid) == (l.x1 < l.x0)) w += leaves;
            if (at >= left && at < right) {
                s.slabCrossings.push_back({at, l.dir});
                if (at < mid) w -= l.dir;
            }
        }
        const size_t count = s.slabCrossings.size() - first;
        if (count > kMaxExactLines) {
            std::sort(s.slabCrossings.begin() + std::ptrdiff_t(first), s.slabCrossings.end());
        } else {
            sortSmall(s.slabCrossings.data() + first, count);  // no offset where there are none
        }
        s.slabs.push_back({h, w, first, s.slabCrossings.size() - first});
        double from = left, integral = 0;
        for (size_t i = first; i < s.slabCrossings.size(); ++i) {
            integral += w * (s.slabCrossings[i].at - from);
            from = s.slabCrossings[i].at;
            w += s.slabCrossings[i].dir;
        }
        integral += w * (right - from);
        rest += integral * h;
    }
    const double w0 = std::nearbyint(sum - rest);
    if (!(std::fabs(sum - rest - w0) <= 0.25 && std::fabs(w0) < 1e6)) return {};  // the sum is not to be trusted

    CellCoverage c;
    bool positive = false, negative = false;
    for (const CellScratch::Slab& slab : s.slabs) {
        const double h = slab.h;
        int w = int(w0) + slab.winding;
        double from = left, length = 0;
        auto span = [&](double to) {
            if (w != 0) {
                length += to - from;
                if ((to - from) * h > 1e-12) {
                    if (w > 1 || w < -1) c.overlapped = true;
                    (w > 0 ? positive : negative) = true;
                }
            }
            from = to;
        };
        for (size_t i = slab.first; i < slab.first + slab.count; ++i) {
            span(s.slabCrossings[i].at);
            w += s.slabCrossings[i].dir;
        }
        span(right);
        c.area += length * h;
    }
    if (positive && negative) c.overlapped = true;
    c.area = std::clamp(c.area, 0.0, 1.0);
    return c;
}

}  // namespace nme

