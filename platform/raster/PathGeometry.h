// PathGeometry.h - flattening, bounds and hit testing of DrawItem paths.
//
// Usage:
//   nme::Bounds b = nme::localBounds(items);          // box in local units
//   bool hit = nme::hitTest(items, x, y, slop);       // x, y, slop in local units
//   nme::flattenPath(item.path, map, tolerance, sink); // curves -> line segments
//
// Bounds are the plain box over every point a path names: move and line end
// points, curve end points and curve control points. They are not the tight
// box of the curves, and stroke thickness is not added, so a glyph's measured
// size is the box of its outline data.
//
// Hit testing works in local coordinates. A point hits an item where the
// item would be filled by the non-zero rule. Stroke items count as filled
// too, with each subpath taken as a closed polygon, so an outlined glyph can
// be grabbed anywhere inside its outline but not inside a counter. A point
// also hits a stroke item within max(thickness, strokeSlop) / 2 of one of its
// drawn segments (the implicit closing edge is not drawn, so it does not
// count for this distance test). Curves are flattened to `tolerance`.
//
// Paths: a path that does not begin with Move starts at the local origin,
// as a fresh pen would. Non-finite coordinates never match a hit and are left
// out of bounds.
#pragma once

#include "platform/raster/DrawItem.h"
#include "platform/raster/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace nme {

// How far, in device pixels, flattened curves may stray from the true ones,
// for drawing and hit testing alike. At this tolerance (with the chords
// balanced, below) the coverage of a glyph's edge pixels is within a few
// 1/255 of the exact coverage of its curves.
constexpr double kCurveTolerance = 0.03;

// The box over every finite point of every item (see the note above).
Bounds localBounds(const std::vector<DrawItem>& items);

bool hitTest(const std::vector<DrawItem>& items, double x, double y, double strokeSlop,
             double tolerance = kCurveTolerance);
// How far outside localBounds(items) a point can still hit them: half the
// widest stroke, at least half the stroke slop; 0 when all are fills, which
// reach no further than their points.
double hitReach(const std::vector<DrawItem>& items, double strokeSlop);

// The items flattened once to `tolerance` for hit testing, so that a drawing
// hit by many mouse events is flattened only when it or its scale changes.
struct FlatDrawing {
    struct Subpath {
        size_t first, count;  // into points
    };
    struct Item {
        bool isFill = true;
        double thickness = 0;  // finite and >= 0
        std::vector<Point> points;
        std::vector<Subpath> subpaths;
    };
    double tolerance = 0;
    std::vector<Item> items;
};
FlatDrawing flattenForHits(const std::vector<DrawItem>& items, double tolerance);
bool hitTest(const FlatDrawing& drawing, double x, double y, double strokeSlop);

// Curves are cut into uniform steps in t; the count is the smallest that keeps
// every chord within `tolerance` of the curve. For a quadratic the distance of
// a chord over a t-step h is at most h^2 * |p0 - 2c + p1| / 4, so
// n = ceil(sqrt(|p0 - 2c + p1| / (4 tolerance))). The count is capped so that
// absurd coordinates cannot make a curve cost more than kMaxCurveSteps lines.
constexpr int kMaxCurveSteps = 1024;
inline int curveStepCount(Point p0, Point c, Point p1, double tolerance) {
    const double dx = p0.x - 2 * c.x + p1.x, dy = p0.y - 2 * c.y + p1.y;
    if (!(tolerance > 0)) tolerance = kCurveTolerance;
    // Overflow gives inf, which takes the cap; NaN fails both tests and gives 1.
    const double n = std::sqrt(std::sqrt(dx * dx + dy * dy) / (4 * tolerance));
    if (!(n > 1)) return 1;
    if (!(n < kMaxCurveSteps)) return kMaxCurveSteps;
    const int whole = int(n);  // ceil without a call into the math library
    return whole < n ? whole + 1 : whole;
}

