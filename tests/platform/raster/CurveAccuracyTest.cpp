// CurveAccuracyTest.cpp - filled glyphs against the exact coverage of their
// true curves (tests/support/ExactCoverage.h), over the edge pixels: the
// oracle that sees flattening error, which the Cairo comparisons (Cairo
// being no more exact) cannot.
//
// The bounds are the error in 1/255 that the glyphs may show. For scale:
// FreeType's own rasterizer, measured the same way (the benchmark
// BM_FillAccuracy), shows mean / p99 3.35 / 13.6 at 20 px, 3.35 / 14.7 at
// 100 px and 3.4 / 15.1 at 400 px on "Hello world!", and about the same on
// all 95 printable characters; 8-bit coverage alone rounds to 0.25 / 0.6.
#include "platform/raster/Rasterizer.h"

#include "tests/support/ExactCoverage.h"
#include "tests/support/FontGlyphs.h"

#include <gtest/gtest.h>

#include <string>

using namespace nme;

namespace {

std::vector<uint8_t> coverageOurs(const std::vector<PathCommand>& path, const fontglyphs::Placement& p) {
    Frame frame(p.width, p.height);
    frame.clear(0xFFFFFF);
    renderItems(frame, p.m, {DrawItem{true, 0, 1, 1, path}});
    std::vector<uint8_t> out(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(255 - frame.rgba[i * 4]);
    return out;
}

struct AccuracyCase {
    std::string name;
    std::string text;
    double size;
    double mean, p99;  // the most each may be, in 1/255
};
void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

std::vector<AccuracyCase> accuracyCases() {
    const std::string demo(fontglyphs::kDemoText), all = fontglyphs::printableAscii();
    return {
        {"Demo20px", demo, 20, 1.5, 5},     {"Demo100px", demo, 100, 1.5, 5},     {"Demo400px", demo, 400, 1.5, 5},
        {"Printable20px", all, 20, 1.5, 5}, {"Printable100px", all, 100, 1.5, 5}, {"Printable400px", all, 400, 1.5, 5},
    };
}

class GlyphCoverage : public testing::TestWithParam<AccuracyCase> {};

TEST_P(GlyphCoverage, IsCloseToTheExactCurves) {
    const AccuracyCase& c = GetParam();
    static const rt::Value font = fontglyphs::loadEmbeddedFont();
    const exactcoverage::Error e = exactcoverage::measureGlyphs(font, c.text, c.size, coverageOurs);
    EXPECT_GT(e.pixels, 100u);
    EXPECT_LE(e.mean, c.mean) << "p99 " << e.p99 << ", max " << e.max << " over " << e.pixels << " edge pixels";
    EXPECT_LE(e.p99, c.p99) << "mean " << e.mean << ", max " << e.max << " over " << e.pixels << " edge pixels";
}

INSTANTIATE_TEST_SUITE_P(Glyphs, GlyphCoverage, testing::ValuesIn(accuracyCases()),
                         [](const auto& info) { return info.param.name; });

// The reference itself: shapes whose coverage is known in closed form.
TEST(ExactCoverage, MatchesShapesOfKnownArea) {
    using P = PathCommand;
    // A box on fractions of pixels: its corner pixels hold the products of
    // the fractions, its edge pixels the fractions.
    const std::vector<PathCommand> box = {
        {P::Move, 1.25, 1.5, 0, 0}, {P::Line, 3.75, 1.5, 0, 0}, {P::Line, 3.75, 3.1, 0, 0}, {P::Line, 1.25, 3.1, 0, 0}};
    const std::vector<double> ref = exactcoverage::render(5, 5, Matrix{}, box);
    const double expected[5][5] = {
        {0, 0, 0, 0, 0}, {0, 0.375, 0.5, 0.375, 0}, {0, 0.75, 1, 0.75, 0}, {0, 0.075, 0.1, 0.075, 0}, {0, 0, 0, 0, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NEAR(ref[size_t(y) * 5 + x], expected[y][x], 1e-12) << x << ", " << y;
    // A parabolic segment closed by its chord has 2/3 of the area of the
    // triangle of its end and control points (less what chords 1e-4 px
    // inside the curve leave out along its 25 px).
    const std::vector<PathCommand> bulge = {{P::Move, 2, 10, 0, 0}, {P::Curve, 18, 10, 10, 2}};
    double area = 0;
    for (double v : exactcoverage::render(20, 12, Matrix{}, bulge)) area += v;
    EXPECT_NEAR(area, 2.0 / 3 * 0.5 * 16 * 8, 25 * 1e-4);
}

}  // namespace
