// ExactStroke.h - the coverage of a stroke with its true curves, as a
// reference for stroking rasterizers: the area of each pixel that lies
// within half the stroke width of the path, which is the shape our stroker
// promises (round joins and caps).
//
//     std::vector<double> ref = exactstroke::render(w, h, m, path, width);   // 0..1 per pixel
//     std::vector<double> ring = exactstroke::renderLines(w, h, {circle}, 1.5);   // polylines in device pixels
//     exactstroke::StrokeError e = exactstroke::measureGlyphs(font, "Hello world!", 100, 1, renderOurs);
//
// The curves are cut into chords within kChordTolerance device pixels of
// the true ones. Each pixel near the stroke's border is cut into quarters,
// and those again, down to squares of 1/64 px; a square whose centre lies
// further than its half diagonal from the border is wholly inside or
// outside (the distance to the path changes no faster than the point), and
// in the smallest squares the border is taken as the straight line across
// the square at the right distance from the nearest point of the path. The
// error is that line's departure from the round border within 1/64 px, far
// below 0.05/255 a pixel (tests/platform/raster/StrokeAccuracyTest.cpp
// checks lines and circles against their areas in closed form).
#pragma once

#include "platform/raster/DrawItem.h"
#include "platform/raster/Geometry.h"
#include "tests/support/ExactCoverage.h"
#include "tests/support/FontGlyphs.h"
#include "tests/support/Winding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace exactstroke {

constexpr double kChordTolerance = 1e-4;  // device pixels
constexpr int kDepth = 6;  // squares of 1/64 px at the border

using Polyline = std::vector<nme::Point>;

// The subpaths of `path` under `m` as polylines, curves cut into chords
// within `tolerance` (a path that does not begin with a move starts at the
// origin, as a stroke's does).
inline std::vector<Polyline> flatten(const nme::Matrix& m, const std::vector<nme::PathCommand>& path,
                                     double tolerance = kChordTolerance) {
    auto map = [&m](double x, double y) { return nme::Point{m.mapX(x, y), m.mapY(x, y)}; };
    std::vector<Polyline> lines(1, Polyline{map(0, 0)});
    for (const nme::PathCommand& c : path) {
        const nme::Point end = map(c.x, c.y);
        if (c.op == nme::PathCommand::Move) {
            lines.push_back({end});
            continue;
        }
        const nme::Point pen = lines.back().back();
        if (c.op == nme::PathCommand::Curve) {
            const nme::Point k = map(c.cx, c.cy);
            const double dx = pen.x - 2 * k.x + end.x, dy = pen.y - 2 * k.y + end.y;
            const int n = std::clamp(int(std::ceil(std::sqrt(std::hypot(dx, dy) / (4 * tolerance)))), 1, 1 << 16);
            for (int i = 1; i < n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                lines.back().push_back(
                    {u * u * pen.x + 2 * u * t * k.x + t * t * end.x, u * u * pen.y + 2 * u * t * k.y + t * t * end.y});
            }
        }
        lines.back().push_back(end);
    }
    std::erase_if(lines, [](const Polyline& l) { return l.size() < 2; });
    return lines;
}

// The points within `radius` of the polylines, or (fill) where the closed
// polylines wind round by the non-zero rule, with each pixel's coverage
// found by cutting squares.
class Region {
public:
    Region(int w, int h, const std::vector<Polyline>& lines, double radius, bool fill = false)
        : w_(w), h_(h), radius_(radius), fill_(fill), grid_(size_t(w) * size_t(h)) {
        // Each segment is listed in every pixel whose centre it passes within
        // reach of, so that a pixel's list holds every segment that can
        // decide a point of it.
        const double reach = radius + 1.5;
        for (const Polyline& l : lines)
            for (size_t i = 1; i < l.size(); ++i) {
                const nme::Point a = l[i - 1], b = l[i];
                segments_.push_back({a, b});
                const int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - reach)));
                const int x1 = std::min(w - 1, int(std::floor(std::max(a.x, b.x) + reach)));
                const int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - reach)));
                const int y1 = std::min(h - 1, int(std::floor(std::max(a.y, b.y) + reach)));
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        if (distance({x + 0.5, y + 0.5}, a, b).first <= reach)
                            grid_[size_t(y) * size_t(w) + size_t(x)].push_back(segments_.size() - 1);
            }
    }

    // Coverage in [0, 1], row-major.
    std::vector<double> coverage() const {
        std::vector<double> out(size_t(w_) * size_t(h_));
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const std::vector<size_t>& near = grid_[size_t(y) * size_t(w_) + size_t(x)];
                const nme::Point c{x + 0.5, y + 0.5};
                double& v = out[size_t(y) * size_t(w_) + size_t(x)];
                if (!fill_)
                    v = near.empty() ? 0.0 : square(near, c, 1, 0, 0);
                else
                    v = near.empty() ? double(winding(nudged(c)) != 0) : square(near, c, 1, 0, winding(nudged(c)));
            }
        return out;
    }

