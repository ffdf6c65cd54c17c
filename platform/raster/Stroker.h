// Stroker.h - the outline of a stroked polyline, as edges for a non-zero fill.
//
//     struct Edges : nme::EdgeSink { void addEdge(nme::Point a, nme::Point b) override { ... } } edges;
//     nme::Stroker stroker;   // keep it: it owns the scratch buffers
//     stroker.stroke(points, radius, tolerance, edges);   // one subpath, device pixels
//
// A stroke is the union of filled pieces: a quad around each segment, a
// round wedge on the outer side of each join and a half disc on each open
// end (round joins and caps). All pieces have the same orientation, so
// wherever two of them abut their shared edges cancel in a signed-area
// accumulation; only the outline edges that do not cancel are emitted. The
// edges are meant for the non-zero rule: filled, they cover every point
// within `radius` of the polyline, arcs flattened to chords that stay
// within `tolerance` of the circle.
//
// A polyline whose last point meets its first is stroked as a closed loop:
// joined all round, no caps, no notch at its start. Repeated points are
// skipped; a polyline of one distinct point draws nothing.
//
// Points must be finite and within +-kCoordLimit, radius > 0 and finite,
// tolerance > 0. Arc subdivision is capped, so no input makes it hang.
#pragma once

#include "platform/raster/Geometry.h"

#include <span>
#include <vector>

namespace nme {

// Where the stroker puts its edges: each is a directed line from `a` to `b`.
class EdgeSink {
public:
    virtual void addEdge(Point a, Point b) = 0;

protected:
    ~EdgeSink() = default;
};

class Stroker {
public:
    void stroke(std::span<const Point> points, double radius, double tolerance, EdgeSink& sink);

private:
    struct Segment {
        Point u;  // unit direction
        double length;
    };
    struct Join {
        int innerSide = 0;  // +1 / -1: inner side is the normal's / the other; 0: straight on
        bool cut = false;  // the inner sides are cut back to `corner`
        Point corner;
        bool mitered = false;  // the outer sides meet at `outer` (a turn one chord would round)
        Point outer;
    };
    // Scratch kept across calls so steady-state stroking does not allocate.
    std::vector<Point> points_;  // the polyline without repeated points
    std::vector<Segment> segments_;
    std::vector<Join> joins_;  // per vertex

    static void addArcEdges(Point centre, Point from, Point to, double cosMaxStep, EdgeSink& sink, int depth = 0);
};

}  // namespace nme
