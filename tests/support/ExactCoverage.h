// ExactCoverage.h - the coverage of a filled outline with its true curves,
// as a reference for anti-aliased rasterizers, and their error against it.
//
//     std::vector<double> ref = exactcoverage::render(w, h, m, path);   // 0..1 per pixel
//     exactcoverage::Error e = exactcoverage::edgeError(ref, ours);      // ours: 0..255 per pixel
//     // e.mean, e.p99, e.max in 1/255 over the edge pixels
//     exactcoverage::measureGlyphs(font, "Hello world!", 100, renderOurs);   // the same over glyphs
//
// The curves are cut into chords within 1e-4 device pixels of the true
// curve, far below what 8 bits of coverage can show, and every chord's
// exact signed area is summed per pixel in double precision (each piece of
// an edge within one pixel adds the area to its right in that pixel and its
// full height to every pixel right of it). Coverage is min(1, |sum|): exact
// for contours that do not overlap, as a glyph's do not.
//
// Edge pixels are those that the reference or the rasterizer under test
// covers partly: inside and outside count for nothing, being exact anyway.
#pragma once

#include "platform/raster/DrawItem.h"
#include "platform/raster/Geometry.h"
#include "tests/support/FontGlyphs.h"
#include "tests/support/Percentile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace exactcoverage {

constexpr double kChordTolerance = 1e-4;  // device pixels

class Accumulator {
public:
    Accumulator(int w, int h) : w_(w), h_(h), area_(size_t(w) * h), cover_(size_t(w + 1) * h) {}

    void addEdge(nme::Point a, nme::Point b) {
        if (a.y == b.y) return;
        const double dir = a.y < b.y ? 1 : -1;
        if (a.y > b.y) std::swap(a, b);
        const int r0 = std::max(0, int(std::floor(a.y))), r1 = std::min(h_, int(std::ceil(b.y)));
        for (int r = r0; r < r1; ++r) {
            const double ya = std::max(a.y, double(r)), yb = std::min(b.y, double(r + 1));
            if (!(ya < yb)) continue;
            addInRow(r, xAt(a, b, ya), xAt(a, b, yb), (yb - ya) * dir);
        }
    }

    // Coverage in [0, 1], row-major.
    std::vector<double> coverage() const {
        std::vector<double> out(area_.size());
        for (int y = 0; y < h_; ++y) {
            double run = 0;
            for (int x = 0; x < w_; ++x) {
                run += cover_[size_t(y) * (w_ + 1) + x];
                out[size_t(y) * w_ + x] = std::min(1.0, std::fabs(run + area_[size_t(y) * w_ + x]));
            }
        }
        return out;
    }

private:
    int w_, h_;
    std::vector<double> area_;  // the part of each pixel right of the edges in it
    std::vector<double> cover_;  // height added to this column and every one right of it

    static double xAt(nme::Point a, nme::Point b, double y) {
        return y == a.y ? a.x : y == b.y ? b.x : a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y));
    }

    // A straight piece within row r from x0 to x1, of signed height dy.
    void addInRow(int r, double x0, double x1, double dy) {
        const double lo = std::min(x0, x1), hi = std::max(x0, x1);
        if (hi <= 0) {  // left of the frame: covers the whole row
            cover_[size_t(r) * (w_ + 1)] += dy;
            return;
        }
        double x = lo;
        while (x < hi || (lo == hi && x == lo)) {
            const double column = std::floor(x), next = std::min(hi, column + 1);
            const double part = hi > lo ? dy * (next - x) / (hi - lo) : dy;
            const int i = int(column);
            if (i >= w_) return;  // right of the frame: covers nothing there
            if (i < 0) {
                cover_[size_t(r) * (w_ + 1)] += part;
            } else {
                area_[size_t(r) * w_ + i] += part * (column + 1 - 0.5 * (x + next));
                cover_[size_t(r) * (w_ + 1) + i + 1] += part;
            }
            if (lo == hi) return;
            x = next;
        }
    }
};

// The fill of `path` under `m` (every subpath closed, non-zero rule).
inline std::vector<double> render(int w, int h, const nme::Matrix& m, const std::vector<nme::PathCommand>& path) {
    Accumulator acc(w, h);
    auto map = [&m](double x, double y) { return nme::Point{m.mapX(x, y), m.mapY(x, y)}; };
    nme::Point start = map(0, 0), pen = start;
    for (const nme::PathCommand& c : path) {
        const nme::Point end = map(c.x, c.y);
        if (c.op == nme::PathCommand::Move) {
            acc.addEdge(pen, start);
            start = pen = end;
            continue;
        }
        if (c.op == nme::PathCommand::Curve) {
            const nme::Point k = map(c.cx, c.cy);
            const double dx = pen.x - 2 * k.x + end.x, dy = pen.y - 2 * k.y + end.y;
            const int n = std::clamp(int(std::ceil(std::sqrt(std::hypot(dx, dy) / (4 * kChordTolerance)))), 1, 1 << 16);
            nme::Point prev = pen;
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                const nme::Point q = i == n ? end
                                            : nme::Point{u * u * pen.x + 2 * u * t * k.x + t * t * end.x,
                                                         u * u * pen.y + 2 * u * t * k.y + t * t * end.y};
                acc.addEdge(prev, q);
                prev = q;
            }
        } else {
            acc.addEdge(pen, end);
        }
        pen = end;
    }
    acc.addEdge(pen, start);
    return acc.coverage();
}

struct Error {
    double mean = 0, p99 = 0, max = 0;  // in 1/255
    size_t pixels = 0;  // edge pixels compared
};

// `coverage` holds 0..255 per pixel, the same size as `ref`.
inline Error edgeError(const std::vector<double>& ref, const std::vector<uint8_t>& coverage) {
    std::vector<double> errors;
    for (size_t i = 0; i < ref.size(); ++i) {
        const bool partly = (ref[i] > 1e-9 && ref[i] < 1 - 1e-9) || (coverage[i] > 0 && coverage[i] < 255);
        if (partly) errors.push_back(std::fabs(coverage[i] - 255 * ref[i]));
    }
    const testsupport::Spread<double> spread(std::move(errors));
    Error e;
    e.pixels = spread.sorted.size();
    e.mean = spread.mean;
    e.p99 = spread.percentile(0.99);
    e.max = spread.max();
    return e;
}

// The error of `render` over the glyphs of `text` at `size` px, all edge
// pixels taken together. render(path, placement) gives the glyph's coverage,
// 0..255 per pixel of the placement's frame, row-major. Each glyph sits at
// another fraction of a pixel.
template <class Render>
Error measureGlyphs(const rt::Value& font, std::string_view text, double size, const Render& render) {
    std::vector<double> allRef;
    std::vector<uint8_t> allCoverage;
    fontglyphs::forEachPlacedGlyph(font, text, size, 2, [&](const auto& path, const fontglyphs::Placement& p) {
        const std::vector<double> ref = exactcoverage::render(p.width, p.height, p.m, path);
        const std::vector<uint8_t> coverage = render(path, p);
        allRef.insert(allRef.end(), ref.begin(), ref.end());
        allCoverage.insert(allCoverage.end(), coverage.begin(), coverage.end());
    });
    return edgeError(allRef, allCoverage);
}

}  // namespace exactcoverage
