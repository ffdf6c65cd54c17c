// StrokeAccuracyTest.cpp - outlined glyphs and fills whose contours overlap,
// against the exact coverage of their true shapes (tests/support/
// ExactStroke.h): the oracle that sees overlaps counted twice, which the
// Cairo comparisons (Cairo being no more exact) cannot.
//
// The bounds, in 1/255 over the edge pixels, are those of our fills
// (CurveAccuracyTest.cpp), and the total ink within 0.5%. For scale, Cairo
// measured the same way (BM_StrokeAccuracy) shows mean / p99 / max about
// 5 / 19 / 31 on the demo's outlined line.
#include "platform/raster/Rasterizer.h"

#include "tests/support/ExactStroke.h"
#include "tests/support/FontGlyphs.h"
#include "tests/support/GlyphShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace nme;

namespace {

constexpr double kMaxMean = 1.5, kMaxP99 = 5, kMaxError = 16, kMaxInk = 0.005;

std::vector<uint8_t> coverageOf(const Frame& frame) {
    std::vector<uint8_t> out(size_t(frame.width) * size_t(frame.height));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(255 - frame.rgba[i * 4]);
    return out;
}

std::vector<uint8_t> strokeOurs(const std::vector<PathCommand>& path, double thickness,
                                const fontglyphs::Placement& p) {
    Frame frame(p.width, p.height);
    frame.clear(0xFFFFFF);
    renderItems(frame, p.m, {DrawItem{false, 0, 1, thickness, path}});
    return coverageOf(frame);
}

// The reference itself ------------------------------------------------------

// The area of [x0, x1] x [y0, y1] within radius r of the origin.
double discInBox(double r, double x0, double y0, double x1, double y1) {
    auto quadrant = [r](double x, double y) {  // [0, x] x [0, y], x, y >= 0
        x = std::min(x, r), y = std::min(y, r);
        if (x * x + y * y <= r * r) return x * y;
        const double u0 = std::sqrt(r * r - y * y);
        auto integral = [r](double u) { return 0.5 * (u * std::sqrt(r * r - u * u) + r * r * std::asin(u / r)); };
        return u0 * y + integral(x) - integral(u0);
    };
    auto signedQuadrant = [&](double x, double y) {
        return (x < 0 ? -1 : 1) * (y < 0 ? -1 : 1) * quadrant(std::fabs(x), std::fabs(y));
    };
    return signedQuadrant(x1, y1) - signedQuadrant(x0, y1) - signedQuadrant(x1, y0) + signedQuadrant(x0, y0);
}

constexpr double kReferenceTolerance = 0.05 / 255;

TEST(ExactStroke, MatchesABandAcrossTheFrame) {
    // A line past both sides of the frame, so no cap shows: each row covered
    // by its overlap with [y - r, y + r].
    for (const auto& [y, r] : {std::pair{5.3, 1.3}, std::pair{6.0, 0.5}, std::pair{4.77, 2.0}}) {
        const std::vector<double> ref = exactstroke::renderLines(20, 12, {{{-10, y}, {40, y}}}, r);
        for (int row = 0; row < 12; ++row) {
            const double expected = std::clamp(std::min(row + 1.0, y + r) - std::max(double(row), y - r), 0.0, 1.0);
            for (int x = 0; x < 20; ++x)
                ASSERT_NEAR(ref[size_t(row) * 20 + size_t(x)], expected, kReferenceTolerance) << x << ", " << row;
        }
    }
}

TEST(ExactStroke, MatchesACapsuleAndARing) {
    // A slanted segment with round caps covers 2 r L + pi r^2.
    const nme::Point a{5.2, 6.7}, b{20.9, 11.3};
    const double r = 2, length = std::hypot(b.x - a.x, b.y - a.y);
    double area = 0;
    for (double v : exactstroke::renderLines(30, 20, {{a, b}}, r)) area += v;
    EXPECT_NEAR(area, 2 * r * length + std::numbers::pi * r * r, 1e-3);

    // A circle (as a polyline of 4096 chords, 3e-6 px inside it) stroked r
    // wide: each pixel covers the outer disc less the inner one.
    const double cx = 12.3, cy = 12.1, radius = 9.7, half = 1.5;
    exactstroke::Polyline circle;
    for (int k = 0; k <= 4096; ++k) {
        const double t = 2 * std::numbers::pi * (k % 4096) / 4096;
        circle.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t)});
    }
    const std::vector<double> ref = exactstroke::renderLines(25, 25, {circle}, half);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            const double x0 = x - cx, y0 = y - cy, x1 = x0 + 1, y1 = y0 + 1;
            const double expected = discInBox(radius + half, x0, y0, x1, y1) - discInBox(radius - half, x0, y0, x1, y1);
            ASSERT_NEAR(ref[size_t(y) * 25 + size_t(x)], expected, kReferenceTolerance) << x << ", " << y;
        }
}

