// PathGeometry.cpp - see PathGeometry.h.
#include "platform/PathGeometry.h"


namespace nme {

void Bounds::include(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

Bounds localBounds(const std::vector<DrawItem>& items) {
    Bounds b;
    for (const DrawItem& item : items) {
        if (!item.path.empty() && item.path.front().op != PathCommand::Move)
            b.include(0, 0);  // the pen's implicit start
        for (const PathCommand& cmd : item.path) {
            if (cmd.op == PathCommand::Curve)
                b.include(cmd.cx, cmd.cy);
            b.include(cmd.x, cmd.y);
        }
    }
    return b;
}

Bounds transformBounds(const Bounds& b, const Matrix& m) {
    Bounds out;
    if (b.empty)
        return out;
    const double xs[2] = {b.minX, b.maxX}, ys[2] = {b.minY, b.maxY};
    for (double x : xs)
        for (double y : ys)
            out.include(m.mapX(x, y), m.mapY(x, y));
    return out;
}

int curveStepCount(Point p0, Point c, Point p1, double tolerance) {
    double dx = p0.x - 2 * c.x + p1.x, dy = p0.y - 2 * c.y + p1.y;
    double dd = std::sqrt(dx * dx + dy * dy);  // overflow gives inf: the step cap
    if (!(tolerance > 0))
        tolerance = 0.1;
    double n = std::ceil(std::sqrt(dd / (4 * tolerance)));
    if (!(n >= 1))  // also catches NaN
        return 1;
    return n < kMaxCurveSteps ? int(n) : kMaxCurveSteps;
}

namespace {

double distanceToSegment(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    // sqrt rather than hypot: it rounds the same on every target, so a drag
    // picks the same glyph on all of them.
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Accumulates the non-zero winding number of one item around a point, and
// for strokes whether a drawn segment passes within `reach` of it.
struct HitSink {
    Point p;
    double reach = -1;  // negative for fills: no proximity test
    int winding = 0;
    bool nearStroke = false;
    Point start, last;
    bool open = false;

    void edge(Point a, Point b) {
        if (a.y <= p.y && b.y > p.y) {
            if ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0)
                ++winding;
        } else if (b.y <= p.y && a.y > p.y) {
            if ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0)
                --winding;
        }
    }
    void closeSubpath() {
        if (open)
            edge(last, start);
        open = false;
    }
    void moveTo(Point q) {
        closeSubpath();
        start = last = q;
        open = true;
    }
    void lineTo(Point q) {
        edge(last, q);
        if (reach >= 0 && distanceToSegment(p, last, q) <= reach)
            nearStroke = true;
        last = q;
    }
};

}  // namespace

bool hitTest(const std::vector<DrawItem>& items, double x, double y, double strokeSlop, double tolerance) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    auto identity = [](Point q) { return q; };
    for (const DrawItem& item : items) {
        // A stroke that cannot be drawn (non-finite thickness) only gets the slop.
        double thickness = std::isfinite(item.thickness) ? std::fabs(item.thickness) : 0.0;
        double reach = item.isFill ? -1.0 : std::fmax(thickness, strokeSlop) / 2;
        if (!(reach >= 0) && !item.isFill)
            reach = 0;
        HitSink sink;
        sink.p = Point{x, y};
        sink.reach = reach;
        flattenPath(item.path, identity, tolerance, sink);
        sink.closeSubpath();
        if (sink.winding != 0 || sink.nearStroke)
            return true;
    }
    return false;
}

}  // namespace nme
