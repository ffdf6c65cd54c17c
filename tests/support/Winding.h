// Winding.h - the winding number of a set of line segments around a point,
// as the non-zero fill counts it: the signed crossings of the ray to the
// right. The geometry tests and the exact stroke reference ask it of
// anything with endpoints `a` and `b` (the stroker's edges, the reference's
// polylines).
//
//     testsupport::windingAt(edges, {x, y}) != 0   // inside
#pragma once

#include "platform/raster/Geometry.h"

namespace testsupport {

template <class Segments>
int windingAt(const Segments& segments, nme::Point p) {
    int w = 0;
    for (const auto& e : segments) {
        const double side = (e.b.x - e.a.x) * (p.y - e.a.y) - (p.x - e.a.x) * (e.b.y - e.a.y);
        if (e.a.y <= p.y && e.b.y > p.y && side > 0) ++w;
        if (e.b.y <= p.y && e.a.y > p.y && side < 0) --w;
    }
    return w;
}

}  // namespace testsupport
