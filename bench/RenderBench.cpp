// RenderBench.cpp - one frame of glyph-like text: our rasterizer against Cairo.
//
// The scene: a 1024x768 frame cleared to white, then the demo's 24 glyphs,
// "Hello world!" from the embedded font at 100/1024 scale: filled in the
// row at y 200, outlined with 1-unit strokes in the row at y 400. Outlines
// are drawn as 1 device pixel lines by both (ours widens them to that; Cairo
// is asked for it).
//
//   build/bench/bench --benchmark_filter=RenderScene
#include "font/FontTable.h"
#include "font/Resource.h"
#include "platform/display/Graphics.h"
#include "platform/raster/Rasterizer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

struct SceneGlyph {
    nme::Matrix m;
    std::vector<nme::DrawItem> items;
};

// The demo's two lines: "Hello world!" from the embedded font at size 100,
// filled at y 200 and outlined at y 400, each glyph drawn by the same calls
// a Glyph makes.
std::vector<SceneGlyph> makeScene() {
    morvel::font::registerResources(morvel::font::embeddedResources());
    const rt::Value font = morvel::font::loadFontTable("morvel");
    std::vector<SceneGlyph> scene;
    const double scale = 100.0 / 1024;
    for (bool outline : {false, true}) {
        double offset = 0;
        for (char ch : std::string("Hello world!")) {
            const rt::Value rec = font.asIntMap()->get(ch);
            auto g = rt::makeRef<nme::Graphics>();
            if (outline)
                g->lineStyle(1, 0x000000);
            else
                g->beginFill(0x000000, 1);
            const rt::Array& cmds = *rt::getField(rec, "commands").asArray();
            const rt::Array& data = *rt::getField(rec, "data").asArray();
            size_t p = 0;
            for (const rt::Value& c : cmds) {
                auto d = [&](size_t k) { return data.doubleAt(p + k); };
                if (c.toInt() == 1)
                    g->moveTo(d(0), d(1)), p += 2;
                else if (c.toInt() == 2)
                    g->lineTo(d(0), d(1)), p += 2;
                else
                    g->curveTo(d(0), d(1), d(2), d(3)), p += 4;
            }
            g->endFill();
            scene.push_back({{scale, 0, 0, scale, 200 + offset, outline ? 400.0 : 200.0}, g->items()});
            offset += 100 * rt::getField(rec, "_width").toDouble() / 1024;
        }
    }
    return scene;
}

void BM_RenderScene(benchmark::State& state) {
    const std::vector<SceneGlyph> scene = makeScene();
    nme::Frame frame(1024, 768);
    nme::Rasterizer raster;  // default tolerance 0.1 px, like Cairo's default
    for (auto _ : state) {
        frame.clear(0xFFFFFF);
        for (const SceneGlyph& g : scene) raster.render(frame, g.m, g.items);
        benchmark::DoNotOptimize(frame.rgba.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderScene)->Unit(benchmark::kMicrosecond);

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

}  // namespace
