// Geometry.cpp - see Geometry.h.
#include "platform/raster/Geometry.h"

#include <cmath>

namespace nme {

std::optional<Matrix> inverse(const Matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    // A NaN determinant passes the zero test, so only isfinite catches it.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Matrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    // Undoes the move through the inverted linear part, so r.a to r.d must be set first. Scale 2
    // with tx 10 gives r.a 0.5 and tx -5: 4 maps to 18 and back to 4.
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    return r;
}

void Bounds::include(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // The first point replaces the zero corners, which would otherwise pull the origin into the
    // box.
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

Bounds transformBounds(const Bounds& b, const Matrix& m) {
    Bounds out;
    if (b.empty) return out;
    const double xs[2] = {b.minX, b.maxX}, ys[2] = {b.minY, b.maxY};
    // Under rotation or skew, any corner may become an extreme.
    for (double x : xs)
        for (double y : ys) out.include(m.mapX(x, y), m.mapY(x, y));
    return out;
}

PixelRect pixelRect(const Bounds& b, double margin, int width, int height) {
    if (b.empty || !(margin >= 0)) return {};
    // Clamped before the conversion to int, so any finite box converts safely.
    auto clampTo = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    // Rounds outward: minX 2.5 and maxX 4.2 with margin 1 give columns [1, 6).
    PixelRect r{clampTo(std::floor(b.minX - margin), width), clampTo(std::floor(b.minY - margin), height),
                clampTo(std::ceil(b.maxX + margin), width), clampTo(std::ceil(b.maxY + margin), height)};
    // A box wholly off the frame clamps to zero width or height; returning the default rectangle
    // makes such results compare equal.
    return r.empty() ? PixelRect{} : r;
}

}  // namespace nme
