// StrokerTest.cpp - the stroke outline as geometry: which points its edges
// cover by the non-zero rule, without rendering a pixel (the rasterizer's
// Cairo cases check the pixels).
#include "platform/raster/Stroker.h"
#include "tests/support/Winding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

using namespace nme;

namespace {

// A copy of the stroker's edges, which its next call overwrites.
std::vector<Edge> copyOf(std::span<const Edge> edges) { return {edges.begin(), edges.end()}; }

using testsupport::windingAt;

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Distance from `p` to the polyline (its closing edge included when it ends
// where it starts, which the list then already holds as its last segment).
double distanceToPolyline(const std::vector<Point>& line, Point p) {
    double d = std::hypot(p.x - line[0].x, p.y - line[0].y);
    for (size_t i = 1; i < line.size(); ++i) d = std::min(d, distanceToSegment(p, line[i - 1], line[i]));
    return d;
}

struct StrokeCase {
    std::string name;
    std::vector<Point> line;
    double radius;
};
void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

std::vector<Point> circle(double cx, double cy, double r, int steps) {
    std::vector<Point> pts;
    for (int k = 0; k <= steps; ++k) {
        const double t = 2 * 3.14159265358979323846 * (k % steps) / steps;
        pts.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return pts;
}

std::vector<StrokeCase> strokeCases() {
    return {
        {"OpenSegmentWithRoundCaps", {{10, 10}, {60, 30}}, 4},
        {"LeftAndRightTurns", {{10, 10}, {60, 10}, {60, 50}, {100, 50}, {100, 90}}, 5},
        {"Hairpin", {{10, 40}, {110, 50}, {10, 60}}, 3},
        {"RepeatedPointsInside", {{10, 10}, {10, 10}, {50, 10}, {50, 10}, {50, 40}}, 3},
        {"ClosedSquareFromACorner", {{20, 20}, {80, 20}, {80, 70}, {20, 70}, {20, 20}}, 6},
        {"ClosedSquareFromAnEdge", {{50, 70}, {20, 70}, {20, 20}, {80, 20}, {80, 70}, {50, 70}}, 6},
        {"ClosedTriangle", {{20, 80}, {60, 10}, {100, 80}, {20, 80}}, 4},
        {"ClosedTriangleWithRepeats", {{20, 80}, {60, 10}, {60, 10}, {100, 80}, {20, 80}, {20, 80}}, 4},
        // A turn of 120 degrees cuts back 1.73 radii: more than half the
        // short segment beside it, but within it, the far end taking nothing
        // (a cap) or little (a gentle turn the same way).
        {"SharpTurnBesideAShortSegment", {{10, 50}, {60, 50}, {57.5, 54.33}}, 2},
        {"SharpTurnBesideAShortSegmentThatTurnsOn", {{10, 50}, {60, 50}, {57.5, 54.33}, {50, 62}}, 2},
        {"FlattenedCircle", circle(60, 60, 40, 64), 2.5},
        {"CircleTheOtherWay",
         [] {
             auto c = circle(60, 60, 40, 64);
             std::reverse(c.begin(), c.end());
             return c;
         }(),
         2.5},
    };
}

class StrokeCovers : public testing::TestWithParam<StrokeCase> {};

// Filled by the non-zero rule, the edges cover what lies within the radius
// of the line, up to the arc tolerance, and nothing further; no point is
// covered twice (the inner sides of joins are cut back, not overlapped) and
// every piece winds the same way.
TEST_P(StrokeCovers, ExactlyThePointsWithinTheRadius) {
    const StrokeCase& c = GetParam();
    const double tolerance = 0.1;
    Stroker stroker;
    const std::vector<Edge> out = copyOf(stroker.stroke(c.line, c.radius, tolerance));
    ASSERT_FALSE(out.empty());
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Point& p : c.line) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double margin = c.radius + 2, step = 0.37;  // off the grid of the line's own points
    int inside = 0, sign = 0, wrong = 0;
    for (double y = minY - margin; y <= maxY + margin; y += step)
        for (double x = minX - margin; x <= maxX + margin; x += step) {
            const Point p{x, y};
            const double d = distanceToPolyline(c.line, p);
            const int w = windingAt(out, p);
            if (w != 0) sign = sign ? sign : w;
            const bool bad = std::abs(w) > 1 || (w != 0 && w != sign) || (d < c.radius - 1.01 * tolerance && w == 0) ||
                             (d > c.radius + 1.01 * tolerance && w != 0);
            if (bad && ++wrong <= 5)
                ADD_FAILURE() << "at (" << x << ", " << y << "), " << d << " from the line: winding " << w;
            inside += d < c.radius - 1.01 * tolerance;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, StrokeCovers, testing::ValuesIn(strokeCases()),
                         [](const auto& info) { return info.param.name; });

// Where the line starts on a closed loop shows nowhere: the loop is joined
// all round, so its edges cover the same points from either start.
TEST(Stroke, ClosedLoopHasNoCapsAndNoSeam) {
    const std::vector<Point> fromCorner = {{20, 20}, {80, 20}, {80, 70}, {20, 70}, {20, 20}};
    const std::vector<Point> fromEdge = {{50, 70}, {20, 70}, {20, 20}, {80, 20}, {80, 70}, {50, 70}};
    Stroker stroker;
    const std::vector<Edge> a = copyOf(stroker.stroke(fromCorner, 6, 0.1));
    const std::vector<Edge> b = copyOf(stroker.stroke(fromEdge, 6, 0.1));
    for (double y = 10.05; y < 80; y += 0.5)
        for (double x = 10.05; x < 90; x += 0.5)
            ASSERT_EQ(windingAt(a, {x, y}) != 0, windingAt(b, {x, y}) != 0) << x << ", " << y;
    EXPECT_EQ(windingAt(a, {50, 45}), 0);  // the hole in the middle
}

// Arcs (round caps here) are cut into chords by the tolerance: finer
// tolerances give more edges, every arc point lies on the circle, and an
// absurd tolerance or radius cannot make the count grow without bound.
TEST(Stroke, ArcChordsFollowTheToleranceWithinACap) {
    const std::vector<Point> line = {{0, 0}, {100, 0}};
    Stroker stroker;
    size_t previous = 0;
    for (double tolerance : {0.5, 0.1, 0.02, 0.004}) {
        const std::span<const Edge> out = stroker.stroke(line, 10, tolerance);
        EXPECT_GT(out.size(), previous) << tolerance;
        previous = out.size();
        for (const Edge& e : out)
            for (Point p : {e.a, e.b}) {
                const double d = std::min(std::hypot(p.x, p.y), std::hypot(p.x - 100, p.y));
                if (p.x <= 0 || p.x >= 100) {
                    EXPECT_NEAR(d, 10, 1e-9);
                }
            }
        for (const Edge& e : out) {  // every chord's middle within the tolerance of the circle
            const Point m{(e.a.x + e.b.x) / 2, (e.a.y + e.b.y) / 2};
            if (m.x < 0) {
                EXPECT_LE(10 - std::hypot(m.x, m.y), tolerance * 1.0001);
            }
        }
    }
    const std::span<const Edge> huge = stroker.stroke(line, 1e12, 1e-9);
    EXPECT_LE(huge.size(), 2 + 2 * 256u);
}

TEST(Stroke, NothingForALineOfOnePoint) {
    Stroker stroker;
    for (const std::vector<Point>& line : std::vector<std::vector<Point>>{{}, {{5, 5}}, {{5, 5}, {5, 5}, {5, 5}}}) {
        const std::span<const Edge> out = stroker.stroke(line, 3, 0.1);
        EXPECT_TRUE(out.empty()) << line.size();
    }
}

}  // namespace
