// PathGeometry.cpp - see PathGeometry.h.
#include "platform/raster/PathGeometry.h"

namespace nme {

Bounds localBounds(const std::vector<DrawItem>& items) {
    Bounds b;
    for (const DrawItem& item : items) {
        if (!item.path.empty() && item.path.front().op != PathCommand::Move)
            b.include(0, 0);  // the pen's implicit start
        for (const PathCommand& cmd : item.path) {
            if (cmd.op == PathCommand::Curve) b.include(cmd.cx, cmd.cy);
            b.include(cmd.x, cmd.y);
        }
    }
    return b;
}

namespace {

// sqrt rather than hypot: it rounds the same on every target, so a drag
// picks the same glyph on all of them.
double distanceToSegment(Point p, Point a, Point b) { return std::sqrt(squaredDistanceToSegment(p, a, b)); }

// +1 or -1 when the edge a -> b crosses the ray from p to the right (the
// non-zero rule's count), 0 otherwise.
int windingCrossing(Point p, Point a, Point b) {
    if (a.y <= p.y && b.y > p.y) return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0 ? 1 : 0;
    if (b.y <= p.y && a.y > p.y) return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0 ? -1 : 0;
    return 0;
}

// The thickness a stroke is hit with: a stroke that cannot be drawn
// (non-finite thickness) only gets the slop.
double hitThickness(const DrawItem& item) { return std::isfinite(item.thickness) ? std::fabs(item.thickness) : 0.0; }

// How far from its drawn segments a stroke of `thickness` is hit.
double strokeReach(double thickness, double strokeSlop) { return std::fmax(thickness, strokeSlop) / 2; }

// Collects the flattened subpaths of one item.
struct FlatSink {
    FlatDrawing::Item& item;
    void moveTo(Point q) {
        item.subpaths.push_back({item.points.size(), 0});
        lineTo(q);
    }
    void lineTo(Point q) {
        item.points.push_back(q);
        ++item.subpaths.back().count;
    }
};

// Whether `p` hits one flattened item: inside by the non-zero rule (every
// subpath closed), or for strokes within `reach` of a drawn segment.
bool hitsItem(const FlatDrawing::Item& item, Point p, double reach) {
    int winding = 0;
    bool nearStroke = false;
    for (const FlatDrawing::Subpath& s : item.subpaths) {
        const Point* q = &item.points[s.first];
        for (size_t i = 1; i < s.count; ++i) {
            winding += windingCrossing(p, q[i - 1], q[i]);
            if (reach >= 0 && !nearStroke && distanceToSegment(p, q[i - 1], q[i]) <= reach) nearStroke = true;
        }
        winding += windingCrossing(p, q[s.count - 1], q[0]);  // the implicit closing edge
    }
    return winding != 0 || nearStroke;
}

}  // namespace

FlatDrawing flattenForHits(const std::vector<DrawItem>& items, double tolerance) {
    FlatDrawing flat;
    flat.tolerance = tolerance;
    auto identity = [](Point q) { return q; };
    for (const DrawItem& item : items) {
        FlatDrawing::Item& out = flat.items.emplace_back();
        out.isFill = item.isFill;
        out.thickness = hitThickness(item);
        FlatSink sink{out};
        flattenPath(item.path, identity, tolerance, sink);
    }
    return flat;
}

bool hitTest(const FlatDrawing& drawing, double x, double y, double strokeSlop) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    for (const FlatDrawing::Item& item : drawing.items) {
        double reach = item.isFill ? -1.0 : strokeReach(item.thickness, strokeSlop);
        if (!(reach >= 0) && !item.isFill) reach = 0;
        if (hitsItem(item, Point{x, y}, reach)) return true;
    }
    return false;
}

double hitReach(const std::vector<DrawItem>& items, double strokeSlop) {
    double reach = 0;
    for (const DrawItem& item : items)
        if (!item.isFill) reach = std::fmax(reach, strokeReach(hitThickness(item), strokeSlop));
    return reach;
}

bool hitTest(const std::vector<DrawItem>& items, double x, double y, double strokeSlop, double tolerance) {
    return hitTest(flattenForHits(items, tolerance), x, y, strokeSlop);
}

}  // namespace nme