private:
    struct Segment {
        nme::Point a, b;
    };
    int w_, h_;
    double radius_;
    bool fill_;
    std::vector<Segment> segments_;
    std::vector<std::vector<size_t>> grid_;
    mutable std::vector<double> distances_[kDepth + 1];  // scratch per depth
    mutable std::vector<size_t> near_[kDepth + 1];

    // The distance from p to segment ab, and the nearest point.
    static std::pair<double, nme::Point> distance(nme::Point p, nme::Point a, nme::Point b) {
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        const nme::Point q{a.x + t * dx, a.y + t * dy};
        return {std::hypot(p.x - q.x, p.y - q.y), q};
    }

    // The area of the square of side s around c where (p - c) . n <= k (n a unit vector).
    static double halfPlaneArea(nme::Point c, double s, nme::Point n, double k) {
        const double hs = s / 2;
        const nme::Point corners[4] = {
            {c.x - hs, c.y - hs}, {c.x + hs, c.y - hs}, {c.x + hs, c.y + hs}, {c.x - hs, c.y + hs}};
        nme::Point out[8];
        int count = 0;
        auto value = [&](nme::Point p) { return (p.x - c.x) * n.x + (p.y - c.y) * n.y - k; };
        for (int i = 0; i < 4; ++i) {
            const nme::Point p = corners[i], q = corners[(i + 1) % 4];
            const double vp = value(p), vq = value(q);
            if (vp <= 0) out[count++] = p;
            if ((vp < 0 && vq > 0) || (vp > 0 && vq < 0)) {
                const double t = vp / (vp - vq);
                out[count++] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
            }
        }
        double area = 0;
        for (int i = 0; i < count; ++i) {
            const nme::Point p = out[i], q = out[(i + 1) % count];
            area += p.x * q.y - q.x * p.y;
        }
        return std::fabs(area) / 2;
    }

    // Where the winding of a square is taken: a hair off its centre, so that
    // it never lies on an edge (outlines put their points on fractions of
    // pixels as simple as the squares' centres).
    static nme::Point nudged(nme::Point c) { return {c.x + 1.3e-7, c.y + 0.7e-7}; }

    // The winding of the closed polylines round p.
    int winding(nme::Point p) const { return testsupport::windingAt(segments_, p); }

    // The winding at q from the winding w at p, by the near segments that cross pq.
    int windingOn(const std::vector<size_t>& near, nme::Point p, nme::Point q, int w) const {
        for (size_t i : near) {
            const Segment& e = segments_[i];
            const double d1 = (e.b.x - e.a.x) * (p.y - e.a.y) - (p.x - e.a.x) * (e.b.y - e.a.y);
            const double d2 = (e.b.x - e.a.x) * (q.y - e.a.y) - (q.x - e.a.x) * (e.b.y - e.a.y);
            const double d3 = (q.x - p.x) * (e.a.y - p.y) - (e.a.x - p.x) * (q.y - p.y);
            const double d4 = (q.x - p.x) * (e.b.y - p.y) - (e.b.x - p.x) * (q.y - p.y);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                w += d1 > 0 ? -1 : 1;  // from the left of the edge to its right
        }
        return w;
    }

    // The part of the square of side s around c inside the region, in units
    // of the whole pixel; w is the winding at c (fills). The squares inside
    // it need only the segments that can be nearest to a point of it.
    double square(const std::vector<size_t>& near, nme::Point c, double s, int depth, int w) const {
        double best = radius_ + 2;
        nme::Point nearest = c;
        std::vector<double>& distances = distances_[size_t(depth)];
        distances.clear();
        for (size_t i : near) {
            const auto [d, q] = distance(c, segments_[i].a, segments_[i].b);
            distances.push_back(d);
            if (d < best) best = d, nearest = q;
        }
        const double halfDiagonal = s * 0.70710678118654752;
        if (fill_) {
            if (best >= halfDiagonal) return w != 0 ? s * s : 0;
        } else {
            if (best - radius_ >= halfDiagonal) return 0;
            if (radius_ - best >= halfDiagonal) return s * s;
        }
        if (depth == kDepth) {
            if (best <= 0) return fill_ ? 0.5 * s * s : s * s;
            const nme::Point n{(c.x - nearest.x) / best, (c.y - nearest.y) / best};
            if (!fill_) return halfPlaneArea(c, s, n, radius_ - best);
            // The border runs through the nearest point across n; c's side is c's winding's.
            const double beyond = halfPlaneArea(c, s, n, -best);
            return w != 0 ? s * s - beyond : beyond;
        }
        std::vector<size_t>& closer = near_[size_t(depth)];
        closer.clear();
        for (size_t k = 0; k < near.size(); ++k)
            if (distances[k] <= best + 2 * halfDiagonal) closer.push_back(near[k]);
        const double q = s / 4;
        double sum = 0;
        for (const nme::Point d : {nme::Point{-q, -q}, nme::Point{q, -q}, nme::Point{-q, q}, nme::Point{q, q}}) {
            const nme::Point child{c.x + d.x, c.y + d.y};
            // The winding crosses only segments within the square, which are among the closer.
            sum += square(closer, child, s / 2, depth + 1, fill_ ? windingOn(closer, nudged(c), nudged(child), w) : 0);
        }
        return sum;
    }
};

