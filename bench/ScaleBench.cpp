// ScaleBench.cpp - how the display list's costs grow with the number of
// glyphs on the stage, and the decoder's with the size of its input.
//
// The scene: N / 12 lines of "Hello world!" made as the demo makes them (a
// TextField each, filled, in a scene sprite on the 1024 x 768 offscreen
// stage), in a grid of lines one em apart, at 20 or 100 px. Arguments are
// N (12, 120, 1,200, 12,000) and the size in px.
//
//   BM_ScaleRenderAll       a full render, the grid wrapped onto the stage
//                           so that every glyph is on it (lines overlap)
//   BM_ScaleRenderStageful  a full render of a stage-full of lines, the
//                           rest below the stage
//   BM_ScaleDragFrame       one step of a drag of the first line's first
//                           glyph (the lowest in the child order): the move
//                           and the render of its damage
//   BM_ScaleHitNothing      the hit test of a point between two lines
//   BM_ScaleHitLowest       the hit test of a point on the first glyph
//   BM_ScaleClick           a press and a release on the first glyph (every
//                           glyph's stage listener hears the release)
//   BM_ScaleMakeGlyphs      making the N glyphs (N / 12 text fields) on a
//                           fresh stage, not added to it
//   BM_ScaleAddToStage      adding the N / 12 made text fields to the scene
//   BM_ScaleMemory          no time: the counters heap_per_glyph (the heap
//                           the scene of 12,000 glyphs holds, per glyph) and
//                           peak_rss (the process's; run it alone:
//                           --benchmark_filter=BM_ScaleMemory)
//   BM_ScaleDecode/K/release_timed:1, BM_ScaleRapidJson/K, BM_ScaleSimdjson/K
//                           an array of K copies of the font text, and the
//                           same as the JSON of an array of K copies of its
//                           table (RapidJSON's and simdjson's DOMs); each
//                           includes freeing what it built, but for
//                           BM_ScaleDecode/K/release_timed:0, our decode
//                           with the release of the table left out of the
//                           time
//
//   build/bench/bench --benchmark_filter=BM_Scale --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "app/Scene.h"
#include "font/Resource.h"
#include "font/Unserializer.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/raster/Rasterizer.h"
#include "text/Glyph.h"
#include "text/TextField.h"

#include "bench/FontJson.h"
#include "tests/support/Process.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <cmath>
#include <optional>

namespace {

using tovan::gui::text::TextField;

constexpr int kWidth = 1024, kHeight = 768;

// An empty offscreen stage from Lib, as the demo's (its first frame drawn).
nme::Stage& openEmptyStage() {
    morvel::font::registerResources(morvel::font::embeddedResources());
    testsupport::setEnv("NME_OFFSCREEN", "1");
    testsupport::unsetEnv("NME_SCRIPT");
    testsupport::unsetEnv("NME_SNAPSHOT");
    nme::Lib::create([] { nme::Lib::current(); }, kWidth, kHeight, 30, 0xFFFFFF, 0);
    return *nme::Lib::stage();
}

rt::Value textFormat(double px) {
    rt::Value format = makeTextFormat();
    rt::setField(format, "size", rt::Value(px));
    return format;
}

// Where line k goes: a grid of lines one em apart both ways; `wrap` brings
// the rows below the stage back to the top.
struct Grid {
    double lineWidth, lineHeight;
    int columns, rowsOnStage;

    Grid(const TextField& line, double px)
        : lineWidth(line.width() + px),
          lineHeight(2 * px),
          columns(std::max(1, int(kWidth / lineWidth))),
          rowsOnStage(std::max(1, int((kHeight - px) / lineHeight))) {}
    double x(int k) const { return (k % columns) * lineWidth; }
    double y(int k, bool wrap) const {
        const int row = k / columns;
        return (wrap ? row % rowsOnStage : row) * lineHeight;
    }
};

std::vector<rt::Ref<TextField>> makeLines(const rt::Value& format, int64_t glyphs) {
    std::vector<rt::Ref<TextField>> lines;
    for (int64_t k = 0; k < glyphs / 12; ++k)
        lines.push_back(rt::makeRef<TextField>(format, rt::Value::string("Hello world!")));
    return lines;
}

// The scene on an offscreen stage, its first frame drawn into `frame`.
struct ScaleScene {
    nme::Stage& stage = openEmptyStage();
    rt::Ref<nme::Sprite> scene = rt::makeRef<nme::Sprite>();
    std::vector<rt::Ref<TextField>> lines;
    nme::Rasterizer raster;
    nme::Frame frame{kWidth, kHeight};
    std::optional<Grid> grid;