TEST(ExactStroke, UnionCountsOverlapsOnce) {
    // Two squares of one winding overlapping: their union, not the sum.
    using P = PathCommand;
    const std::vector<PathCommand> squares = {{P::Move, 2.25, 2.5, 0, 0},  {P::Line, 8.25, 2.5, 0, 0},
                                              {P::Line, 8.25, 8.5, 0, 0},  {P::Line, 2.25, 8.5, 0, 0},
                                              {P::Move, 5.75, 4.25, 0, 0}, {P::Line, 11.75, 4.25, 0, 0},
                                              {P::Line, 11.75, 10.5, 0, 0}, {P::Line, 5.75, 10.5, 0, 0}};
    double area = 0;
    for (double v : exactstroke::renderUnion(14, 13, Matrix{}, squares)) area += v;
    EXPECT_NEAR(area, 36 + 6 * 6.25 - 2.5 * 4.25, 1e-3);
}

// Outlined glyphs ---------------------------------------------------------------

struct StrokeCase {
    std::string name;
    std::string text;
    double size, width;
};
void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

std::vector<StrokeCase> strokeCases() {
    const std::string demo(fontglyphs::kDemoText);
    std::string some;  // every fifth printable character: 19 of the 95
    for (char c = ' '; c <= '~'; c += 5) some += c;
    std::vector<StrokeCase> cases;
    for (double size : {20, 100, 400})
        for (double width : {1, 2, 4}) {
            const std::string at = std::to_string(int(size)) + "px" + std::to_string(int(width)) + "Wide";
            cases.push_back({"Demo" + at, demo, size, width});
            if (size < 400) cases.push_back({"Printable" + at, some, size, width});
        }
    cases.push_back({"Printable400px1Wide", some.substr(0, 8), 400, 1});
    return cases;
}

class StrokedGlyphs : public testing::TestWithParam<StrokeCase> {};

TEST_P(StrokedGlyphs, AreCloseToTheExactStroke) {
    const StrokeCase& c = GetParam();
    static const rt::Value font = fontglyphs::loadEmbeddedFont();
    const exactstroke::StrokeError e = exactstroke::measureGlyphs(font, c.text, c.size, c.width, strokeOurs);
    const std::string all = "mean " + std::to_string(e.mean) + ", p99 " + std::to_string(e.p99) + ", max " +
                            std::to_string(e.max) + ", ink " + std::to_string(100 * e.ink) + "% over " +
                            std::to_string(e.pixels) + " edge pixels";
    EXPECT_GT(e.pixels, 100u);
    EXPECT_LE(e.mean, kMaxMean) << all;
    EXPECT_LE(e.p99, kMaxP99) << all;
    EXPECT_LE(e.max, kMaxError) << all;
    EXPECT_LE(std::fabs(e.ink), kMaxInk) << all;
}

INSTANTIATE_TEST_SUITE_P(Glyphs, StrokedGlyphs, testing::ValuesIn(strokeCases()),
                         [](const auto& info) { return info.param.name; });

// Fills whose contours overlap ----------------------------------------------------

