// Partial frames of the demo scene against full renders: random sequences of
// drags, moves, child-list changes and redraws, each frame drawn from the
// damage alone must equal, byte for byte, the whole display list drawn anew,
// at pixel ratio 1 and at 1.5.
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/raster/Rasterizer.h"
#include "text/Glyph.h"
#include "text/TextField.h"

#include "tests/support/DemoStage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tovan::gui::text::Glyph;
using tovan::gui::text::TextField;

namespace {

class DemoDamage : public ::testing::Test {
protected:
    nme::Stage* stage = nullptr;
    std::vector<Glyph*> glyphs;
    std::vector<TextField*> fields;
    nme::Rasterizer raster;
    nme::Frame frame;
    std::mt19937 random;

    void SetUp() override {
        stage = &testsupport::openDemoStage();
        frame = nme::Lib::lastFrame();  // the frame the stage drew last
        collect(*stage);
        ASSERT_EQ(glyphs.size(), 24u);
        ASSERT_EQ(fields.size(), 2u);
    }
    void TearDown() override {
        nme::Lib::reset();
        testsupport::unsetEnv("NME_OFFSCREEN");
    }

    void collect(nme::DisplayObject& o) {
        if (auto* g = dynamic_cast<Glyph*>(&o)) glyphs.push_back(g);
        if (auto* f = dynamic_cast<TextField*>(&o)) fields.push_back(f);
        if (auto* c = dynamic_cast<nme::DisplayObjectContainer*>(&o))
            for (const auto& child : c->children()) collect(*child);
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
    // Mostly on the stage, now and then past its edges; whole and fractional pixels.
    double coordinate(double extent) {
        const double v = uniform(-100, extent + 100);
        return pick(3) == 0 ? std::round(v) : v;
    }

    // A press on a glyph's box (it may miss the ink), moves, a release.
    void drag() {
        const Glyph& g = *glyphs[pick(glyphs.size())];
        const nme::Bounds box = nme::transformBounds(g.contentBounds(), g.concatenatedMatrix());
        stage->mouseDown(uniform(box.minX, box.maxX), uniform(box.minY, box.maxY));
        for (size_t i = 0, n = 1 + pick(4); i < n; ++i) {
            stage->mouseMove(coordinate(1024), coordinate(768));
            if (pick(2) == 0) compareWithFullRender("during a drag");
        }
        stage->mouseUp(coordinate(1024), coordinate(768));
    }
    void move() {
        nme::DisplayObject& o = pick(4) == 0 ? static_cast<nme::DisplayObject&>(*fields[pick(2)]) : *glyphs[pick(24)];
        switch (pick(4)) {
        case 0: o.setX(coordinate(1024)); break;
        case 1: o.setY(coordinate(768)); break;
        case 2: o.setScaleX(o.scaleX() * uniform(0.5, 2)); break;
        default: o.setX(o.x()); break;  // changes nothing
        }
    }
    // Raises a glyph to the top of its row or of the other row, or takes it
    // off and puts it back later.
    void changeChildren() {
        Glyph* g = glyphs[pick(glyphs.size())];
        switch (pick(3)) {
        case 0: fields[pick(2)]->addChild(rt::Ref<nme::DisplayObject>(g)); break;
        case 1:
            if (g->parent()) g->parent()->removeChild(g);
            break;
        default: stage->addChild(rt::Ref<nme::DisplayObject>(g)); break;
        }
    }
    void redraw() {
        Glyph& g = *glyphs[pick(glyphs.size())];
        g.noFill = !g.noFill;
        g.color = pick(2) ? 0x000000 : 0x3366CC;
        g.render();
    }

    void compareWithFullRender(const std::string& when) {
        stage->renderChanges(raster, frame);
        nme::Frame full;
        stage->render(raster, full);
        ASSERT_EQ(frame.rgba.size(), full.rgba.size());
        for (size_t i = 0; i < full.rgba.size(); ++i)
            if (frame.rgba[i] != full.rgba[i]) {
                const size_t pixel = i / 4;
                FAIL() << when << ": pixel (" << pixel % size_t(full.width) << ", " << pixel / size_t(full.width)
                       << ") differs";
            }
    }
};

TEST_F(DemoDamage, EveryPartialFrameEqualsAFullRender) {
    // Glyphs taken off the list are kept here, so they can come back.
    std::vector<rt::Ref<nme::DisplayObject>> keep(glyphs.begin(), glyphs.end());
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        random.seed(seed);
        if (seed == 4) stage->setPixelRatio(1.5);  // frame pixels that are no whole stage units
        for (int step = 0; step < 120; ++step) {
            const std::string when = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            switch (pick(5)) {
            case 0: drag(); break;
            case 1: move(); break;
            case 2: changeChildren(); break;
            case 3: redraw(); break;
            default:  // several changes in one frame
                move();
                changeChildren();
                drag();
                break;
            }
            compareWithFullRender(when);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(DemoDamage, ADragStepDrawsOnlyTheGlyphsOldAndNewPixels) {
    // The filled H, pressed on its left stem and moved by a few pixels.
    nme::DisplayObject* h = stage->objectUnder(215, 250);
    ASSERT_EQ(h, glyphs[0]);
    auto pixels = [&] {
        return nme::pixelRect(nme::transformBounds(h->contentBounds(), h->concatenatedMatrix()), 1, 1024, 768);
    };
    const nme::PixelRect before = pixels();
    stage->mouseDown(215, 250);
    stage->mouseMove(219, 253);
    const std::vector<nme::PixelRect> drawn = stage->renderChanges(raster, frame);
    EXPECT_EQ(drawn, std::vector<nme::PixelRect>{before.unionWith(pixels())});
    compareWithFullRender("after the drag step");
}

}  // namespace
