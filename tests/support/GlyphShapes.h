// GlyphShapes.h - glyph-like stand-in outlines for the rasterizer tests.
//
// Usage:
//   std::vector<nme::PathCommand> g = glyphshapes::glyph(i);   // i = 0..11
//   nme::Matrix m = glyphshapes::placement(i, 200);            // row with baseline y 200
//   glyphshapes::appendEllipse(path, cx, cy, rx, ry, steps, clockwise);
//
// Outlines are in font units (1024 per em, y down, baseline at 0, ink above
// it), made only of quadratic curves: a wobbly outer contour of 40 curves,
// and for some glyphs a counter of 16 curves wound the other way, like an
// "o". Every contour ends on its start point, as font outlines do. At
// placement()'s scale of 100/1024 each glyph is about 90 px high and 50 px
// wide, and twelve of them make a row like the text "Hello world!".
#pragma once

#include "platform/raster/DrawItem.h"
#include "platform/raster/Geometry.h"

#include <cmath>
#include <vector>

namespace glyphshapes {

constexpr double kScale = 100.0 / 1024.0;
constexpr int kGlyphCount = 12;

// A closed curve r(t) = 1 + wobble * sin(lobes * t + phase) around (cx, cy),
// approximated by `steps` quadratics that pass through the curve at their
// ends and their middles.
inline void appendContour(std::vector<nme::PathCommand>& path, double cx, double cy, double rx, double ry,
                          double wobble, int lobes, double phase, int steps, bool clockwise) {
    auto at = [&](int k) {
        double t = 3.14159265358979323846 * k / steps * (clockwise ? 1 : -1);
        double r = 1 + wobble * std::sin(lobes * t + phase);
        return std::pair{cx + rx * r * std::cos(t), cy + ry * r * std::sin(t)};
    };
    auto [x0, y0] = at(0);
    path.push_back({nme::PathCommand::Move, x0, y0, 0, 0});
    for (int i = 0; i < steps; ++i) {
        auto [sx, sy] = at(2 * i);
        auto [mx, my] = at(2 * i + 1);
        auto [ex, ey] = i + 1 == steps ? at(0) : at(2 * i + 2);
        // The control point that makes the curve pass through (mx, my) at t = 1/2.
        path.push_back({nme::PathCommand::Curve, ex, ey, 2 * mx - (sx + ex) / 2, 2 * my - (sy + ey) / 2});
    }
}

inline void appendEllipse(std::vector<nme::PathCommand>& path, double cx, double cy, double rx, double ry, int steps,
                          bool clockwise) {
    appendContour(path, cx, cy, rx, ry, 0, 0, 0, steps, clockwise);
}

inline std::vector<nme::PathCommand> glyph(int index) {
    std::vector<nme::PathCommand> path;
    double w = 420 + 40 * (index % 4), h = 820 + 30 * (index % 5);
    double cx = w / 2 + 40, cy = -h / 2;
    appendContour(path, cx, cy, w / 2, h / 2, 0.05 + 0.02 * (index % 3), 3 + index % 4, 0.7 * index, 40, false);
    if (index % 3 != 1)  // a counter on two glyphs of three
        appendContour(path, cx + 10, cy - 40, w / 5, h / 5, 0.03, 2, 0.3 * index, 16, true);
    return path;
}

// Local-to-device transform of glyph `index` in a row with baseline `baselineY`.
inline nme::Matrix placement(int index, double baselineY) {
    return {kScale, 0, 0, kScale, 40.0 + 80.0 * index, baselineY};
}

}  // namespace glyphshapes
