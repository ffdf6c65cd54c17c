// RasterizerTest.cpp - the rasterizer against Cairo as an oracle, plus its
// edge cases, and bounds and hit testing of paths.
#include "platform/raster/PathGeometry.h"
#include "platform/raster/Rasterizer.h"

#include "tests/support/GlyphShapes.h"
#include "tests/support/Percentile.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace nme;

namespace {

using Path = std::vector<PathCommand>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kWhite = 0xFFFFFF;

PathCommand M(double x, double y) { return {PathCommand::Move, x, y, 0, 0}; }
PathCommand L(double x, double y) { return {PathCommand::Line, x, y, 0, 0}; }
PathCommand Q(double cx, double cy, double x, double y) { return {PathCommand::Curve, x, y, cx, cy}; }

DrawItem fill(Path p, uint32_t rgb = 0, double alpha = 1) { return {true, rgb, alpha, 1.0, std::move(p)}; }
DrawItem stroke(Path p, double thickness, uint32_t rgb = 0) { return {false, rgb, 1.0, thickness, std::move(p)}; }

Path rect(double x, double y, double w, double h) {
    return {M(x, y), L(x + w, y), L(x + w, y + h), L(x, y + h), L(x, y)};
}
Path ellipse(double cx, double cy, double rx, double ry, int steps, bool clockwise) {
    Path p;
    glyphshapes::appendEllipse(p, cx, cy, rx, ry, steps, clockwise);
    return p;
}
Path operator+(Path a, const Path& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A pentagram drawn as one self-intersecting contour: its centre has winding 2.
Path star(double cx, double cy, double r) {
    Path p;
    for (int k = 0; k <= 5; ++k) {
        double t = -kPi / 2 + k * 4 * kPi / 5;
        p.push_back(k == 0 ? M(cx + r * std::cos(t), cy + r * std::sin(t))
                           : L(cx + r * std::cos(t), cy + r * std::sin(t)));
    }
    return p;
}
Path sliver(double x0, double y0, double x1, double y1, double width) {
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    double nx = -dy / len * width / 2, ny = dx / len * width / 2;
    return {M(x0 + nx, y0 + ny), L(x1, y1), L(x0 - nx, y0 - ny)};
}

Matrix glyphMatrix(double tx, double ty) { return {glyphshapes::kScale, 0, 0, glyphshapes::kScale, tx, ty}; }
double meanScale(const Matrix& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// Cairo oracle ----------------------------------------------------------------

void cairoPath(cairo_t* cr, const Path& path, bool closeWhereItMeets) {
    double x = 0, y = 0, sx = 0, sy = 0;
    if (!path.empty() && path.front().op != PathCommand::Move) cairo_move_to(cr, 0, 0);
    for (const PathCommand& c : path) {
        if (c.op == PathCommand::Move) {
            cairo_move_to(cr, c.x, c.y);
            sx = c.x, sy = c.y;
        } else if (c.op == PathCommand::Line) {
            cairo_line_to(cr, c.x, c.y);
        } else {
            cairo_curve_to(cr, x + 2.0 / 3 * (c.cx - x), y + 2.0 / 3 * (c.cy - y), c.x + 2.0 / 3 * (c.cx - c.x),
                           c.y + 2.0 / 3 * (c.cy - c.y), c.x, c.y);
        }
        x = c.x, y = c.y;
        if (closeWhereItMeets && c.op != PathCommand::Move && x == sx && y == sy) cairo_close_path(cr);
    }
}

// Cairo draws the items the way ours should: fills by the winding rule,
// strokes with round caps and joins at our device width (at least 1 px).
Frame renderCairo(int w, int h, const Matrix& m, const std::vector<DrawItem>& items, double tolerance,
                  uint32_t background = kWhite) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, tolerance);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    auto channel = [](uint32_t rgb, int shift) { return ((rgb >> shift) & 255) / 255.0; };
    cairo_set_source_rgb(cr, channel(background, 16), channel(background, 8), channel(background, 0));
    cairo_paint(cr);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    for (const DrawItem& item : items) {
        cairo_set_matrix(cr, &cm);
        cairo_new_path(cr);
        cairoPath(cr, item.path, !item.isFill);
        cairo_set_source_rgba(cr, channel(item.rgb, 16), channel(item.rgb, 8), channel(item.rgb, 0), item.alpha);
        if (item.isFill) {
            cairo_fill(cr);
        } else {
            cairo_identity_matrix(cr);  // the path stays put; the width is now in device pixels
            cairo_set_line_width(cr, std::max(1.0, item.thickness * meanScale(m)));
            cairo_stroke(cr);
        }
    }
    cairo_surface_flush(surface);
    Frame out(w, h);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px;  // opaque, so premultiplication changes nothing
            std::memcpy(&px, data + y * stride + x * 4, 4);
            uint8_t* o = &out.rgba[(size_t(y) * w + x) * 4];
            o[0] = uint8_t(px >> 16), o[1] = uint8_t(px >> 8), o[2] = uint8_t(px), o[3] = 255;
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// Cairo drawn `k` times larger and box-filtered down: a finer oracle where
// its own sampling error would dominate the comparison.
Frame renderCairoSupersampled(int w, int h, const Matrix& m, const std::vector<DrawItem>& items, double tolerance,
                              int k) {
    if (k == 1) return renderCairo(w, h, m, items, tolerance);
    Matrix big{m.a * k, m.b * k, m.c * k, m.d * k, m.tx * k, m.ty * k};
    Frame fine = renderCairo(w * k, h * k, big, items, tolerance * k);
    Frame out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                int sum = 0;
                for (int sy = 0; sy < k; ++sy)
                    for (int sx = 0; sx < k; ++sx)
                        sum += fine.rgba[((size_t(y) * k + sy) * fine.width + size_t(x) * k + sx) * 4 + ch];
                out.rgba[(size_t(y) * w + x) * 4 + ch] = uint8_t((sum + k * k / 2) / (k * k));
            }
    return out;
}

Frame renderOurs(int w, int h, const Matrix& m, const std::vector<DrawItem>& items, double tolerance,
                 uint32_t background = kWhite) {
    Frame f(w, h);
    f.clear(background);
    renderItems(f, m, items, RenderOptions{tolerance});
    return f;
}

int channelDiff(const Frame& a, const Frame& b, size_t pixel) {
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(a.rgba[pixel * 4 + ch]) - int(b.rgba[pixel * 4 + ch])));
    return d;
}

