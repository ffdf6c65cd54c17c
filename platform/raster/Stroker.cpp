// Stroker.cpp - see Stroker.h for what a stroke is made of.
#include "platform/raster/Stroker.h"

#include <algorithm>
#include <cmath>

namespace nme {

namespace {

constexpr int kMaxArcDepth = 8;  // at most 256 edges per arc
constexpr double kCos45 = 0.70710678118654752;

// Coordinates are within +-kCoordLimit, so the squares cannot overflow.
double squaredDistance(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

}  // namespace

// Edges along an arc around `c` from c + from to c + to (both at the same
// distance r from c), turning clockwise on screen (the negative direction of
// the y-down rotation): the short way, or a half turn where `to` is opposite
// `from`. The arc is halved until each piece turns by no more than the angle
// whose cosine is cosMaxStep. Only + - * / and sqrt place the points, which
// round the same on every IEEE double target, so the edges (and pixels) do
// not depend on the platform's sin, cos or atan2.
//
// The halving goes depth first, the first half before the second, with the
// second halves still to do on a short stack rather than in nested calls.
// Declared inline: in a position-independent build the compiler keeps an
// exported function out of line (a shared library's user may replace it).
inline void Stroker::addArcEdges(Point c, Point from, Point to, double cosMaxStep, uint32_t run) {
    struct Pending {
        Point to;
        int depth;
    };
    Pending pending[kMaxArcDepth];
    int count = 0, depth = 0;
    for (;;) {
        const double r2 = from.x * from.x + from.y * from.y;
        if (depth >= kMaxArcDepth || from.x * to.x + from.y * to.y >= cosMaxStep * r2) {
            edges_.push_back({Point{c.x + from.x, c.y + from.y}, Point{c.x + to.x, c.y + to.y}, run});
            if (count == 0) return;
            from = to;
            --count;
            to = pending[count].to;
            depth = pending[count].depth;
            continue;
        }
        const Point sum{from.x + to.x, from.y + to.y};
        const double sum2 = sum.x * sum.x + sum.y * sum.y;
        Point mid{from.y, -from.x};  // a quarter turn on, where from and to are opposite
        if (sum2 > r2 * 1e-12) {
            const double k = std::sqrt(r2 / sum2);
            mid = {sum.x * k, sum.y * k};
        }
        ++depth;
        pending[count++] = {to, depth};
        to = mid;
    }
}

// A segment's unit direction and length, from the difference of its ends
// (the same square whether taken a - b or b - a).
Stroker::Segment Stroker::measured(double dx, double dy) {
    const double length = std::sqrt(dx * dx + dy * dy), inverse = 1 / length;
    return {{dx * inverse, dy * inverse}, length};
}

// The polyline without repeated points, so that every segment has a
// direction; a line without any (as flattened curves are) is used as it is.
// A polyline whose last point meets its first is a loop, its last point
// dropped. Each segment is measured on the way: the test for a repeat
// already holds its squared length.
Stroker::Line Stroker::measureLine(std::span<const Point> points) {
    const Point* p = points.data();
    const size_t count = points.size();
    if (segments_.size() < count) segments_.resize(count);
    Segment* seg = segments_.data();
    // Counted in a double, so that the loop goes two segments at a time.
    double repeats = 0;
    for (size_t i = 1; i < count; ++i) {
        const double dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y, d2 = dx * dx + dy * dy;
        const double length = std::sqrt(d2), inverse = 1 / length;
        seg[i - 1] = {{dx * inverse, dy * inverse}, length};
        repeats += d2 > 1e-18 ? 0.0 : 1.0;
    }
    size_t repeat = count;
    if (repeats > 0) {
        repeat = 1;
        while (squaredDistance(p[repeat], p[repeat - 1]) > 1e-18) ++repeat;
    }
    Line line{p, count};
    if (repeat < count) {
        points_.assign(p, p + repeat);
        for (size_t i = repeat + 1; i < count; ++i)
            if (squaredDistance(p[i], points_.back()) > 1e-18) points_.push_back(p[i]);
        line.p = points_.data();
        line.n = points_.size();
        for (size_t i = repeat; i < line.n; ++i)
            seg[i - 1] = measured(line.p[i].x - line.p[i - 1].x, line.p[i].y - line.p[i - 1].y);
    }
    line.closed = line.n >= 3 && squaredDistance(line.p[line.n - 1], line.p[0]) <= 1e-12;
    if (line.closed) {
        --line.n;
        seg[line.n - 1] = measured(line.p[0].x - line.p[line.n - 1].x, line.p[0].y - line.p[line.n - 1].y);
    }
    line.segments = line.closed ? line.n : line.n - 1;
    line.endJoin = line.closed ? line.n : line.n - 1;
    return line;
}

// Each join's turn; the ends of an open line turn nowhere.
void Stroker::measureTurns(const Line& line) {
    if (turns_.size() < line.n) turns_.resize(line.n);
    Turn* turn = turns_.data();
    const Segment* seg = segments_.data();
    const double radius = line.radius;
    // Without a branch, so that the loop goes two turns at a time.
    auto turnBetween = [radius](const Segment& in, const Segment& out, Turn& t) {
        const double cross = in.u.x * out.u.y - in.u.y * out.u.x, dot = in.u.x * out.u.x + in.u.y * out.u.y;
        // Distance from the vertex back to the inner corner: r tan(turn / 2).
        const double onePlus = 1 + dot, cutBack = radius * std::fabs(cross) / std::max(onePlus, 1e-12);
        const bool straight = (std::fabs(cross) < 1e-12) & (dot > 0);
        const double side = cross > 0 ? 1.0 : -1.0, cut = onePlus > 1e-12 ? cutBack : kCoordLimit;
        t.dot = dot;
        t.innerSide = straight ? 0.0 : side;
        t.cutBack = straight ? 0.0 : cut;
    };
    if (line.closed)
        turnBetween(seg[line.segments - 1], seg[0], turn[0]);
    else
        turn[0] = turn[line.n - 1] = Turn{};
    for (size_t v = 1; v < line.endJoin; ++v) turnBetween(seg[v - 1], seg[v], turn[v]);
}

// On the inner side of a join the two quads would overlap, so both are cut
// back to the point where their inner edges cross. That is only possible
// where the point lies within both segments, beside what the joins at
// their other ends cut back on the same side (the stroke is no wider than
// the curve's radius); elsewhere the quads keep their corners, joined
// through the vertex, and overlap, and the runs on either side are no
// neighbours: the rasterizer works out the pixels where they meet exactly.
// A join at the other end is counted with its whole cut, whether it is cut
// or not, so that the choice at each join stands on its own.
//
// The join at vertex v, where segment segIn (v - 1 round the loop) meets v;
// `side` is segIn's normal.
inline Stroker::Join Stroker::joinAt(const Line& line, const Segment* seg, const Turn* turn, size_t v, size_t segIn,
                                     Point side) {
    Join j;
    const Turn& t = turn[v];
    if (t.innerSide == 0) return j;  // straight on: the quads meet edge to edge
    j.innerSide = int(t.innerSide);
    const Segment &in = seg[segIn], &out = seg[v];
    const double cutBack = t.cutBack;
    // The other ends: the start of the segment in, the end of the one out.
    const Turn &before = turn[segIn], &after = turn[line.next(v)];
    const double cutBefore = before.innerSide == t.innerSide ? before.cutBack : 0.0;
    const double cutAfter = after.innerSide == t.innerSide ? after.cutBack : 0.0;
    if (cutBack <= in.length - cutBefore && cutBack <= out.length - cutAfter) {
        j.cut = true;
        j.corner = {line.p[v].x - in.u.x * cutBack + t.innerSide * side.x,
                    line.p[v].y - in.u.y * cutBack + t.innerSide * side.y};
        // A turn that one chord would round: the outer sides simply meet,
        // at the mirror of the inner corner, about as far outside the
        // round join as that chord lies inside it. It saves the join's
        // edges on the many small turns of a flattened curve.
        if (t.dot >= line.cosMaxStep) {
            j.mitered = true;
            j.outer = {2 * line.p[v].x - j.corner.x, 2 * line.p[v].y - j.corner.y};
        }
    }
    return j;
}

// The ends the sides of the segments either side of vertex `v` meet at
// join `j`: each side's own end, beside the vertex by its normal, but the
// inner corner on the inner side where the join is cut back, and the outer
// point on the outer side where it is mitered.
inline void Stroker::sidesAt(const Join& j, Point v, Point nIn, Point nOut, Ends& in, Ends& out) {
    if (j.mitered) {  // both sides meet the next segment's: a cut join's most common kind
        in = j.innerSide > 0 ? Ends{j.corner, j.outer} : Ends{j.outer, j.corner};
        out = in;
        return;
    }
    in = {plus(v, nIn), minus(v, nIn)};
    out = {plus(v, nOut), minus(v, nOut)};
    if (j.cut) {
        if (j.innerSide > 0)
            in.plus = out.plus = j.corner;
        else
            in.minus = out.minus = j.corner;
    }
}

// The long sides of each quad, ending at the inner corners where cut back,
// and each run's centre line: its segments (consecutive, as runs are) as a
// line of points. Joins that need edges of their own are kept, in vertex
// order, for after the sides; a join is worked out once, at the end of the
// segment before it (the first of a loop before all), where the next
// segment's run is chosen.
void Stroker::addSides(const Line& line) {
    const Point* p = line.p;
    const size_t segments = line.segments;
    roundJoins_.clear();
    auto keepRound = [&](size_t v, const Join& j) {
        if (j.innerSide != 0 && !j.mitered) roundJoins_.push_back({v, j.innerSide, j.cut});
    };
    // The scratch in locals, which stay in registers as edges are added.
    const Segment* const seg = segments_.data();
    const Turn* const turn = turns_.data();
    const double radius = line.radius;
    const Join first =
        line.closed ? joinAt(line, seg, turn, 0, segments - 1, normal(seg[segments - 1], radius)) : Join{};
    keepRound(0, first);
    if (runs_.size() < segments) runs_.resize(segments);
    uint32_t* runs = runs_.data();
    runs[0] = 0;
    Point runDirection = segments_[0].u;  // the first of the current run
    // The run of segment `s` after the join `j` before it: the same while
    // its direction keeps within 45 degrees of the run's first; the next
    // number where the two runs' directions keep within a half plane (less
    // than 90 degrees between their firsts); a gap where they may not, and
    // where the join's quads overlap.
    //
    // Where a cut join turns a run's way by 90 degrees or more, the two
    // segments at the join are runs of their own: the join's cut keeps
    // those two apart, so they are neighbours, and each is a neighbour of
    // the rest of its run; only the rests, which may bend towards each
    // other, are not.
    size_t runStart = 0;  // the current run's first segment
    bool alone = false;  // the current run is a segment after such a join
    auto runAfter = [&](size_t i, const Join& j, size_t s) {
        const Point u = seg[s].u;
        const bool overlapping = j.innerSide != 0 && !j.cut;
        const double dot = u.x * runDirection.x + u.y * runDirection.y;
        if (!overlapping && dot >= kCos45) [[likely]] {  // on in the run; after a segment alone, the rest of its run
            runs[s] = runs[i] + (alone ? 1 : 0);
            if (alone) runStart = s;
            alone = false;
            return;
        }
        const bool turned = dot <= 0;
        runDirection = u;
        alone = false;
        if (turned && !overlapping) {
            if (i != runStart) runs[i] += 1;  // the last segment, a run of its own
            runStart = s;
            alone = true;
            runs[s] = runs[i] + 1;
            return;
        }
        runStart = s;
        runs[s] = runs[i] + (overlapping || turned ? 2 : 1);
    };
    // The centre line of the run open since `centreStart`, ended at `end`.
    uint32_t centreStart = uint32_t(centres_.size());
    auto endCentre = [&](uint32_t run, Point end) {
        centres_.push_back(end);
        runCentres_.resize(run, RunCentre{});  // the numbers in a gap have no line of their own
        runCentres_.push_back({centreStart, uint32_t(centres_.size()) - centreStart});
        centreStart = uint32_t(centres_.size());
    };
    // Segment i's sides, from the ends the join before it left to those the
    // join after it leaves.
    edges_.reserve(edges_.size() + 2 * segments);
    uint32_t lastRun = 0;
    auto addSegment = [&](size_t i, const Ends& from, const Ends& to) {
        const uint32_t run = runs[i];
        if (run != lastRun) endCentre(lastRun, p[i]);
        lastRun = run;
        centres_.push_back(p[i]);
        edges_.push_back({from.plus, to.plus, run});
        edges_.push_back({to.minus, from.minus, run});
    };
    const Point n0 = normal(seg[0], radius);
    Ends firstIn, from;  // the ends of the last segment and the first at vertex 0
    if (line.closed) {
        sidesAt(first, p[0], normal(seg[segments - 1], radius), n0, firstIn, from);
    } else {
        from = {plus(p[0], n0), minus(p[0], n0)};
    }
    Point nIn = n0;
    for (size_t i = 0; i + 1 < segments; ++i) {
        const size_t e = i + 1;
        const Join je = joinAt(line, seg, turn, e, i, nIn);
        keepRound(e, je);
        runAfter(i, je, e);
        const Point nOut = normal(seg[e], radius);
        Ends to, next;
        sidesAt(je, p[e], nIn, nOut, to, next);
        addSegment(i, from, to);
        from = next;
        nIn = nOut;
    }
    const size_t last = segments - 1;
    if (line.closed) {
        addSegment(last, from, firstIn);
    } else {
        addSegment(last, from, Ends{plus(p[last + 1], nIn), minus(p[last + 1], nIn)});
    }
    runCount_ = runs[last] + 1;
    endCentre(runs[last], p[line.next(last)]);
    // The last run meets the first round a loop as any two runs meet.
    wrapsAround_ = line.closed && runCount_ > 1 && (first.innerSide == 0 || first.cut) &&
                   runDirection.x * segments_[0].u.x + runDirection.y * segments_[0].u.y > 0;
}

// A round wedge on the outer side of each join kept by addSides, and where
// the inner sides were not cut back, the edges that close the quads through
// the vertex.
void Stroker::addRoundJoins(const Line& line) {
    const Point* p = line.p;
    for (const RoundJoin& j : roundJoins_) {
        const size_t v = j.vertex;
        Point nIn = normal(segments_[line.segmentIn(v)], line.radius), nOut = normal(segments_[v], line.radius);
        // Each edge through the vertex closes one of the two quads, in its
        // run. The wedge, which overlaps neither quad, takes the number in
        // the gap between runs that are no neighbours, so that it is a
        // neighbour of both; else it is in the run after it.
        const uint32_t runIn = runs_[line.segmentIn(v)], runOut = runs_[v];
        const uint32_t wedge = v != 0 && runOut == runIn + 2 ? runIn + 1 : runOut;
        if (wedge != runOut) {
            runCentres_[wedge] = {uint32_t(centres_.size()), 1};
            centres_.push_back(p[v]);
        }
        if (j.innerSide < 0) {
            addArcEdges(p[v], nIn, nOut, line.cosMaxStep, wedge);  // outer wedge on the plus side
            if (!j.cut) {
                edges_.push_back({minus(p[v], nOut), p[v], runOut});
                edges_.push_back({p[v], minus(p[v], nIn), runIn});
            }
        } else {
            addArcEdges(p[v], Point{-nOut.x, -nOut.y}, Point{-nIn.x, -nIn.y}, line.cosMaxStep, wedge);
            if (!j.cut) {
                edges_.push_back({plus(p[v], nIn), p[v], runIn});
                edges_.push_back({p[v], plus(p[v], nOut), runOut});
            }
        }
    }
}

// Round caps, around the back of the start and the front of the end.
void Stroker::addCaps(const Line& line) {
    Point n0 = normal(segments_[0], line.radius), n1 = normal(segments_[line.segments - 1], line.radius);
    addArcEdges(line.p[0], Point{-n0.x, -n0.y}, n0, line.cosMaxStep, runs_[0]);
    addArcEdges(line.p[line.n - 1], n1, Point{-n1.x, -n1.y}, line.cosMaxStep, runs_[line.segments - 1]);
}

std::span<const Edge> Stroker::stroke(std::span<const Point> points, double radius, double tolerance) {
    const size_t start = edges_.size();
    runCount_ = 0;
    wrapsAround_ = false;
    runCentres_.clear();
    Line line = measureLine(points);
    if (line.n < 2) return {};  // zero-length strokes draw nothing
    line.radius = radius;
    // The largest turn per arc edge whose chord stays within `tolerance` of
    // the circle is 2 acos(1 - tolerance / radius); its cosine, by the double
    // angle formula, is 2 (1 - tolerance / radius)^2 - 1. For a stroke no
    // wider than the tolerance, a quarter turn.
    const double k = 1 - tolerance / radius;
    line.cosMaxStep = tolerance < radius ? 2 * k * k - 1 : 0.0;
    measureTurns(line);
    addSides(line);
    addRoundJoins(line);
    if (!line.closed) addCaps(line);
    return std::span<const Edge>(edges_).subspan(start);
}

}  // namespace nme
