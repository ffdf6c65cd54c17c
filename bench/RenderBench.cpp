// RenderBench.cpp - one frame of glyph-like text: our rasterizer against
// Cairo and FreeType, for time and for accuracy.
//
// The scene: a 1024x768 frame cleared to white, then the demo's 24 glyphs
// as the demo builds them (app/Scene.h), "Hello world!" from the embedded
// font at 100/1024 scale: filled in the row at y 200, outlined with 1-unit
// strokes in the row at y 400. Outlines are drawn as 1 device pixel lines by
// both (ours widens them to that; Cairo is asked for it).
//
//   BM_RenderScene, BM_RenderSceneCairo   the whole frame
//   BM_FillScene, BM_FillFreeType         its 12 fills alone; FreeType renders
//                                         each from the same quadratic outline
//                                         in 26.6 fixed point into a bitmap of
//                                         its own (FT_Outline_Get_Bitmap),
//                                         blitted into the frame
//   BM_StrokeScene                        its 12 outlines alone
//   BM_FillAccuracy/SIZE/PEER/SET         no time: the counters mean, p99 and
//                                         max are the error in 1/255 over the
//                                         edge pixels against the exact
//                                         coverage of the true curves (see
//                                         tests/support/ExactCoverage.h);
//                                         PEER 0 ours, 1 FreeType, 2 Cairo;
//                                         SET 0 "Hello world!", 1 the 95
//                                         printable characters
//   BM_StrokeAccuracy/SIZE/PEER/WIDTH     the same for "Hello world!" outlined
//                                         WIDTH device pixels wide, against
//                                         the exact stroke (tests/support/
//                                         ExactStroke.h), with `ink` the total
//                                         coverage over the exact one less 1,
//                                         in %; PEER 0 ours, 1 Cairo at its
//                                         default tolerance, 2 Cairo at 0.01 px
//
//   build/bench/bench --benchmark_filter='RenderScene|FillScene|FillFreeType'
//   build/bench/bench --benchmark_filter='FillAccuracy|StrokeAccuracy'
#include "platform/display/Graphics.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/raster/Rasterizer.h"

#include "tests/support/DemoStage.h"
#include "tests/support/ExactCoverage.h"
#include "tests/support/ExactStroke.h"
#include "tests/support/FontGlyphs.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <type_traits>

namespace {

struct SceneGlyph {
    nme::Matrix m;
    std::vector<nme::DrawItem> items;
};

// The demo's scene as the demo builds it (app/Scene.h, on the offscreen
// stage of tests/support/DemoStage.h): every object that draws, with its
// matrix to the stage, in the order the stage renders them.
std::vector<SceneGlyph> makeScene() {
    std::vector<SceneGlyph> scene;
    const std::function<void(const nme::DisplayObject&)> collect = [&](const nme::DisplayObject& o) {
        if (const nme::Graphics* g = o.drawing(); g && !g->items().empty())
            scene.push_back({o.concatenatedMatrix(), g->items()});
        for (const rt::Ref<nme::DisplayObject>& child : o.childObjects()) collect(*child);
    };
    collect(testsupport::openDemoStage());
    nme::Lib::reset();
    return scene;
}

// Frames of `scene` by our rasterizer at its default tolerance, each on a
// fresh white frame.
void renderFrames(benchmark::State& state, const std::vector<SceneGlyph>& scene) {
    nme::Frame frame(1024, 768);
    nme::Rasterizer raster;
    for (auto _ : state) {
        frame.clear(0xFFFFFF);
        for (const SceneGlyph& g : scene) raster.render(frame, g.m, g.items);
        benchmark::DoNotOptimize(frame.rgba.data());
        benchmark::ClobberMemory();
    }
}

// The filled or the outlined half of the scene.
std::vector<SceneGlyph> halfOf(const std::vector<SceneGlyph>& scene, bool fills) {
    std::vector<SceneGlyph> half;
    for (const SceneGlyph& g : scene)
        if (!g.items.empty() && g.items.front().isFill == fills) half.push_back(g);
    return half;
}
std::vector<SceneGlyph> fillsOf(const std::vector<SceneGlyph>& scene) { return halfOf(scene, true); }
std::vector<SceneGlyph> strokesOf(const std::vector<SceneGlyph>& scene) { return halfOf(scene, false); }

void BM_RenderScene(benchmark::State& state) { renderFrames(state, makeScene()); }
BENCHMARK(BM_RenderScene)->Unit(benchmark::kMicrosecond);

void BM_FillScene(benchmark::State& state) { renderFrames(state, fillsOf(makeScene())); }
BENCHMARK(BM_FillScene)->Unit(benchmark::kMicrosecond);

// The outlined half of the scene: the whole frame less BM_FillScene's part.
void BM_StrokeScene(benchmark::State& state) { renderFrames(state, strokesOf(makeScene())); }
BENCHMARK(BM_StrokeScene)->Unit(benchmark::kMicrosecond);

// A path under `m` as FreeType's outline: 26.6 fixed point, y up from the
// bottom of the pixel box `box`; each contour's closing point (the same as
// its first) is left to FreeType, which closes contours itself.
struct FreeTypeOutline {
    using Tag = std::remove_pointer_t<decltype(FT_Outline::tags)>;
    using ContourEnd = std::remove_pointer_t<decltype(FT_Outline::contours)>;
    std::vector<FT_Vector> points;
    std::vector<Tag> tags;
    std::vector<ContourEnd> contours;
    FT_Outline outline{};

