// DrawItem.h - the retained drawing of one Graphics object, as the rasterizer
// and the hit tester consume it.
//
// A Graphics records its calls into a list of DrawItems in drawing order:
//   - a fill item holds every segment drawn between beginFill and endFill
//     (all subpaths together, filled by the non-zero rule, each subpath
//     implicitly closed);
//   - a stroke item holds a run of segments drawn under one line style
//     (open subpaths stay open).
// Coordinates are in the owning object's local space, as doubles, so that
// measured bounds come out exact.
#pragma once

#include <cstdint>
#include <vector>

namespace nme {

struct PathCommand {
    enum Op : uint8_t { Move, Line, Curve };
    Op op;
    double x, y;  // end point
    double cx, cy;  // control point (Curve only)
};

struct DrawItem {
    bool isFill = true;
    uint32_t rgb = 0;  // 0xRRGGBB
    double alpha = 1.0;  // 0..1
    double thickness = 1.0;  // stroke width in local units (strokes only)
    std::vector<PathCommand> path;
    // Names this item's content: Graphics gives every item it changes a new
    // number, never used before, so that a renderer may keep its flattened
    // points across frames. 0 (an item made by hand): nothing is kept.
    uint64_t revision = 0;
};

// A number no item has had before, for DrawItem::revision.
uint64_t newDrawRevision();

}  // namespace nme