    ScaleScene(int64_t glyphs, double px, bool wrap) {
        const rt::Value format = textFormat(px);
        lines = makeLines(format, glyphs);
        grid.emplace(*lines.front(), px);
        for (size_t k = 0; k < lines.size(); ++k) {
            lines[k]->setX(grid->x(int(k)));
            lines[k]->setY(grid->y(int(k), wrap));
            scene->addChild(lines[k]);
        }
        stage.addChild(scene);
        stage.renderChanges(raster, frame);
    }
    ~ScaleScene() { nme::Lib::reset(); }

    // A point on the first glyph's ink, found by hit tests over its box.
    std::optional<nme::Point> onFirstGlyph() {
        nme::DisplayObject* first = lines.front()->getChildAt(0);
        const nme::Bounds b = nme::transformBounds(first->contentBounds(), first->concatenatedMatrix());
        for (double y = std::ceil(b.minY); y < b.maxY; ++y)
            for (double x = std::ceil(b.minX); x < b.maxX; ++x)
                if (stage.objectUnder(x, y) == first) return nme::Point{x, y};
        return std::nullopt;
    }
    // Halfway between the first two lines of the middle row of the stage.
    nme::Point betweenLines() const {
        const int row = grid->rowsOnStage / 2;
        return {grid->lineWidth - 0.5 * (grid->lineWidth - lines.front()->width()),
                row * grid->lineHeight + 0.5 * grid->lineHeight};
    }
};

void scaleArgs(benchmark::internal::Benchmark* b) {
    for (int px : {20, 100})
        for (int n : {12, 120, 1200, 12000}) b->Args({n, px});
    b->ArgNames({"N", "px"});
}

void renderWhole(benchmark::State& state, bool wrap) {
    ScaleScene s(state.range(0), double(state.range(1)), wrap);
    for (auto _ : state) {
        s.stage.render(s.raster, s.frame);
        benchmark::DoNotOptimize(s.frame.rgba.data());
        benchmark::ClobberMemory();
    }
}

void BM_ScaleRenderAll(benchmark::State& state) { renderWhole(state, true); }
BENCHMARK(BM_ScaleRenderAll)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleRenderStageful(benchmark::State& state) { renderWhole(state, false); }
BENCHMARK(BM_ScaleRenderStageful)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleDragFrame(benchmark::State& state) {
    ScaleScene s(state.range(0), double(state.range(1)), false);
    const std::optional<nme::Point> p = s.onFirstGlyph();
    if (!p) return state.SkipWithError("no point on the first glyph");
    s.stage.mouseDown(p->x, p->y);
    int step = 0;
    for (auto _ : state) {
        const double dx = (step++ % 8 < 4 ? step % 4 : 4 - step % 4) * 3.0;
        s.stage.mouseMove(p->x + dx, p->y + dx / 2);
        benchmark::DoNotOptimize(s.stage.renderChanges(s.raster, s.frame).data());
        benchmark::ClobberMemory();
    }
    s.stage.mouseUp(p->x, p->y);
}
BENCHMARK(BM_ScaleDragFrame)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleHitNothing(benchmark::State& state) {
    ScaleScene s(state.range(0), double(state.range(1)), false);
    const nme::Point p = s.betweenLines();
    if (s.stage.objectUnder(p.x, p.y) != &s.stage) return state.SkipWithError("the point hits a glyph");
    for (auto _ : state) benchmark::DoNotOptimize(s.stage.objectUnder(p.x, p.y));
}
BENCHMARK(BM_ScaleHitNothing)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleHitLowest(benchmark::State& state) {
    ScaleScene s(state.range(0), double(state.range(1)), false);
    const std::optional<nme::Point> p = s.onFirstGlyph();
    if (!p) return state.SkipWithError("no point on the first glyph");
    for (auto _ : state) benchmark::DoNotOptimize(s.stage.objectUnder(p->x, p->y));
}
BENCHMARK(BM_ScaleHitLowest)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleClick(benchmark::State& state) {
    ScaleScene s(state.range(0), double(state.range(1)), false);
    const std::optional<nme::Point> p = s.onFirstGlyph();
    if (!p) return state.SkipWithError("no point on the first glyph");
    for (auto _ : state) {
        s.stage.mouseDown(p->x, p->y);
        s.stage.mouseUp(p->x, p->y);
    }
}
BENCHMARK(BM_ScaleClick)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

// Every glyph made keeps a listener on the stage for the rest of the run,
// so each repetition starts from a fresh stage.
void BM_ScaleMakeGlyphs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        openEmptyStage();
        const rt::Value format = textFormat(double(state.range(1)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(makeLines(format, state.range(0)).data());
        state.PauseTiming();
        nme::Lib::reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScaleMakeGlyphs)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

void BM_ScaleAddToStage(benchmark::State& state) {
    nme::Stage& stage = openEmptyStage();
    const std::vector<rt::Ref<TextField>> lines = makeLines(textFormat(double(state.range(1))), state.range(0));
    const Grid grid(*lines.front(), double(state.range(1)));
    for (size_t k = 0; k < lines.size(); ++k) {
        lines[k]->setX(grid.x(int(k)));
        lines[k]->setY(grid.y(int(k), false));
    }
    auto scene = rt::makeRef<nme::Sprite>();
    stage.addChild(scene);
    nme::Rasterizer raster;
    nme::Frame frame(kWidth, kHeight);
    for (auto _ : state) {
        for (const rt::Ref<TextField>& line : lines) scene->addChild(line);
        state.PauseTiming();
        for (size_t k = lines.size(); k-- > 0;) scene->removeChildAt(int(k));
        stage.renderChanges(raster, frame);
        state.ResumeTiming();
    }
    nme::Lib::reset();
}
BENCHMARK(BM_ScaleAddToStage)->Apply(scaleArgs)->Unit(benchmark::kMicrosecond);

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and mmapped ones
}

void BM_ScaleMemory(benchmark::State& state) {
    // A first scene makes whatever is made once per run (the font table
    // stays cached, the frame buffers).
    { ScaleScene warm(12, double(state.range(1)), false); }
    double perGlyph = 0;
    {
        const size_t before = heapInUse();
        ScaleScene s(state.range(0), double(state.range(1)), false);
        perGlyph = (double(heapInUse()) - double(before)) / double(state.range(0));
        for (auto _ : state) benchmark::DoNotOptimize(s.stage.numChildren());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["heap_per_glyph"] = perGlyph;
    state.counters["peak_rss"] =
        benchmark::Counter(double(usage.ru_maxrss) * 1024, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_ScaleMemory)->Args({12000, 20})->ArgNames({"N", "px"})->Iterations(1);

// Decoding K copies of the font.

std::string repeatedFont(int64_t copies) {
    const std::string& font = benchsupport::fontText();
    std::string s = "a";
    for (int64_t k = 0; k < copies; ++k) s += font;
    return s + "h";
}

std::string repeatedJson(int64_t copies) {
    const std::string& json = benchsupport::fontJson();
    std::string s = "[";
    for (int64_t k = 0; k < copies; ++k) {
        if (k) s += ", ";
        s += json;
    }
    return s + "]";
}

// Each decodes once before it is timed, so that no peer pays for its first
// touch of the memory it then reuses.
void decodeArgs(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.5); }

// The second argument: whether the release of the previous table is timed
// too (1, as the peers' are), or left out (0).
void BM_ScaleDecode(benchmark::State& state) {
    const std::string text = repeatedFont(state.range(0));
    const bool releaseTimed = state.range(1) != 0;
    const rt::Value value = rt::Value::string(text);
    morvel::font::Unserializer::run(value);
    for (auto _ : state) {
        rt::Value table = morvel::font::Unserializer::run(value);
        benchmark::DoNotOptimize(table);
        if (releaseTimed) continue;
        state.PauseTiming();
        table = rt::Value();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScaleDecode)->Apply(decodeArgs)->ArgsProduct({{1, 10, 100}, {1, 0}})->ArgNames({"", "release_timed"});

void BM_ScaleRapidJson(benchmark::State& state) {
    const std::string json = repeatedJson(state.range(0));
    rapidjson::Document().Parse<rapidjson::kParseFullPrecisionFlag>(json.data(), json.size());
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseFullPrecisionFlag>(json.data(), json.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON rejected the JSON");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_ScaleRapidJson)->Apply(decodeArgs)->Arg(1)->Arg(10)->Arg(100);

void BM_ScaleSimdjson(benchmark::State& state) {
    const simdjson::padded_string json(repeatedJson(state.range(0)));
    simdjson::dom::parser parser;
    simdjson::dom::element warm;
    if (parser.parse(json).get(warm) != simdjson::SUCCESS) return state.SkipWithError("simdjson rejected the JSON");
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson rejected the JSON");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_ScaleSimdjson)->Apply(decodeArgs)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
