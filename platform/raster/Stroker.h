// Stroker.h - the outline of a stroked polyline, as edges for a non-zero fill.
//
//     nme::Stroker stroker;   // keep it: it owns the scratch buffers
//     stroker.clearEdges();
//     for (const nme::Edge& e : stroker.stroke(points, radius, tolerance))   // one subpath, device pixels
//         ... e.a, e.b
//     stroker.edges();   // every subpath's edges since clearEdges()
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

#include <cstdint>
#include <span>
#include <vector>

namespace nme {

// A directed line of the outline, from `a` to `b`, and the run of the
// polyline it outlines (see Stroker::runCount).
struct Edge {
    Point a, b;
    uint32_t run = 0;
};

class Stroker {
public:
    // The outline's edges, in the stroker's own buffer: valid until the next
    // call. Handed over whole, so that the rasterizer takes them in one loop
    // rather than through a call per edge. They stay in the buffer, after
    // the edges of the strokes before, until clearEdges(): the rasterizer
    // reads a whole item's edges again where pieces overlap.
    std::span<const Edge> stroke(std::span<const Point> points, double radius, double tolerance);
    void clearEdges() {
        edges_.clear();
        centres_.clear();
    }
    std::span<const Edge> edges() const { return edges_; }

    // The runs of the last stroke. Its segments are cut into runs whose
    // directions stay within 45 degrees of the run's first one: with its
    // inner joins cut back (below), the stroke of such a run cannot cover a
    // point twice, nor can two runs that meet at a join that is cut back
    // while all their directions lie within a half plane. Where a join is
    // not cut back (its quads overlap) the numbers leave a gap; where a cut
    // join turns by 90 degrees or more from the run's first direction, the
    // segment before it and the one after it are runs of their own (the
    // cut keeps those two apart), and the rests of the two runs are no
    // neighbours. Runs whose numbers differ by one are neighbours, and so
    // are the last and the first of a loop when wrapsAround(). Each edge
    // names its run, numbered from 0 to runCount() - 1.
    uint32_t runCount() const { return runCount_; }
    bool wrapsAround() const { return wrapsAround_; }

    // The centre line of each run of the last stroke, as points in
    // centres() (kept, as the edges are, until clearEdges()): every point
    // of a run's pieces lies within the radius of its centre line, or a
    // little more on the outer side of a mitered join (no more than the
    // tolerance), so two runs whose centre lines keep further apart than
    // twice that cannot overlap. A run that is only a join's wedge has the
    // join's vertex alone.
    struct RunCentre {
        uint32_t first = 0, count = 0;  // in centres()
    };
    std::span<const RunCentre> runCentres() const { return runCentres_; }
    std::span<const Point> centres() const { return centres_; }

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
    struct Turn {
        // Of a join: as Join::innerSide; 0 at an end or straight on. A double,
        // so that the turns are measured two at a time.
        double innerSide = 0;
        double cutBack = 0;  // how far back from the vertex the inner sides would cross
        double dot = 0;  // of the two segments' directions
    };
    std::vector<Turn> turns_;  // per vertex
    // Only what the wedge needs of a join, so that the sides loop copies no
    // whole Join out of its registers.
    struct RoundJoin {
        size_t vertex;
        int innerSide;  // as Join's
        bool cut;
    };
    std::vector<RoundJoin> roundJoins_;  // the joins that are not mitered, in vertex order
    std::vector<Edge> edges_;  // the outlines since clearEdges()
    std::vector<uint32_t> runs_;  // per segment
    std::vector<RunCentre> runCentres_;  // per run of the last stroke
    std::vector<Point> centres_;  // the runs' centre lines since clearEdges()
    uint32_t runCount_ = 0;
    bool wrapsAround_ = false;

    // The polyline being stroked, after measureLine: n points (a loop's
    // last one, which meets its first, dropped), and the stroke's size.
    struct Line {
        const Point* p;
        size_t n;
        bool closed = false;
        size_t segments = 0;
        size_t endJoin = 0;  // vertices 1 .. endJoin - 1 (and 0 of a loop) are joins
        double radius = 0;
        double cosMaxStep = 0;  // the cosine of the largest turn of one arc edge
        // The vertex after `v`, round the loop (a plain test: a division per
        // vertex would cost more than the rest of its work).
        size_t next(size_t v) const { return v + 1 < n ? v + 1 : 0; }
        size_t segmentIn(size_t v) const { return v > 0 ? v - 1 : segments - 1; }
    };

    // The phases of stroke(), in order.
    Line measureLine(std::span<const Point> points);
    void measureTurns(const Line& line);
    void addSides(const Line& line);
    void addRoundJoins(const Line& line);
    void addCaps(const Line& line);

    // Where the two sides of a segment end: beside the line by the normal
    // (plus) and opposite it (minus), or where a join moves them.
    struct Ends {
        Point plus, minus;
    };
    static Segment measured(double dx, double dy);
    static void sidesAt(const Join& j, Point v, Point nIn, Point nOut, Ends& in, Ends& out);
    static Join joinAt(const Line& line, const Segment* seg, const Turn* turn, size_t v, size_t segIn, Point side);
    void addArcEdges(Point centre, Point from, Point to, double cosMaxStep, uint32_t run);
    // The "plus" side of a segment is the side of the normal (-u.y, u.x).
    static Point normal(const Segment& s, double radius) { return Point{-s.u.y * radius, s.u.x * radius}; }
    static Point plus(Point a, Point v) { return Point{a.x + v.x, a.y + v.y}; }
    static Point minus(Point a, Point v) { return Point{a.x - v.x, a.y - v.y}; }
};

}  // namespace nme