    FreeTypeOutline(const std::vector<nme::PathCommand>& path, const nme::Matrix& m, const nme::PixelRect& box) {
        auto fixed = [&](double x, double y) {
            return FT_Vector{std::lround((m.mapX(x, y) - box.x0) * 64), std::lround((box.y1 - m.mapY(x, y)) * 64)};
        };
        size_t start = 0;
        auto endContour = [&] {
            if (points.size() > start + 1 && points.back().x == points[start].x && points.back().y == points[start].y &&
                tags.back() == FT_CURVE_TAG_ON) {
                points.pop_back();
                tags.pop_back();
            }
            if (points.size() > start) contours.push_back(ContourEnd(points.size() - 1));
            start = points.size();
        };
        for (const nme::PathCommand& c : path) {
            if (c.op == nme::PathCommand::Move) endContour();
            if (c.op == nme::PathCommand::Curve) {
                points.push_back(fixed(c.cx, c.cy));
                tags.push_back(FT_CURVE_TAG_CONIC);
            }
            points.push_back(fixed(c.x, c.y));
            tags.push_back(FT_CURVE_TAG_ON);
        }
        endContour();
        outline.n_points = short(points.size());
        outline.n_contours = short(contours.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = contours.data();
        outline.flags = FT_OUTLINE_NONE;
    }
};

// FreeType's coverage of `outline` into a zeroed 8-bit bitmap of the box's size.
void renderFreeType(FT_Library library, FT_Outline& outline, const nme::PixelRect& box, std::vector<uint8_t>& gray) {
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    gray.assign(size_t(w) * size_t(h), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(h);
    bitmap.width = unsigned(w);
    bitmap.pitch = w;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(library, &outline, &bitmap);
}

void BM_FillFreeType(benchmark::State& state) {
    const std::vector<SceneGlyph> fills = fillsOf(makeScene());
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        state.SkipWithError("FreeType did not start");
        return;
    }
    struct Glyph {
        nme::PixelRect box;
        FreeTypeOutline outline;
    };
    std::vector<Glyph> glyphs;
    for (const SceneGlyph& g : fills)
        for (const nme::DrawItem& item : g.items) {
            const nme::PixelRect box =
                nme::pixelRect(nme::transformBounds(nme::localBounds({item}), g.m), 1, 1024, 768);
            glyphs.push_back({box, FreeTypeOutline(item.path, g.m, box)});
        }
    nme::Frame frame(1024, 768);
    std::vector<uint8_t> gray;
    gray.reserve(size_t(1024) * 768);
    for (auto _ : state) {
        frame.clear(0xFFFFFF);
        for (Glyph& g : glyphs) {
            renderFreeType(library, g.outline.outline, g.box, gray);
            const int w = g.box.x1 - g.box.x0;
            for (int y = g.box.y0; y < g.box.y1; ++y) {  // black, source-over
                const uint8_t* k = &gray[size_t(y - g.box.y0) * size_t(w)];
                uint8_t* px = &frame.rgba[(size_t(y) * 1024 + size_t(g.box.x0)) * 4];
                for (int x = 0; x < w; ++x, px += 4)
                    if (k[x])
                        for (int ch = 0; ch < 3; ++ch) px[ch] = uint8_t((px[ch] * (255 - k[x]) + 127) / 255);
            }
        }
        benchmark::DoNotOptimize(frame.rgba.data());
        benchmark::ClobberMemory();
    }
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FillFreeType)->Unit(benchmark::kMicrosecond);

void addCairoPath(cairo_t* cr, const std::vector<nme::PathCommand>& path) {
    double x = 0, y = 0, sx = 0, sy = 0;
    for (const nme::PathCommand& c : path) {
        switch (c.op) {
        case nme::PathCommand::Move:
            cairo_move_to(cr, c.x, c.y);
            sx = c.x, sy = c.y;
            break;
        case nme::PathCommand::Line: cairo_line_to(cr, c.x, c.y); break;
        case nme::PathCommand::Curve:
            cairo_curve_to(cr, x + 2.0 / 3 * (c.cx - x), y + 2.0 / 3 * (c.cy - y), c.x + 2.0 / 3 * (c.cx - c.x),
                           c.y + 2.0 / 3 * (c.cy - c.y), c.x, c.y);
            break;
        }
        x = c.x, y = c.y;
        if (c.op != nme::PathCommand::Move && x == sx && y == sy) cairo_close_path(cr);
    }
}

void BM_RenderSceneCairo(benchmark::State& state) {
    const std::vector<SceneGlyph> scene = makeScene();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const SceneGlyph& g : scene) {
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, g.m.a, g.m.b, g.m.c, g.m.d, g.m.tx, g.m.ty);
            cairo_set_matrix(cr, &cm);
            for (const nme::DrawItem& item : g.items) {
                cairo_new_path(cr);
                addCairoPath(cr, item.path);
                if (item.isFill) {
                    cairo_fill(cr);
                } else {
                    cairo_identity_matrix(cr);
                    double scale = std::sqrt(std::fabs(g.m.a * g.m.d - g.m.b * g.m.c));
                    cairo_set_line_width(cr, std::max(1.0, item.thickness * scale));
                    cairo_stroke(cr);
                    cairo_set_matrix(cr, &cm);
                }
            }
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RenderSceneCairo)->Unit(benchmark::kMicrosecond);

// Coverage, 0..255, of one glyph alone in the placement's frame.
std::vector<uint8_t> coverageOurs(const std::vector<nme::PathCommand>& path, const fontglyphs::Placement& p) {
    nme::Frame frame(p.width, p.height);
    frame.clear(0xFFFFFF);
    nme::renderItems(frame, p.m, {nme::DrawItem{true, 0, 1, 1, path}});
    std::vector<uint8_t> out(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(255 - frame.rgba[i * 4]);
    return out;
}

// The A8 surface's rows as one coverage array of the placement's size; ends
// the drawing and frees the surface.
std::vector<uint8_t> takeCoverage(cairo_surface_t* surface, cairo_t* cr, const fontglyphs::Placement& p) {
    cairo_surface_flush(surface);
    std::vector<uint8_t> out(size_t(p.width) * size_t(p.height));
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&out[size_t(y) * size_t(p.width)], data + y * stride, size_t(p.width));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

std::vector<uint8_t> coverageCairo(const std::vector<nme::PathCommand>& path, const fontglyphs::Placement& p) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, p.width, p.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, p.m.a, p.m.b, p.m.c, p.m.d, p.m.tx, p.m.ty);
    cairo_set_matrix(cr, &cm);
    addCairoPath(cr, path);
    cairo_fill(cr);
    return takeCoverage(surface, cr, p);
}