struct FillCase {
    std::string name;
    std::vector<PathCommand> path;
    Matrix m;
    int width, height;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

std::vector<FillCase> fillCases() {
    using P = PathCommand;
    std::vector<FillCase> cases;
    {  // two discs of one winding, half over each other
        std::vector<PathCommand> p;
        glyphshapes::appendEllipse(p, 30.3, 30.7, 20, 18, 16, true);
        glyphshapes::appendEllipse(p, 48.1, 36.2, 19, 21, 16, true);
        cases.push_back({"TwoDiscsOneWay", p, Matrix{}, 72, 62});
    }
    {  // a disc over a box wound the other way: their windings cancel where both are
        std::vector<PathCommand> p = {{P::Move, 10.2, 12.6, 0, 0}, {P::Line, 50.7, 12.6, 0, 0},
                                      {P::Line, 50.7, 44.3, 0, 0}, {P::Line, 10.2, 44.3, 0, 0}};
        glyphshapes::appendEllipse(p, 47.4, 40.9, 16, 14, 16, false);
        cases.push_back({"DiscOverBoxTheOtherWay", p, Matrix{}, 68, 60});
    }
    {  // a figure eight: one contour that crosses itself
        std::vector<PathCommand> p = {{P::Move, 8.3, 10.4, 0, 0},   {P::Curve, 40.6, 40.2, 60.1, 5.5},
                                      {P::Curve, 8.3, 70.4, 60.1, 75.1}, {P::Curve, 8.3, 10.4, -30.5, 40.3}};
        cases.push_back({"FigureEight", p, Matrix{}, 60, 80});
    }
    {  // a five-pointed star drawn in one stroke: winding 2 in its middle
        std::vector<PathCommand> p;
        for (int k = 0; k < 5; ++k) {
            const double t = 2 * std::numbers::pi * (2 * k % 5) / 5 - std::numbers::pi / 2;
            p.push_back({k == 0 ? P::Move : P::Line, 40.37 + 33 * std::cos(t), 38.61 + 33 * std::sin(t), 0, 0});
        }
        cases.push_back({"Pentagram", p, Matrix{}, 80, 76});
    }
    {  // glyphs of the demo's font with a disc across each: an 'o' and a 'g' at 100 px
        static const rt::Value font = fontglyphs::loadEmbeddedFont();
        for (char ch : {'o', 'g'}) {
            std::vector<PathCommand> p = fontglyphs::outline(font, ch);
            glyphshapes::appendEllipse(p, 300, 600, 260, 150, 16, ch == 'o');
            const fontglyphs::Placement at = fontglyphs::place(p, 100, 0.37, 0.61);
            cases.push_back({std::string("GlyphWithADisc_") + ch, p, at.m, at.width, at.height});
        }
    }
    return cases;
}

class OverlappingFills : public testing::TestWithParam<FillCase> {};

TEST_P(OverlappingFills, CountEveryPointOnce) {
    const FillCase& c = GetParam();
    Frame frame(c.width, c.height);
    frame.clear(0xFFFFFF);
    renderItems(frame, c.m, {DrawItem{true, 0, 1, 1, c.path}});
    const std::vector<uint8_t> ours = coverageOf(frame);
    const std::vector<double> ref = exactstroke::renderUnion(c.width, c.height, c.m, c.path);
    const exactcoverage::Error e = exactcoverage::edgeError(ref, ours);
    double ink = 0, exact = 0;
    for (size_t i = 0; i < ref.size(); ++i) ink += ours[i] / 255.0, exact += ref[i];
    const std::string all = "mean " + std::to_string(e.mean) + ", p99 " + std::to_string(e.p99) + ", max " +
                            std::to_string(e.max) + ", ink " + std::to_string(ink) + " of " + std::to_string(exact);
    EXPECT_GT(e.pixels, 50u);
    EXPECT_LE(e.mean, kMaxMean) << all;
    EXPECT_LE(e.p99, kMaxP99) << all;
    EXPECT_LE(e.max, kMaxError) << all;
    EXPECT_LE(std::fabs(ink / exact - 1), kMaxInk) << all;
}

INSTANTIATE_TEST_SUITE_P(Fills, OverlappingFills, testing::ValuesIn(fillCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