// The t-step of a curve cut into n steps and the shift of its inner points
// (h^2 / 6, see flattenPath), made once for the counts most curves take
// rather than by two divisions in a chain per curve.
struct CurveStep {
    double h, shift;
};
constexpr CurveStep curveStep(int n) {
    const double h = 1.0 / n;
    return {h, h * h / 6};
}
inline constexpr int kTabledCurveSteps = 64;
inline constexpr auto kCurveSteps = [] {
    std::array<CurveStep, kTabledCurveSteps + 1> steps{};
    for (int n = 1; n <= kTabledCurveSteps; ++n) steps[n] = curveStep(n);
    return steps;
}();

// Walks a path, mapping each point through `map` (a callable Point -> Point),
// and calls sink.moveTo(Point) at the start of each subpath and
// sink.lineTo(Point) for the end of each straight piece, curves flattened in
// the mapped space. Subpaths are not closed here; the sink decides.
//
// Chords are balanced: a chord lies wholly on the inner side of the curve it
// cuts, so a plain polygon loses area along every convex run. Over a uniform
// t-step h a quadratic strays from each chord by the same vector, its bulge
// -(p0 - 2c + p1) h^2 / 4, and on average by 2/3 of it; so the inner points
// (never the end points, which meet the neighbouring pieces) are moved by 2/3
// of the bulge, and each inner chord then crosses the curve twice, leaving
// as much area out as it takes in. The distance to the curve falls to 2/3 of
// the tolerance at most, and the area an edge pixel misses to a fraction.
//
// The commands go in chunks: first every point of a chunk is mapped and
// every curve's step count found (independent chains of square roots and
// a division, which overlap), then the chunk's points are handed to the
// sink in order.
template <class Map, class Sink>
void flattenPath(const std::vector<PathCommand>& path, const Map& map, double tolerance, Sink& sink) {
    Point local{0, 0};
    Point mapped = map(local);
    if (path.empty()) return;
    if (path.front().op != PathCommand::Move) sink.moveTo(mapped);
    constexpr size_t kChunk = 32;
    struct Mapped {
        Point end, c;  // c: a curve's control point
        int steps;
    };
    Mapped chunk[kChunk];
    for (size_t first = 0; first < path.size(); first += kChunk) {
        const size_t count = std::min(kChunk, path.size() - first);
        const PathCommand* cmds = path.data() + first;
        Point from = mapped;
        for (size_t k = 0; k < count; ++k) {
            const PathCommand& cmd = cmds[k];
            Mapped& m = chunk[k];
            m.end = map(Point{cmd.x, cmd.y});
            if (cmd.op == PathCommand::Curve) {
                m.c = map(Point{cmd.cx, cmd.cy});
                m.steps = curveStepCount(from, m.c, m.end, tolerance);
            }
            if (cmd.op == PathCommand::Move || cmd.op == PathCommand::Line || cmd.op == PathCommand::Curve)
                from = m.end;
        }
        for (size_t k = 0; k < count; ++k) {
            const Point end = chunk[k].end;
            switch (cmds[k].op) {
            case PathCommand::Move: sink.moveTo(end); break;
            case PathCommand::Line: sink.lineTo(end); break;
            case PathCommand::Curve: {
                const Point c = chunk[k].c;
                const int n = chunk[k].steps;
                // B(t) = p0 + t (b + t a), a = p0 - 2c + p1, b = 2 (c - p0): Horner's
                // form, the inner points starting from p0 moved by -a h^2 / 6.
                const Point a{mapped.x - 2 * c.x + end.x, mapped.y - 2 * c.y + end.y};
                const Point b{2 * (c.x - mapped.x), 2 * (c.y - mapped.y)};
                const CurveStep step = n <= kTabledCurveSteps ? kCurveSteps[n] : curveStep(n);
                const double h = step.h, shift = step.shift;
                const Point start{mapped.x - a.x * shift, mapped.y - a.y * shift};
                for (int i = 1; i < n; ++i) {
                    const double t = i * h;
                    sink.lineTo(Point{start.x + t * (b.x + t * a.x), start.y + t * (b.y + t * a.y)});
                }
                sink.lineTo(end);
                break;
            }
            default:  // an op outside the enum: ignore it rather than guess
                continue;
            }
            mapped = end;
        }
    }
}

}  // namespace nme