void BM_FillAccuracy(benchmark::State& state) {
    const double size = double(state.range(0));
    const int peer = int(state.range(1));
    const std::string text = state.range(2) ? fontglyphs::printableAscii() : std::string(fontglyphs::kDemoText);
    const rt::Value font = fontglyphs::loadEmbeddedFont();
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        state.SkipWithError("FreeType did not start");
        return;
    }
    auto coverageFreeType = [&](const std::vector<nme::PathCommand>& path, const fontglyphs::Placement& p) {
        const nme::PixelRect box{0, 0, p.width, p.height};
        FreeTypeOutline outline(path, p.m, box);
        std::vector<uint8_t> gray;
        renderFreeType(library, outline.outline, box, gray);
        return gray;
    };
    exactcoverage::Error e;
    for (auto _ : state) {
        if (peer == 0) e = exactcoverage::measureGlyphs(font, text, size, coverageOurs);
        if (peer == 1) e = exactcoverage::measureGlyphs(font, text, size, coverageFreeType);
        if (peer == 2) e = exactcoverage::measureGlyphs(font, text, size, coverageCairo);
    }
    FT_Done_FreeType(library);
    state.SetLabel(peer == 0 ? "ours" : peer == 1 ? "FreeType" : "Cairo");
    state.counters["mean"] = e.mean;
    state.counters["p99"] = e.p99;
    state.counters["max"] = e.max;
    state.counters["pixels"] = double(e.pixels);
}
BENCHMARK(BM_FillAccuracy)
    ->ArgsProduct({{20, 100, 400}, {0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Coverage, 0..255, of one glyph outlined `thickness` units wide, alone in
// the placement's frame.
std::vector<uint8_t> strokeOurs(const std::vector<nme::PathCommand>& path, double thickness,
                                const fontglyphs::Placement& p) {
    nme::Frame frame(p.width, p.height);
    frame.clear(0xFFFFFF);
    nme::renderItems(frame, p.m, {nme::DrawItem{false, 0, 1, thickness, path}});
    std::vector<uint8_t> out(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(255 - frame.rgba[i * 4]);
    return out;
}

// Cairo's, with round caps and joins, the line as wide in device pixels, at
// `tolerance` (0: Cairo's default).
std::vector<uint8_t> strokeCairo(const std::vector<nme::PathCommand>& path, double thickness,
                                 const fontglyphs::Placement& p, double tolerance) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, p.width, p.height);
    cairo_t* cr = cairo_create(surface);
    if (tolerance > 0) cairo_set_tolerance(cr, tolerance);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, p.m.a, p.m.b, p.m.c, p.m.d, p.m.tx, p.m.ty);
    cairo_set_matrix(cr, &cm);
    addCairoPath(cr, path);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, thickness * p.m.a);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    return takeCoverage(surface, cr, p);
}

