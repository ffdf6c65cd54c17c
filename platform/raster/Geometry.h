// Geometry.h - the plane the rasterizer, the hit tester and the display list
// share: points, affine matrices, boxes in doubles and rectangles of pixels.
//
//     nme::Matrix m{2, 0, 0, 2, 10, 0};            // scale by 2, then move 10 right
//     nme::Bounds b;  b.include(0, 0);  b.include(4, 3);
//     nme::Bounds onScreen = nme::transformBounds(b, m);
//     nme::PixelRect r = nme::pixelRect(onScreen, 1, 1024, 768);
//     std::optional<nme::Matrix> back = nme::inverse(m);
//
// Coordinates are doubles, y down. Boxes leave out non-finite points, so one
// bad coordinate cannot make a box cover everything.
#pragma once

#include <algorithm>
#include <optional>

namespace nme {

// The rasterizer clamps device coordinates to +-kCoordLimit, so that their
// squares and differences stay finite.
constexpr double kCoordLimit = 1e150;

struct Point {
    double x = 0, y = 0;
};

// The square of the distance from p to the segment a-b (a point where a and
// b meet). Only + - * /, so it rounds alike on every target.
inline double squaredDistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

// 2D affine transform: device = (a*x + c*y + tx, b*x + d*y + ty).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    double mapX(double x, double y) const { return a * x + c * y + tx; }
    double mapY(double x, double y) const { return b * x + d * y + ty; }
    // this applied after `inner`.
    Matrix operator*(const Matrix& inner) const {
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b,        a * inner.c + c * inner.d,
                b * inner.c + d * inner.d, a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
};

// The inverse of `m`, or nothing when it is singular or not finite.
std::optional<Matrix> inverse(const Matrix& m);

struct Bounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;

    void include(double x, double y);
    double width() const { return empty ? 0.0 : maxX - minX; }
    double height() const { return empty ? 0.0 : maxY - minY; }
};

// The box, in the outer space, around the four corners of `b` mapped by `m`.
Bounds transformBounds(const Bounds& b, const Matrix& m);

// A rectangle of whole pixels, [x0, x1) x [y0, y1); empty unless x0 < x1 and y0 < y1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return !(x0 < x1 && y0 < y1); }
    bool meets(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    PixelRect intersection(const PixelRect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The smallest rectangle holding both; an empty one holds nothing.
    PixelRect unionWith(const PixelRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    long long area() const { return empty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};

// The pixels that `b`, grown by `margin` on every side, touches, within
// [0, width) x [0, height); empty for an empty or non-finite box.
PixelRect pixelRect(const Bounds& b, double margin, int width, int height);

}  // namespace nme
