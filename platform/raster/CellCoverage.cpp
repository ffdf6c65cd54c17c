// CellCoverage.cpp - see CellCoverage.h for the method.
#include "platform/raster/CellCoverage.h"

#include <algorithm>

namespace nme {

namespace {

double xAt(const RowLine& l, double y) { return l.x0 + (l.x1 - l.x0) * ((y - l.y0) / (l.y1 - l.y0)); }

// A pixel's lists are a handful long: insertion sort, without std::sort's
// setup. Equal elements are alike, so the order is std::sort's.
template <typename T>
void sortSmall(std::vector<T>& v) {
    for (size_t i = 1; i < v.size(); ++i) {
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
void addBreaks(const CellScratch& s, double left, double right, double top, double bottom,
               std::vector<double>& heights) {
    auto add = [&](double y) {
        if (y > top && y < bottom) heights.push_back(y);
    };
    for (size_t i = 0; i < s.inside.size(); ++i) {
        const RowLine& a = *s.inside[i];
        if (a.y0 == a.y1) {  // a level edge across the pixel
            add(a.y0);
            continue;
        }
        if (a.x0 >= left && a.x0 <= right) add(a.y0);  // ends outside the pixel change nothing in it
        if (a.x1 >= left && a.x1 <= right) add(a.y1);
        for (double side : {left, right})
            if ((a.x0 - side) * (a.x1 - side) < 0) add(a.y0 + (a.y1 - a.y0) * ((side - a.x0) / (a.x1 - a.x0)));
        for (size_t j = i + 1; j < s.inside.size(); ++j) {
            const RowLine& b = *s.inside[j];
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

}  // namespace

CellCoverage cellCoverage(std::span<const RowLine> lines, int x, double top, CellScratch& s) {
    const double left = x, right = left + 1, bottom = top + 1;
    // The lines wholly left of the pixel add their winding to every height
    // they span; with those that reach into it from the left, they give the
    // winding at its left side.
    s.inside.clear();
    s.left.clear();
    for (const RowLine& l : lines) {
        const double hi = std::max(l.x0, l.x1);
        if (hi < left)
            s.left.push_back(&l);
        else if (std::min(l.x0, l.x1) <= right)
            s.inside.push_back(&l);
    }
    std::vector<double>& heights = s.heights;
    heights.assign({top, bottom});
    const bool exact = s.inside.size() <= kMaxExactLines && s.left.size() <= kMaxLeftLines;
    if (exact) {
        addBreaks(s, left, right, top, bottom, heights);
    } else {
        for (int k = 1; k < kSampleSlabs; ++k) heights.push_back(top + double(k) / kSampleSlabs);
    }
    if (exact)
        sortSmall(heights);
    else
        std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    // The slabs' middles, and per slab the winding of the lines wholly left
    // (each adds to the run of slabs whose middles it spans).
    std::vector<double>& middles = s.middles;
    middles.clear();
    for (size_t k = 1; k < heights.size(); ++k) middles.push_back(0.5 * (heights[k - 1] + heights[k]));
    std::vector<int>& leftWinding = s.leftWinding;
    leftWinding.assign(middles.size() + 1, 0);
    for (const RowLine* l : s.left) {
        const size_t k0 = size_t(std::lower_bound(middles.begin(), middles.end(), l->y0) - middles.begin());
        const size_t k1 = size_t(std::lower_bound(middles.begin(), middles.end(), l->y1) - middles.begin());
        leftWinding[k0] += l->dir;
        leftWinding[k1] -= l->dir;
    }
    CellCoverage c;
    bool positive = false, negative = false;
    int wholeLeft = 0;
    for (size_t k = 1; k < heights.size(); ++k) {
        wholeLeft += leftWinding[k - 1];
        const double h = heights[k] - heights[k - 1];
        if (!(h > 0)) continue;
        const double y = middles[k - 1];
        int w = wholeLeft;
        s.crossings.clear();
        for (const RowLine* l : s.inside) {
            if (!(l->y0 <= y && y < l->y1)) continue;
            const double at = xAt(*l, y);
            if (at < left)
                w += l->dir;
            else if (at < right)
                s.crossings.push_back({at, l->dir});
        }
        if (s.crossings.size() <= kMaxExactLines)
            sortSmall(s.crossings);
        else
            std::sort(s.crossings.begin(), s.crossings.end());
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
        for (const auto& [at, dir] : s.crossings) {
            span(at);
            w += dir;
        }
        span(right);
        c.area += length * h;
    }
    if (positive && negative) c.overlapped = true;
    c.area = std::clamp(c.area, 0.0, 1.0);
    return c;
}

}  // namespace nme