void BM_StrokeAccuracy(benchmark::State& state) {
    const double size = double(state.range(0)), width = double(state.range(2));
    const int peer = int(state.range(1));
    const rt::Value font = fontglyphs::loadEmbeddedFont();
    auto cairo = [peer](const std::vector<nme::PathCommand>& path, double thickness, const fontglyphs::Placement& p) {
        return strokeCairo(path, thickness, p, peer == 2 ? 0.01 : 0);
    };
    exactstroke::StrokeError e;
    for (auto _ : state) {
        if (peer == 0) e = exactstroke::measureGlyphs(font, fontglyphs::kDemoText, size, width, strokeOurs);
        if (peer != 0) e = exactstroke::measureGlyphs(font, fontglyphs::kDemoText, size, width, cairo);
    }
    state.SetLabel(peer == 0 ? "ours" : peer == 1 ? "Cairo" : "Cairo at 0.01 px");
    state.counters["mean"] = e.mean;
    state.counters["p99"] = e.p99;
    state.counters["max"] = e.max;
    state.counters["ink"] = 100 * e.ink;
    state.counters["pixels"] = double(e.pixels);
}
BENCHMARK(BM_StrokeAccuracy)
    ->ArgsProduct({{20, 100, 400}, {0, 1, 2}, {1, 2, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