bool isBackground(const Frame& f, size_t pixel, uint32_t bg) {
    const uint8_t* p = &f.rgba[pixel * 4];
    return p[0] == uint8_t(bg >> 16) && p[1] == uint8_t(bg >> 8) && p[2] == uint8_t(bg);
}

struct DiffStats {
    size_t pixels = 0;  // drawn by either
    double mean = 0;  // in 1/255 steps, largest channel difference per pixel
    int p999 = 0;  // 99.9th percentile of the same
};

DiffStats compareDrawn(const Frame& ours, const Frame& theirs, uint32_t bg = kWhite) {
    std::vector<int> diffs;
    for (size_t i = 0, n = size_t(ours.width) * ours.height; i < n; ++i)
        if (!isBackground(ours, i, bg) || !isBackground(theirs, i, bg)) diffs.push_back(channelDiff(ours, theirs, i));
    const testsupport::Spread<int> spread(std::move(diffs));
    DiffStats s;
    s.pixels = spread.sorted.size();
    s.mean = spread.mean;
    s.p999 = spread.percentile(0.999);
    return s;
}

// Fills against Cairo ---------------------------------------------------------

struct FillCase {
    std::string name;
    int width, height;
    Matrix m;
    std::vector<DrawItem> items;
    int oracleScale = 1;  // see thin_slivers
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

std::vector<FillCase> fillCases() {
    std::vector<DrawItem> row;
    for (int i = 0; i < glyphshapes::kGlyphCount; ++i) {
        // One item per glyph, positioned in local units along one baseline.
        Path g = glyphshapes::glyph(i);
        for (PathCommand& c : g) {
            c.x += 820 * i, c.cx += 820 * i;
        }
        row.push_back(fill(g));
    }
    std::vector<DrawItem> slivers;
    for (int k = 0; k < 12; ++k) {
        double t = k * kPi / 12;
        // Spokes that do not share pixels, so that only coverage is compared
        // (not how two partial coverages of one pixel combine).
        double c = std::cos(t), s = std::sin(t);
        slivers.push_back(fill(sliver(64 + 12 * c, 64 + 12 * s, 64 + 62 * c, 64 + 62 * s, 0.3 + 0.1 * k)));
    }
    const Matrix skew{1.3 * glyphshapes::kScale,
                      0.4 * glyphshapes::kScale,
                      -0.5 * glyphshapes::kScale,
                      1.1 * glyphshapes::kScale,
                      90,
                      130};
    return {
        {"circle_of_quadratics_at_glyph_scale",
         96,
         96,
         glyphMatrix(7.25, 5.5),
         {fill(ellipse(410, 410, 400, 400, 8, false))}},
        {"o_with_counter",
         96,
         112,
         glyphMatrix(3, 105),
         {fill(ellipse(450, -500, 420, 500, 16, false) + ellipse(450, -500, 250, 330, 16, true))}},
        {"self_intersecting_star_nonzero", 128, 128, Matrix{0.9, 0.3, -0.3, 0.9, 62, 40}, {fill(star(0, 30, 55))}},
        {"overlapping_contours_same_direction",
         128,
         96,
         Matrix{},
         {fill(ellipse(45, 48, 35, 35, 12, false) + ellipse(80, 48, 35, 30, 12, false))}},
        // Cairo samples 15 sub-rows per pixel. On slivers a fraction of a
        // pixel wide that costs it about 2.3/255 on average (ours differs
        // from it by that much at 1x, and by 0.3/255 from Cairo drawn at
        // 8x), so here Cairo draws at 8x and is box-filtered down.
        {"thin_slivers", 128, 128, Matrix{}, slivers, 8},
        {"partly_off_canvas",
         96,
         80,
         Matrix{},
         {fill(ellipse(-10, 30, 45, 60, 16, false)), fill(ellipse(90, 75, 30, 25, 12, true), 0x3366CC)}},
        {"glyph_row_at_glyph_scale", 1024, 112, glyphMatrix(20, 100), row},
        {"glyph_under_rotating_skewing_scale", 180, 180, skew, {fill(glyphshapes::glyph(0), 0x802040)}},
        {"translucent_colours_overlapping",
         96,
         96,
         Matrix{2, 0, 0, 2, 0, 0},
         {fill(rect(5, 5, 30, 30), 0xFF0000, 0.5), fill(ellipse(28, 28, 16, 16, 8, false), 0x0040FF, 0.6)}},
    };
}

class FillMatchesCairo : public testing::TestWithParam<FillCase> {};

// Cairo's tolerance and ours are both 0.01 px. Cairo's default antialiasing
// samples 15 sub-rows per pixel, so its edges carry up to ~1/30 of error;
// the bounds leave room for that and nothing more.
TEST_P(FillMatchesCairo, PixelByPixel) {
    const FillCase& c = GetParam();
    Frame ours = renderOurs(c.width, c.height, c.m, c.items, 0.01);
    Frame cairo = renderCairoSupersampled(c.width, c.height, c.m, c.items, 0.01, c.oracleScale);
    DiffStats s = compareDrawn(ours, cairo);
    ASSERT_GT(s.pixels, 100u) << "the case draws almost nothing";
    EXPECT_LE(s.mean, 1.0) << "mean difference over " << s.pixels << " drawn pixels";
    EXPECT_LE(s.p999, 20) << "99.9th percentile difference";
}

INSTANTIATE_TEST_SUITE_P(Shapes, FillMatchesCairo, testing::ValuesIn(fillCases()),
                         [](const auto& info) { return info.param.name; });

// Strokes against Cairo -------------------------------------------------------

std::vector<double> darkness(const Frame& f) {
    std::vector<double> d(size_t(f.width) * f.height);
    for (size_t i = 0; i < d.size(); ++i) d[i] = (765 - f.rgba[i * 4] - f.rgba[i * 4 + 1] - f.rgba[i * 4 + 2]) / 765.0;
    return d;
}

struct Run {
    double centroid;
    int length;
    double peak;  // the darkest pixel
};

std::vector<Run> runsAlong(const std::vector<double>& dark, int w, int h, int line, bool row) {
    std::vector<Run> runs;
    int n = row ? w : h;
    double mass = 0, moment = 0, peak = 0;
    int length = 0;
    for (int i = 0; i <= n; ++i) {
        double v = i < n ? dark[row ? size_t(line) * w + i : size_t(i) * w + line] : 0;
        if (v > 0.02) {
            mass += v, moment += v * (i + 0.5), ++length, peak = std::max(peak, v);
        } else if (length > 0) {
            runs.push_back({moment / mass, length, peak});
            mass = moment = peak = 0, length = 0;
        }
    }
    return runs;
}

struct HairlineStats {
    int compared = 0;  // runs compared
    double worstShift = 0;  // px
    double inkRatio = 0;  // ours / Cairo
};

// Where a line crosses a row (or column) steeply it makes a short run of
// dark pixels; the run's darkness centroid is where the line is. Rows whose
// runs do not pair up one to one, or run long (the line is nearly along the
// row; the other direction measures it), are skipped.
HairlineStats compareHairlines(const Frame& ours, const Frame& cairo) {
    std::vector<double> a = darkness(ours), b = darkness(cairo);
    HairlineStats s;
    for (bool row : {true, false}) {
        int lines = row ? ours.height : ours.width;
        for (int line = 0; line < lines; ++line) {
            std::vector<Run> ra = runsAlong(a, ours.width, ours.height, line, row);
            std::vector<Run> rb = runsAlong(b, ours.width, ours.height, line, row);
            if (ra.size() != rb.size()) continue;
            for (size_t i = 0; i < ra.size(); ++i) {
                if (ra[i].length > 3 || rb[i].length > 3) continue;
                // A run of faint pixels only is the fringe of a line running
                // alongside, not a crossing: where it starts and ends, and so
                // its centre, hangs on which pixels clear the 0.02 floor.
                if (std::max(ra[i].peak, rb[i].peak) < 0.1) continue;
                s.worstShift = std::max(s.worstShift, std::fabs(ra[i].centroid - rb[i].centroid));
                ++s.compared;
            }
        }
    }
    double inkA = 0, inkB = 0;
    for (size_t i = 0; i < a.size(); ++i) inkA += a[i], inkB += b[i];
    s.inkRatio = inkB > 0 ? inkA / inkB : 0;
    return s;
}

struct HairlineCase {
    std::string name;
    int width, height;
    Matrix m;
    std::vector<DrawItem> items;
};

void PrintTo(const HairlineCase& c, std::ostream* os) { *os << c.name; }

std::vector<HairlineCase> hairlineCases() {
    std::vector<DrawItem> glyphs;
    for (int i = 0; i < 6; ++i) {
        Path g = glyphshapes::glyph(i);
        for (PathCommand& c : g) c.x += 820 * i, c.cx += 820 * i;
        glyphs.push_back(stroke(g, 1));
    }
    return {
        {"outlined_glyphs_at_glyph_scale", 512, 112, glyphMatrix(20, 100), glyphs},
        {"outlined_o_at_glyph_scale",
         112,
         112,
         glyphMatrix(10.3, 104.6),
         {stroke(ellipse(450, -500, 420, 500, 16, false) + ellipse(450, -500, 250, 330, 16, true), 1)}},
        {"open_polyline_with_curve",
         128,
         96,
         glyphMatrix(0, 0),
         {stroke({M(100, 100), L(1100, 240), Q(1200, 900, 300, 800), L(900, 500)}, 1)}},
    };
}

class HairlineMatchesCairo : public testing::TestWithParam<HairlineCase> {};

// Both draw a 1 px wide line (Cairo asked for exactly that width). The
// line must sit where Cairo's sits: every paired run centroid within 0.25
// px. Its total ink must be within 25% of Cairo's, so it reads as equally
// dark.
TEST_P(HairlineMatchesCairo, PositionAndDarkness) {
    const HairlineCase& c = GetParam();
    Frame ours = renderOurs(c.width, c.height, c.m, c.items, 0.01);
    Frame cairo = renderCairo(c.width, c.height, c.m, c.items, 0.01);
    HairlineStats s = compareHairlines(ours, cairo);
    EXPECT_GT(s.compared, 100) << "too few comparable crossings";
    EXPECT_LE(s.worstShift, 0.25);
    EXPECT_NEAR(s.inkRatio, 1.0, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Strokes, HairlineMatchesCairo, testing::ValuesIn(hairlineCases()),
                         [](const auto& info) { return info.param.name; });

// Thick strokes are filled shapes, so they must meet the fill bounds: this
// checks the round caps and joins and the closing of closed contours.
TEST(ThickStroke, MatchesCairoLikeAFill) {
    std::vector<DrawItem> items = {
        stroke({M(10, 10), L(60, 14), L(20, 40), Q(90, 90, 110, 30)}, 7),
        stroke(rect(20, 60, 50, 25), 5, 0x2060A0),
        stroke(ellipse(95, 80, 20, 12, 8, false), 3, 0xA02020),
    };
    Frame ours = renderOurs(128, 112, Matrix{}, items, 0.01);
    Frame cairo = renderCairo(128, 112, Matrix{}, items, 0.01);
    DiffStats s = compareDrawn(ours, cairo);
    EXPECT_LE(s.mean, 1.0) << "over " << s.pixels << " pixels";
    EXPECT_LE(s.p999, 20);
}

// Our own behaviour -----------------------------------------------------------

size_t pixelIndex(const Frame& f, int x, int y) { return size_t(y) * f.width + x; }
double darknessAt(const Frame& f, int x, int y) {
    const uint8_t* p = &f.rgba[pixelIndex(f, x, y) * 4];
    return (765 - p[0] - p[1] - p[2]) / 765.0;
}

TEST(Hairline, OneUnitAtGlyphScaleIsOneCrispDarkPixel) {
    const double s = glyphshapes::kScale;
    // Device lines along pixel centres: row 10 and column 30.
    std::vector<DrawItem> items = {stroke({M(5 / s, 10.5 / s), L(25 / s, 10.5 / s)}, 1),
                                   stroke({M(30.5 / s, 15 / s), L(30.5 / s, 35 / s)}, 1)};
    Frame f = renderOurs(48, 48, glyphMatrix(0, 0), items, 0.1);
    for (int x = 7; x <= 23; ++x) {
        EXPECT_GE(darknessAt(f, x, 10), 0.99) << x;
        EXPECT_LE(darknessAt(f, x, 9), 0.01) << x;
        EXPECT_LE(darknessAt(f, x, 11), 0.01) << x;
    }
    for (int y = 17; y <= 33; ++y) {
        EXPECT_GE(darknessAt(f, 30, y), 0.99) << y;
        EXPECT_LE(darknessAt(f, 29, y), 0.01) << y;
        EXPECT_LE(darknessAt(f, 31, y), 0.01) << y;
    }
}

// A closed contour is joined all round: where it starts must not show.
TEST(ThickStroke, ClosedContourLooksTheSameWhereverItStarts) {
    const Path fromCorner = {M(20, 20), L(80, 20), L(80, 70), L(20, 70), L(20, 20)};
    const Path fromEdge = {M(50, 70), L(20, 70), L(20, 20), L(80, 20), L(80, 70), L(50, 70)};
    const Path curved = {M(20, 20), Q(50, 5, 80, 20), L(80, 70), L(20, 70), L(20, 20)};
    const Path curvedFromEdge = {M(80, 45), L(80, 70), L(20, 70), L(20, 20), Q(50, 5, 80, 20), L(80, 45)};
    Frame a = renderOurs(100, 90, Matrix{}, {stroke(fromCorner, 9)}, 0.01);
    Frame b = renderOurs(100, 90, Matrix{}, {stroke(fromEdge, 9)}, 0.01);
    Frame c = renderOurs(100, 90, Matrix{}, {stroke(curved, 9)}, 0.01);
    Frame d = renderOurs(100, 90, Matrix{}, {stroke(curvedFromEdge, 9)}, 0.01);
    int worst = 0, worstCurved = 0;
    for (size_t i = 0; i < size_t(a.width) * a.height; ++i) {
        worst = std::max(worst, channelDiff(a, b, i));
        worstCurved = std::max(worstCurved, channelDiff(c, d, i));
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(worstCurved, 2);
}

TEST(Render, EmptyOrInvisibleItemsDrawNothing) {
    const std::vector<std::vector<DrawItem>> cases = {
        {},
        {fill({})},
        {fill({M(5, 5)}), stroke({M(5, 5)}, 3)},
        {stroke({M(5, 5), L(5, 5)}, 3)},  // zero length
        {fill({M(2, 2), L(20, 20), L(30, 30)})},  // no area
        {fill(rect(2, 2, 20, 20), 0, 0)},  // transparent
        {fill(rect(2, 2, 20, 20), 0, kNaN)},
        {fill(rect(-50, 2, 20, 20)), fill(rect(40, 40, 10, 10))},  // outside the frame
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Frame f = renderOurs(32, 32, Matrix{}, cases[i], 0.1, 0x123456);
        Frame blank(32, 32);
        blank.clear(0x123456);
        EXPECT_EQ(f.rgba, blank.rgba) << "case " << i;
    }
}

TEST(Render, NonFiniteAndHugeGeometryIsSkippedWithoutHarm) {
    const Path good = rect(4, 4, 8, 8);
    const std::vector<DrawItem> cases = {
        fill(good + Path{M(kNaN, 3), L(20, 20), L(3, 20)}),
        fill(good + Path{M(3, 3), L(kInf, 20), L(3, 20)}),
        fill(good + Path{M(3, 3), Q(kNaN, -kInf, 20, 20), L(3, 20)}),
        fill(good + Path{M(1e300, 1e300), Q(-1e308, 1e308, 20, -1e300), L(3, 20)}),
        stroke(good + Path{M(3, 3), L(kNaN, 20)}, 1),
        stroke(good + Path{M(1e300, -1e300), Q(1e308, 0, -1e308, 5)}, 1),
        stroke(good, 1e300),
        stroke(good, kNaN),
        stroke(good, kInf),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Frame f(32, 32);
        f.clear(kWhite);
        Rasterizer r(RenderOptions{1e-30});  // absurd tolerance: step counts must stay capped
        r.render(f, Matrix{}, {cases[i]});
        if (i < 4) {  // the finite subpath still draws
            EXPECT_GE(darknessAt(f, 8, 8), 0.99) << "case " << i;
        }
    }
    const Matrix bad[] = {{kNaN, 0, 0, 1, 0, 0}, {1e300, 0, 0, 1e300, 0, 0}, {1, 0, 0, 1, kInf, 0}, {0, 0, 0, 0, 5, 5}};
    for (const Matrix& m : bad) {
        Frame f(32, 32);
        f.clear(kWhite);
        renderItems(f, m, {fill(good), stroke(good, 2)}, RenderOptions{kNaN, kNaN});
    }
}

// Exact-area coverage makes partial edge pixels predictable, also where the
// shape runs past the frame.
TEST(Render, ClipsAtFrameEdgesWithExactCoverage) {
    struct Case {
        Path path;
        int x, y;
        double coverage;
    };
    const Case cases[] = {
        {rect(-100, -100, 1000, 1000), 0, 0, 1},
        {rect(-100, -100, 1000, 1000), 7, 7, 1},
        {rect(-5, 2, 7.5, 3), 0, 3, 1},
        {rect(-5, 2, 7.5, 3), 1, 3, 1},
        {rect(-5, 2, 7.5, 3), 2, 3, 0.5},
        {rect(-5, 2, 7.5, 3), 3, 3, 0},
        {rect(5.25, -3, 100, 5), 5, 0, 0.75},
        {rect(5.25, -3, 100, 5), 7, 1, 1},
        {rect(5.25, -3, 100, 5), 7, 2, 0},
        {rect(-3, 6.5, 100, 100), 4, 6, 0.5},
        {rect(-3, 6.5, 100, 100), 4, 7, 1},
        {{M(-40, -40), L(40, 40), L(-40, 40)}, 3, 3, 0.5},
        {{M(-40, -40), L(40, 40), L(-40, 40)}, 3, 5, 1},
    };
    for (const Case& c : cases) {
        Frame f = renderOurs(8, 8, Matrix{}, {fill(c.path)}, 0.1);
        EXPECT_NEAR(darknessAt(f, c.x, c.y), c.coverage, 1.0 / 255) << "pixel " << c.x << "," << c.y;
    }
}

TEST(Render, BlendsSourceOverInSrgbBytes) {
    struct Case {
        uint32_t background;
        std::vector<DrawItem> items;
        uint8_t r, g, b;
    };
    const Path all = rect(0, 0, 4, 4);
    const Case cases[] = {
        {0xFFFFFF, {fill(all, 0xFF0000, 0.5)}, 255, 128, 128},
        {0x0000FF, {fill(all, 0x00FF00, 0.25)}, 0, 64, 191},
        {0x0000FF, {fill(all, 0x00FF00, 1)}, 0, 255, 0},
        {0x0000FF, {fill(all, 0x00FF00, 7)}, 0, 255, 0},  // alpha above 1 is opaque
        {0xFFFFFF, {fill(all, 0xFF0000, 0.5), fill(all, 0xFF0000, 0.5)}, 255, 64, 64},
        {0x808080, {stroke({M(0, 2), L(4, 2)}, 30, 0x000000)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Frame f = renderOurs(4, 4, Matrix{}, c.items, 0.1, c.background);
        const uint8_t* p = &f.rgba[pixelIndex(f, 1, 1) * 4];
        EXPECT_NEAR(p[0], c.r, 1);
        EXPECT_NEAR(p[1], c.g, 1);
        EXPECT_NEAR(p[2], c.b, 1);
        EXPECT_EQ(p[3], 255);
    }
}

// Scratch buffers are reused; nothing of one drawing may leak into the next.
// Only the colour bytes are blended: a frame's alpha byte stays as it was,
// at edges (partial coverage) and inside (full coverage) alike.
TEST(Render, LeavesTheAlphaByteAsItWas) {
    Frame f(8, 8);  // all bytes zero, alpha too
    renderItems(f, Matrix{}, {fill(rect(1.5, 1.5, 5, 5), 0xFF8040, 0.7)});
    int blended = 0;
    for (size_t i = 0; i < size_t(f.width) * f.height; ++i) {
        EXPECT_EQ(f.rgba[i * 4 + 3], 0) << i;
        blended += f.rgba[i * 4] != 0;
    }
    EXPECT_EQ(blended, 36);
}

TEST(Render, ReusedRasterizerMatchesAFreshOne) {
    std::vector<DrawItem> first = {fill(ellipse(-5, 10, 40, 30, 12, false)), stroke(rect(-3, -3, 60, 40), 4),
                                   fill(star(50, 30, 30))};
    std::vector<DrawItem> second = {fill(rect(10, 10, 20, 12), 0x00AA00), stroke({M(0, 5), L(60, 35)}, 1.5)};
    Rasterizer reused(RenderOptions{0.05});
    Frame a(64, 40);
    a.clear(kWhite);
    reused.render(a, Matrix{}, first);
    a.clear(kWhite);
    reused.render(a, Matrix{}, second);
    Frame b = renderOurs(64, 40, Matrix{}, second, 0.05);
    EXPECT_EQ(a.rgba, b.rgba);
}

TEST(Render, FrameSizeErrors) {
    try {
        Frame f(-1, 4);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Frame size must not be negative");
    }
    Frame f(4, 4);
    f.rgba.resize(10);
    try {
        renderItems(f, Matrix{}, {fill(rect(0, 0, 2, 2))});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Frame buffer does not hold width * height RGBA pixels");
    }
}

// Bounds ----------------------------------------------------------------------

TEST(Bounds, BoxOverAllPathPointsIncludingControlPoints) {
    struct Case {
        std::vector<DrawItem> items;
        bool empty;
        double minX, minY, maxX, maxY;
    };
    const Case cases[] = {
        {{}, true, 0, 0, 0, 0},
        {{fill({})}, true, 0, 0, 0, 0},
        {{fill({M(0, 0), Q(50, -100, 100, 0)})}, false, 0, -100, 100, 0},  // control point, not the curve's -50
        {{stroke({M(10, 10), L(20, 30)}, 40)}, false, 10, 10, 20, 30},  // thickness not added
        {{fill(rect(1, 2, 3, 4)), stroke({M(-5, 7), L(-4, 20)}, 1)}, false, -5, 2, 4, 20},
        {{fill({M(kNaN, 3), L(4, kInf), L(5, 6), L(1, 1)})}, false, 1, 1, 5, 6},
        {{fill({L(10, 10)})}, false, 0, 0, 10, 10},  // starts at the origin
        {{fill({M(3, 3)})}, false, 3, 3, 3, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Bounds b = localBounds(c.items);
        EXPECT_EQ(b.empty, c.empty) << "case " << i;
        if (c.empty) continue;
        EXPECT_EQ(b.minX, c.minX) << "case " << i;
        EXPECT_EQ(b.minY, c.minY) << "case " << i;
        EXPECT_EQ(b.maxX, c.maxX) << "case " << i;
        EXPECT_EQ(b.maxY, c.maxY) << "case " << i;
    }
}

TEST(Bounds, TransformedBoxCoversTheMappedCorners) {
    Bounds b;
    b.include(0, 0);
    b.include(10, 20);
    Bounds t = transformBounds(b, Matrix{0, 1, -2, 0, 100, 50});  // quarter turn, x stretched
    EXPECT_EQ(t.minX, 60);
    EXPECT_EQ(t.maxX, 100);
    EXPECT_EQ(t.minY, 50);
    EXPECT_EQ(t.maxY, 60);
    EXPECT_TRUE(transformBounds(Bounds{}, Matrix{}).empty);
}

// Hit testing -----------------------------------------------------------------

TEST(HitTest, FillsStrokesAndCounters) {
    const Path ring = ellipse(0, 0, 100, 100, 16, false) + ellipse(0, 0, 50, 50, 16, true);
    const std::vector<DrawItem> outlinedO = {stroke(ring, 1)};
    const std::vector<DrawItem> filledStar = {fill(star(0, 0, 100))};
    const std::vector<DrawItem> openLine = {stroke({M(0, 0), L(100, 0)}, 2)};
    const std::vector<DrawItem> openCorner = {stroke({M(0, 0), L(100, 0), L(100, 100)}, 1)};
    struct Case {
        const char* what;
        const std::vector<DrawItem>& items;
        double x, y, slop;
        bool hit;
    };
    const Case cases[] = {
        {"inside the ring of an outlined o", outlinedO, 75, 0, 0, true},
        {"inside the ring, other side", outlinedO, -20, 70, 0, true},
        {"in the counter", outlinedO, 0, 0, 0, false},
        {"in the counter near its edge", outlinedO, 0, 45, 0, false},
        {"outside the o", outlinedO, 120, 0, 0, false},
        {"on the outer outline's stroke", outlinedO, 100.4, 0, 0, true},
        {"just past the stroke", outlinedO, 101, 0, 0, false},
        {"just past the stroke, with slop", outlinedO, 101, 0, 4, true},
        {"inside the counter's stroke", outlinedO, 49.6, 0, 0, true},
        {"star centre, winding 2", filledStar, 0, 0, 0, true},
        {"star point", filledStar, 0, -90, 0, true},
        {"outside the star", filledStar, 90, 90, 0, false},
        {"near an open line", openLine, 50, 0.9, 0, true},
        {"beyond an open line's width", openLine, 50, 1.5, 0, false},
        {"beyond its width, within slop", openLine, 50, 1.5, 4, true},
        {"past the end of an open line", openLine, 103, 0, 0, false},
        {"inside an open stroke taken as a polygon", openCorner, 80, 20, 0, true},
        {"on the far side of the closing edge", openCorner, 20, 80, 0, false},
        {"not a number", outlinedO, kNaN, 0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hitTest(c.items, c.x, c.y, c.slop), c.hit) << c.what;
}

// The reach is what a hit test may use beyond the box of the path points, so
// a point on the box's edge pushed out by a little less than the reach hits
// and one pushed out by a little more does not.
TEST(HitTest, ReachBeyondTheBoxIsWhereHitsEnd) {
    const Path line = {M(0, 0), L(100, 0)};
    struct Case {
        const char* what;
        std::vector<DrawItem> items;
        double slop, reach;
    };
    const Case cases[] = {
        {"a fill reaches no further than its points", {fill(rect(0, 0, 100, 10))}, 4, 0},
        {"a stroke, half its width", {stroke(line, 6)}, 2, 3},
        {"a thin stroke, half the slop", {stroke(line, 1)}, 4, 2},
        {"a negative width counts as its size", {stroke(line, -6)}, 2, 3},
        {"a width that is not finite, only the slop", {stroke(line, kNaN)}, 4, 2},
        {"the widest of several", {stroke(line, 2), fill(rect(0, 0, 10, 10)), stroke(line, 8)}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hitReach(c.items, c.slop), c.reach);
        if (c.reach > 0) {
            EXPECT_TRUE(hitTest(c.items, 50, -(c.reach - 0.01), c.slop));
        }
        EXPECT_FALSE(hitTest(c.items, 50, -(c.reach + 0.01), c.slop));
    }
}

}  // namespace