// The coverage of the points within `radius` of the polylines (device pixels).
inline std::vector<double> renderLines(int w, int h, const std::vector<Polyline>& lines, double radius) {
    return Region(w, h, lines, radius).coverage();
}

// The fill of `path` under `m` by the non-zero rule, every subpath closed,
// where contours may overlap: each point counted once, unlike
// exactcoverage::render, whose sum counts an overlap twice in edge pixels.
inline std::vector<double> renderUnion(int w, int h, const nme::Matrix& m, const std::vector<nme::PathCommand>& path) {
    std::vector<Polyline> lines = flatten(m, path);
    for (Polyline& l : lines) l.push_back(l.front());
    return Region(w, h, lines, 0, true).coverage();
}

// The stroke of `path` under `m`, `width` device pixels wide.
inline std::vector<double> render(int w, int h, const nme::Matrix& m, const std::vector<nme::PathCommand>& path,
                                  double width) {
    return renderLines(w, h, flatten(m, path), width / 2);
}

struct StrokeError : exactcoverage::Error {
    double ink = 0;  // total coverage over the reference's, less 1
};

// The error of `render` over the glyphs of `text` at `size` px, outlined
// `width` device pixels wide, all edge pixels taken together, as
// exactcoverage::measureGlyphs does it for fills. render(path, thickness,
// placement) gives the glyph's coverage, 0..255 per pixel, for a stroke
// `thickness` units wide in the glyph's own space.
template <class Render>
StrokeError measureGlyphs(const rt::Value& font, std::string_view text, double size, double width,
                          const Render& render) {
    std::vector<double> allRef;
    std::vector<uint8_t> allCoverage;
    fontglyphs::forEachPlacedGlyph(font, text, size, 2 + width, [&](const auto& path, const fontglyphs::Placement& p) {
        const double scale = p.m.a;
        const std::vector<double> ref = exactstroke::render(p.width, p.height, p.m, path, width);
        const std::vector<uint8_t> coverage = render(path, width / scale, p);
        allRef.insert(allRef.end(), ref.begin(), ref.end());
        allCoverage.insert(allCoverage.end(), coverage.begin(), coverage.end());
    });
    StrokeError e;
    static_cast<exactcoverage::Error&>(e) = exactcoverage::edgeError(allRef, allCoverage);
    double ours = 0, exact = 0;
    for (size_t i = 0; i < allRef.size(); ++i) ours += allCoverage[i] / 255.0, exact += allRef[i];
    e.ink = exact > 0 ? ours / exact - 1 : 0;
    return e;
}

}  // namespace exactstroke
