// Display list: transforms and bounds, graphics recording, child lists,
// by-name access, hit testing, mouse dispatch and dragging.
#include "platform/display/Graphics.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/host/PlatformClasses.h"
#include "platform/raster/Frame.h"
#include "platform/raster/Rasterizer.h"
#include "runtime/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Listener.h"
#include "tests/support/Raised.h"

namespace nme {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in nme, the
// namespace of PixelRect. The printed ranges are half-open: x1 and y1 are the first column and row
// outside the rectangle.
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "[" << r.x0 << ", " << r.x1 << ") x [" << r.y0 << ", " << r.y1 << ")";
}
}  // namespace nme

using nme::DrawItem;
using nme::PathCommand;
using nme::Sprite;
using rt::Value;

namespace {

// The rectangle lies in the sprite's own coordinates and the sprite itself stays unplaced, so a
// caller can set x, y and the scale separately from what is drawn. No line style is set, so there
// is no stroke to widen the shape's damage or hit area.
rt::Ref<Sprite> filledRect(double x, double y, double w, double h) {
    auto s = rt::makeRef<Sprite>();
    s->graphics().beginFill(0xFF0000, 1);
    s->graphics().drawRect(x, y, w, h);
    s->graphics().endFill();
    return s;
}

// A square ring, 0..30, with a square counter 10..20 wound the other way,
// as glyph outlines have them.
void drawRing(nme::Graphics& g) {
    // The outer contour goes right, down, left and up; the inner one starts downwards instead. In
    // the counter the two windings add up to 0, so it stays empty under the nonzero rule as well
    // as the even-odd one. Both contours return to their first point, which makes the shape closed
    // for a stroke too.
    g.moveTo(0, 0);
    g.lineTo(30, 0);
    g.lineTo(30, 30);
    g.lineTo(0, 30);
    g.lineTo(0, 0);
    g.moveTo(10, 10);
    g.lineTo(10, 20);
    g.lineTo(20, 20);
    g.lineTo(20, 10);
    g.lineTo(10, 10);
}

using testsupport::raised;

using testsupport::listener;

// Transforms and bounds -------------------------------------------------------

struct BoundsCase {
    const char* what;
    // Gets a sprite nobody has drawn on or placed yet. The extents below are in its parent's
    // coordinates, so they include the sprite's own scale but not its position.
    std::function<void(Sprite&)> build;
    double width, height;
};

// The buffer's size is computed in 64 bits: with a 32-bit size_t (Windows
// x86), INT_MAX x INT_MAX x 4 bytes would wrap around to 4.
TEST(Frame, RefusesASizeWhoseBufferCannotExist) {
    const int big = std::numeric_limits<int>::max();
    EXPECT_THROW(nme::Frame(big, big), std::length_error);
    nme::Frame kept(2, 2);
    // A refused resize has to leave the frame as it was: the width is still 2 and the buffer still
    // 2 x 2 x 4 = 16 bytes. Storing the new width before the size check would break this.
    EXPECT_THROW(kept.resize(big, big), std::length_error);
    EXPECT_EQ(kept.width, 2);
    EXPECT_EQ(kept.rgba.size(), 16u);
}

TEST(Bounds, AreTheExtentOfEveryPathPointInTheParentsCoordinates) {
    const BoundsCase cases[] = {
        {"nothing drawn", [](Sprite&) {}, 0, 0},
        {"a moveTo alone",
         [](Sprite& s) {
             // The pen moves but no segment follows, so there is no path to measure and (50, 50)
             // must not count as an extent.
             s.graphics().lineStyle(1, 0);
             s.graphics().moveTo(50, 50);
         },
         0, 0},
        {"rectangle, own scale and position",
         [](Sprite& s) {
             // 30 wide at scale 2 gives 60, and 40 high at scale 0.5 gives 20. The offsets 10, 20
             // and the x of 5 move the box without changing its size.
             s.graphics().beginFill(0, 1);
             s.graphics().drawRect(10, 20, 30, 40);
             s.setX(5);
             s.setScaleX(2);
             s.setScaleY(0.5);
         },
         60, 20},
        {"curve control point counts",
         [](Sprite& s) {
             s.graphics().lineStyle(1, 0);
             s.graphics().moveTo(0, 0);
             // The curve itself rises only to y = 50, halfway to its control point, but the
             // expected height is 100. The extent is taken from the recorded points, not from the
             // flattened curve. The line's thickness of 1 adds nothing either.
             s.graphics().curveTo(50, 100, 100, 0);
         },
         100, 100},
        {"lineTo without moveTo starts at the origin",
         [](Sprite& s) {
             s.graphics().lineStyle(1, 0);
             s.graphics().lineTo(10, -20);
         },
         10, 20},
        {"children after their own transforms, and the container's",
         [](Sprite& s) {
             // In the container, a spans x 100..120 and y 0..10, while b spans x 0..10 and y
             // -90..-60. Together that is 120 x 100, and the container's own scaleX of 0.5 makes
             // it 60 x 100.
             auto a = filledRect(0, 0, 10, 10);
             a->setX(100);
             a->setScaleX(2);
             auto b = filledRect(0, 0, 10, 10);
             b->setY(-30);
             auto inner = rt::makeRef<Sprite>();
             inner->addChild(b);
             inner->setScaleY(3);  // b spans -90..-60
             s.addChild(a);
             s.addChild(inner);
             s.setScaleX(0.5);
             s.setX(1000);  // position moves, extent stays
         },
         60, 100},
    };
    for (const BoundsCase& c : cases) {
        auto s = rt::makeRef<Sprite>();
        c.build(*s);
        EXPECT_DOUBLE_EQ(s->width(), c.width) << c.what;
        EXPECT_DOUBLE_EQ(s->height(), c.height) << c.what;
    }
}

TEST(Bounds, GlyphRowsMeasureExactlyAtFontScale) {
    // Glyphs scaled by 100/1024 and placed at running offsets, inside a
    // field that is itself placed: the measured extent is exact to 1e-9.
    auto field = rt::makeRef<Sprite>();
    // s is 0.09765625. The left edge comes from the first glyph, 2.048 * s = 0.2, and the right
    // edge from the last, 124.8 + 962.56 * s = 218.8, so the width is 218.6. The height reaches to
    // the control point at 1300.2, not to the curve. The field's position of 200 must not enter
    // into either.
    const double s = 100.0 * 0.0009765625;
    const double xs[] = {0, 94, 124.8};
    for (double x : xs) {
        auto glyph = rt::makeRef<Sprite>();
        glyph->graphics().beginFill(0, 1);
        glyph->graphics().moveTo(2.048, 276.48);
        glyph->graphics().curveTo(500.5, 1300.2, 962.56, 1024);
        glyph->setScaleY(s);
        glyph->setScaleX(s);
        glyph->setX(x);
        field->addChild(glyph);
    }
    field->setX(200);
    field->setY(200);
    EXPECT_NEAR(field->width(), 124.8 + 962.56 * s - 2.048 * s, 1e-9);
    EXPECT_NEAR(field->height(), (1300.2 - 276.48) * s, 1e-9);
}

// Graphics --------------------------------------------------------------------

TEST(Graphics, RecordsFillsUnderTheirStrokesAndDropsEverythingOnClear) {
    auto s = rt::makeRef<Sprite>();
    nme::Graphics& g = s->graphics();
    // This stroke comes before the fill and becomes an item of its own with two points: the
    // implied move to the origin and the line. beginFill then starts a new group, in which the
    // fill is stored ahead of its stroke although both are recorded from the same calls.
    g.lineStyle(2, 0x0000FF);
    g.lineTo(0, -5);
    g.beginFill(0x00FF00, 0.5);  // what follows is stroked over the fill
    g.drawRect(0, 0, 10, 10);
    g.endFill();
    g.lineTo(20, 20);  // still stroked after endFill

    // A reference to the live list, so these checks have to run before clear(). The count is
    // asserted, not just expected, because the lines below index the items.
    const std::vector<DrawItem>& items = g.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].isFill);
    EXPECT_EQ(items[0].path.size(), 2u);
    EXPECT_TRUE(items[1].isFill);
    EXPECT_EQ(items[1].rgb, 0x00FF00u);
    EXPECT_EQ(items[1].alpha, 0.5);
    EXPECT_EQ(items[1].path.size(), 5u);
    EXPECT_FALSE(items[2].isFill);
    EXPECT_EQ(items[2].thickness, 2);
    ASSERT_EQ(items[2].path.size(), 6u);  // the closed rectangle, then the line
    EXPECT_EQ(items[2].path.front().op, PathCommand::Move);
    // Point 4 is the rectangle's return to its first corner, which is where the pen is left. The
    // line drawn after endFill therefore runs from (0, 0) to (20, 20) and extends the same stroke
    // path instead of opening a new item: 5 points and 1 make 6.
    EXPECT_EQ(items[2].path[4].x, 0);
    EXPECT_EQ(items[2].path[4].y, 0);
    EXPECT_EQ(items[2].path[5].x, 20);

    // clear() takes away the styles along with the items. If the old line style survived, the
    // lineTo below would leave a stroke and the width would be 5 instead of 0.
    g.clear();
    g.lineTo(5, 5);  // no fill and no line style any more
    g.beginFill(0, 1);
    g.endFill();  // a fill that got no segment leaves nothing
    EXPECT_TRUE(g.items().empty());
    EXPECT_EQ(s->width(), 0);
}

// A path drawn with as many calls as expected is allocated once, at its
// size, whether it begins with its own move or at the pen.
TEST(Graphics, ExpectedPathsAreAllocatedAtTheirSize) {
    for (const bool ownMove : {true, false}) {
        auto s = rt::makeRef<Sprite>();
        nme::Graphics& g = s->graphics();
        g.beginFill(0, 1);
        // The number counts the drawing calls to come, not the stored commands. Without its own
        // moveTo the path gets an implied move at the pen, so 3 calls still store 4 commands.
        // Adding room for that move in both cases would reserve 5 when the path brings its own.
        g.expectCommands(ownMove ? 4 : 3);
        if (ownMove) g.moveTo(1, 1);
        g.lineTo(10, 1);
        g.curveTo(12, 5, 10, 10);
        g.lineTo(1, 10);
        g.expectCommands(0);
        g.endFill();
        ASSERT_EQ(g.items().size(), 1u);
        const std::vector<PathCommand>& path = g.items()[0].path;
        // Four commands in either case: a move, a line, a curve and a line. The path ends at (1,
        // 10), away from its start, so this also shows that endFill stores no closing line.
        EXPECT_EQ(path.size(), 4u) << "own move " << ownMove;
        EXPECT_EQ(path.capacity(), path.size()) << "own move " << ownMove;
    }
}

TEST(Graphics, RecorderSeesEveryCallWithItsEffectiveArguments) {
    auto s = rt::makeRef<Sprite>();
    std::vector<std::string> seen;
    // Arguments are cut to integers so that the text holds no decimals. The expected lines show
    // what the recorder is given: omitted arguments arrive with their defaults, as the alpha of 1
    // after `beginFill 7`, and drawRect arrives as one call, not as the moves and lines it is made
    // of, even when its size is 0.
    s->graphics().setRecorder([&](const nme::GraphicsCall& c) {
        std::string line = c.name;
        for (double a : c.args) {
            line += ' ';
            line += std::to_string(static_cast<int>(a));
        }
        seen.push_back(line);
    });
    nme::Graphics& g = s->graphics();
    g.clear();
    g.lineStyle(1, 0xEEEEEE);
    g.beginFill(7);
    g.moveTo(1, 2);
    g.curveTo(3, 4, 5, 6);
    g.lineTo(7, 8);
    g.drawRect(0, 1024, 0, 0);
    g.endFill();
    const std::vector<std::string> expected = {
        "clear",      "lineStyle 1 15658734 1", "beginFill 7 1", "moveTo 1 2", "curveTo 3 4 5 6",
        "lineTo 7 8", "drawRect 0 1024 0 0",    "endFill"};
    EXPECT_EQ(seen, expected);
}

// Child lists -----------------------------------------------------------------

TEST(Children, AddTakesFromTheFormerParentAndRemoveMovesLaterOnesDown) {
    auto stage = rt::makeRef<nme::Stage>(100, 100, 30, 0xFFFFFF);
    auto a = rt::makeRef<Sprite>(), b = rt::makeRef<Sprite>(), c = rt::makeRef<Sprite>();
    auto leaf = rt::makeRef<Sprite>();
    // The leaf joins a while a is still off the stage, so its stage must be found through its
    // ancestors at the time it is asked for, or be passed down when a is added.
    a->addChild(leaf);
    stage->addChild(a);
    stage->addChild(b);
    stage->addChild(c);
    EXPECT_EQ(leaf->stage(), stage.get());

    b->addChild(leaf);  // taken from a
    EXPECT_EQ(a->numChildren(), 0);
    EXPECT_EQ(leaf->parent(), b.get());

    // a is already a child here, so this moves it instead of listing it twice: a, b, c becomes b,
    // c, a. That is why b is at index 0 for the removal below, and why c takes index 0 afterwards.
    stage->addChild(a);  // re-adding puts it on top
    EXPECT_EQ(stage->getChildAt(2), a.get());

    rt::Ref<nme::DisplayObject> removed = stage->removeChildAt(0);  // b, with the leaf below it
    EXPECT_EQ(removed.get(), b.get());
    EXPECT_EQ(stage->numChildren(), 2);
    EXPECT_EQ(stage->getChildAt(0), c.get());
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(leaf->stage(), nullptr);
    EXPECT_EQ(leaf->parent(), b.get());
}

TEST(Children, LoopsAndBadIndexesRaise) {
    auto root = rt::makeRef<Sprite>(), mid = rt::makeRef<Sprite>(), leaf = rt::makeRef<Sprite>();
    root->addChild(mid);
    mid->addChild(leaf);
    EXPECT_EQ(raised([&] { root->addChild(root); }), "Adding to self");
    // The whole chain of ancestors has to be searched, since root is two levels above leaf. A loop
    // would leave walks up to the stage or down through the children without an end.
    EXPECT_EQ(raised([&] { leaf->addChild(root); }), "Adding to self");
    EXPECT_EQ(raised([&] { leaf->addChild(mid); }), "Adding to self");
    EXPECT_EQ(raised([&] { root->removeChildAt(1); }), "removeChildAt: index 1 is out of range (1 children)");
    EXPECT_EQ(raised([&] { root->removeChildAt(-1); }), "removeChildAt: index -1 is out of range (1 children)");
    // The loop check must come before a child is taken from its former parent. Otherwise the
    // refused leaf->addChild(mid) would already have detached mid from root.
    EXPECT_EQ(mid->parent(), root.get());  // nothing changed
    EXPECT_EQ(leaf->parent(), mid.get());
}

TEST(Children, OutliveTheirContainerWithoutBackPointers) {
    auto leaf = rt::makeRef<Sprite>();
    {
        auto stage = rt::makeRef<nme::Stage>(10, 10, 30, 0);
        auto mid = rt::makeRef<Sprite>();
        mid->addChild(leaf);
        stage->addChild(mid);
    }
    // The stage and mid are gone at the end of the block, and leaf lives on through the reference
    // held here. Children don't keep their parent alive, so a dying container has to clear their
    // parent pointers; a pointer left behind would be read after its object is freed.
    EXPECT_EQ(leaf->parent(), nullptr);
    EXPECT_EQ(leaf->stage(), nullptr);
}

// By name ---------------------------------------------------------------------

class ByName : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so the classes are registered for each test and
    // cleared after it. A test outside this fixture can't rely on finding them.
    void SetUp() override { nme::registerClasses(); }
    void TearDown() override { rt::clearRegistry(); }
};

TEST_F(ByName, SpritesAreMadeAndDrivenThroughTheRegistry) {
    Value parent = rt::createInstance("nme.display.Sprite", {});
    Value child = rt::createEmptyInstance("nme.display.Sprite");
    Value graphics = rt::getField(child, "graphics");
    // Two reads must give the same object, not a fresh wrapper each time, or drawing through one
    // value would not show in the other.
    EXPECT_EQ(graphics, rt::getField(child, "graphics"));
    Value fill[] = {Value(int32_t(0)), Value(1.0)};
    rt::callMethod(graphics, "beginFill", fill);
    Value rect[] = {Value(0.0), Value(0.0), Value(10.0), Value(4.0)};
    rt::callMethod(graphics, "drawRect", rect);
    // The drawing is 10 wide, so the child's width reads 30 below. Its x is given as an integer on
    // purpose: a field that holds a double has to accept one.
    rt::setField(child, "scaleX", Value(3.0));
    rt::setField(child, "x", Value(int32_t(7)));

    Value add[] = {child};
    rt::callMethod(parent, "addChild", add);
    EXPECT_EQ(rt::getField(parent, "numChildren").toInt(), 1);
    EXPECT_EQ(rt::getField(child, "parent"), parent);
    EXPECT_EQ(rt::getField(child, "width").toDouble(), 30);
    EXPECT_EQ(rt::getField(parent, "height").toDouble(), 4);
    EXPECT_TRUE(rt::getField(child, "stage").isNull());

    Value bad[] = {Value(int32_t(5))};
    EXPECT_EQ(raised([&] { rt::callMethod(parent, "removeChildAt", bad); }),
              "removeChildAt: index 5 is out of range (1 children)");
    // Raised by the field's name, before the value matters: numChildren can be read by name, as
    // above, but not set.
    EXPECT_EQ(raised([&] { rt::setField(child, "numChildren", Value(1)); }), "Invalid field numChildren: read-only");
    EXPECT_EQ(rt::getField(Value(rt::findClass("nme.Lib")), "HARDWARE").toInt(), 8);
}

// Damage ----------------------------------------------------------------------

using Rects = std::vector<nme::PixelRect>;

// A 100 x 80 stage with a 20 x 20 square at (10, 10) in a container at the
// origin, drawn once, so that the next frame draws only what changed.
struct DamageScene {
    rt::Ref<nme::Stage> stage = rt::makeRef<nme::Stage>(100, 80, 30, 0xFFFFFF);
    rt::Ref<Sprite> parent = rt::makeRef<Sprite>();
    rt::Ref<Sprite> square = filledRect(0, 0, 20, 20);
    nme::Rasterizer raster;
    nme::Frame frame;

    // The first frame is drawn here and checked to cover the whole stage. This uses up the damage
    // that building the scene caused, so a case sees just the effect of its own change.
    DamageScene() {
        square->setX(10);
        square->setY(10);
        parent->addChild(square);
        stage->addChild(parent);
        EXPECT_EQ(nextFrame(), (Rects{{0, 0, 100, 80}}));  // the first frame: all of it
    }
    Rects nextFrame() { return stage->renderChanges(raster, frame); }
};

struct DamageCase {
    const char* what;
    std::function<void(DamageScene&)> change;
    // Corners are given as x0, y0, x1, y1, with the last two exclusive. The square covers 10..30
    // and so is expected as {9, 9, 31, 31}. Nothing is listed outside the stage: a square at x =
    // 90 ends at 100.
    Rects expected;  // the old and the new pixels, one pixel of anti-aliasing around each
};

TEST(Damage, IsTheOldAndNewPixelsOfWhatChanged) {
    // Near positions are joined and distant ones kept apart. From x = 10 to 15 the boxes 9..31 and
    // 14..36 overlap and become 9..36; from y = 10 to 50 the rows 9..31 and 49..71 leave a gap,
    // and one rectangle over both would redraw 18 unchanged rows.
    const DamageCase cases[] = {
        {"nothing", [](DamageScene&) {}, {}},
        {"x and y written with their own values",
         [](DamageScene& d) {
             d.square->setX(10);
             d.square->setY(10);
         },
         {}},
        {"the same by name", [](DamageScene& d) { rt::setField(Value(d.square), "x", Value(10.0)); }, {}},
        {"clear on a drawing that is already empty", [](DamageScene& d) { d.parent->graphics().clear(); }, {}},
        {"a line style alone", [](DamageScene& d) { d.square->graphics().lineStyle(3, 0); }, {}},
        {"moved a little: one rectangle over both", [](DamageScene& d) { d.square->setX(15); }, {{9, 9, 36, 31}}},
        {"moved far: two", [](DamageScene& d) { d.square->setY(50); }, {{9, 9, 31, 31}, {9, 49, 31, 71}}},
        {"moved twice",
         [](DamageScene& d) {
             // No frame is drawn while the square is at y = 30, so that position never reached the
             // screen and must not be reported. Old pixels are those of the last frame, not of the
             // last setter call.
             d.square->setY(30);
             d.square->setY(50);
         },
         {{9, 9, 31, 31}, {9, 49, 31, 71}}},
        {"moved and back",
         [](DamageScene& d) {
             // The square ends where it was drawn, yet its place is still redrawn: a change marks
             // the object, and the final position isn't compared with the drawn one. The stop at x
             // = 60 leaves no trace.
             d.square->setX(60);
             d.square->setX(10);
         },
         {{9, 9, 31, 31}}},
        {"scaled", [](DamageScene& d) { d.square->setScaleX(2); }, {{9, 9, 51, 31}}},
        {"the parent moved", [](DamageScene& d) { d.parent->setX(50); }, {{9, 9, 31, 31}, {59, 9, 81, 31}}},
        {"redrawn", [](DamageScene& d) { d.square->graphics().clear(); }, {{9, 9, 31, 31}}},
        {"drawn over with a wide stroke",
         [](DamageScene& d) {
             // The pen is back at the square's corner after drawRect, so the line runs along its
             // top edge. The expected box is the whole drawing's, 10..30 widened by 3 for half the
             // stroke and by 1 more, which gives 6..34 in both directions.
             d.square->graphics().lineStyle(6, 0);
             d.square->graphics().lineTo(20, 0);
         },
         {{6, 6, 34, 34}}},  // half the width and one pixel around the segment
        {"removed", [](DamageScene& d) { d.parent->removeChild(d.square.get()); }, {{9, 9, 31, 31}}},
        {"raised to the top of the stage", [](DamageScene& d) { d.stage->addChild(d.square); }, {{9, 9, 31, 31}}},
        {"moved partly off the stage", [](DamageScene& d) { d.square->setX(90); }, {{9, 9, 31, 31}, {89, 9, 100, 31}}},
        {"moved right off it", [](DamageScene& d) { d.square->setX(500); }, {{9, 9, 31, 31}}},
        {"an object added", [](DamageScene& d) { d.stage->addChild(filledRect(60, 50, 10, 10)); }, {{59, 49, 71, 61}}},
        {"an object added to the container, after it was placed",
         [](DamageScene& d) {
             // Placed before it is added, so there are no old pixels to repaint at x = 0. Its top
             // edge lies at y = 0, where the extra pixel is cut off by the stage: the rows are
             // 0..11, not -1..11.
             auto late = filledRect(0, 0, 10, 10);
             late->setX(60);
             d.parent->addChild(late);
         },
         {{59, 0, 71, 11}}},
        {"resized", [](DamageScene& d) { d.stage->resize(120, 90); }, {{0, 0, 120, 90}}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        DamageScene d;
        c.change(d);
        EXPECT_EQ(d.nextFrame(), c.expected);
        // Drawing has to use up the damage. If it stayed, the second call would return the same
        // rectangles again and an idle stage would keep redrawing.
        EXPECT_FALSE(d.stage->hasChanges());
        EXPECT_EQ(d.nextFrame(), Rects{}) << "drawn again without a change";
    }
}

TEST(Damage, DrawsTheSameBytesAsAFullRender) {
    DamageScene d;
    // Fractional positions and scales put the edges inside pixels, so partly covered ones count.
    // The frame still holds the first picture outside the damage; a rectangle one pixel too small
    // would leave old colour there and differ from the full render.
    d.square->setX(37.3);
    d.square->setScaleY(0.7);
    auto outline = rt::makeRef<Sprite>();
    outline->graphics().lineStyle(1, 0x0000FF);
    drawRing(outline->graphics());
    outline->setX(30.5);
    outline->setY(20.25);
    d.stage->addChild(outline);
    ASSERT_FALSE(d.nextFrame().empty());
    nme::Frame full;
    d.stage->render(d.raster, full);
    EXPECT_EQ(d.frame.rgba, full.rgba);
}

// A crowd of small drawings in one container, enough for it to keep a grid
// over its children: filled squares, thick and hairline outlines, one
// scaled unevenly, some partly or wholly off the 200 x 150 stage, in
// nested rows.
struct Crowd {
    rt::Ref<nme::Stage> stage = rt::makeRef<nme::Stage>(200, 150, 30, 0xFFFFFF);
    rt::Ref<Sprite> crowd = rt::makeRef<Sprite>();
    std::vector<rt::Ref<Sprite>> pieces;
    nme::Rasterizer raster;
    nme::Frame frame;

    Crowd() {
        // Positions and looks follow from i alone, so every run builds the same crowd. x lies
        // within -15..214 and y within -15..164, which puts pieces across all four edges. For i =
        // 7, x is 259 % 230 - 15 = 14 and y is 371 % 180 - 15 = -4.
        for (int i = 0; i < 120; ++i) {
            auto s = rt::makeRef<Sprite>();
            if (i % 3 == 0) {
                s->graphics().beginFill(0x102030u * uint32_t(i % 7 + 1), 1);
                s->graphics().drawRect(0, 0, 9, 7);
                s->graphics().endFill();
            } else {
                s->graphics().lineStyle(i % 3 == 1 ? 4 : 0, 0x0000FF);
                drawRing(s->graphics());
                s->setScaleX(0.3);
                s->setScaleY(i == 7 ? 0.6 : 0.3);
            }
            s->setX((i * 37) % 230 - 15);
            s->setY((i * 53) % 180 - 15);
            pieces.push_back(s);
            crowd->addChild(s);
        }
        // Half and quarter pixel offsets keep the pieces from lining up with the pixel grid, so
        // skipping one that touches a pixel slightly would show.
        crowd->setX(2.5);
        crowd->setY(-1.25);
        stage->addChild(crowd);
        stage->renderChanges(raster, frame);
    }

    // The deepest piece under (x, y), each tested alone, topmost first,
    // the point taken down level by level as the stage takes it.
    nme::DisplayObject* pieceUnder(double x, double y) {
        nme::Point p{x, y};
        nme::Matrix m;
        for (const nme::DisplayObject* level : {static_cast<nme::DisplayObject*>(stage.get()),
                                                static_cast<nme::DisplayObject*>(crowd.get())}) {
            // p is taken down through the inverse of each level while m collects the forward
            // matrices. After the loop p is in the crowd's coordinates and m maps from there to
            // the stage. Both levels need an invertible matrix here, while a piece without one is
            // passed over below.
            const auto back = nme::inverse(level->localMatrix());
            p = {back->mapX(p.x, p.y), back->mapY(p.x, p.y)};
            m = m * level->localMatrix();
        }
        // Runs from the last child to the first, because later children are drawn on top and the
        // first hit wins. The test happens before the decrement, so the unsigned index ends
        // properly at 0 and an empty list is skipped.
        for (size_t i = crowd->children().size(); i-- > 0;) {
            nme::DisplayObject& piece = *crowd->children()[i];
            const auto back = nme::inverse(piece.localMatrix());
            if (back && piece.hitObject({back->mapX(p.x, p.y), back->mapY(p.x, p.y)}, m * piece.localMatrix()))
                return &piece;
        }
        return nullptr;
    }
    // Every drawing drawn in child order, none skipped.
    nme::Frame drawnOneByOne() {
        nme::Frame all(200, 150);
        all.clear(0xFFFFFF);
        const nme::Matrix base = nme::Matrix{} * stage->localMatrix() * crowd->localMatrix();
        // The parent check leaves out a piece that has been taken from the crowd but is still held
        // in pieces, as piece 50 is for one step of the render test.
        for (const auto& p : pieces)
            if (p->parent() == crowd.get()) raster.render(all, base * p->localMatrix(), p->graphics().items());
        return all;
    }
};

// Whole subtrees are passed over by their boxes, and a crowd's children
// found through its grid: every answer as testing each object alone gives.
TEST(Crowds, HitTestsAnswerAsTestingEachObjectAlone) {
    Crowd c;
    // Covers 103 x 117 points, starting and ending just outside the stage, with fractional steps
    // so that points fall at different places within the pixels. The lower limit on hits keeps the
    // test from passing when both sides find nothing anywhere.
    auto sweep = [&] {
        int hits = 0;
        for (double y = -2; y < 152; y += 1.5)
            for (double x = -2; x < 202; x += 1.75) {
                nme::DisplayObject* want = c.pieceUnder(x, y);
                // hitTest answers null where no object is hit, which matches pieceUnder.
                // objectUnder, used by the mouse tests, answers with the stage instead.
                EXPECT_EQ(c.stage->hitTest(x, y), want) << x << ", " << y;
                hits += want != nullptr;
            }
        EXPECT_GT(hits, 1000);
    };
    sweep();
    for (int i = 0; i < 120; i += 7) c.pieces[size_t(i)]->setX(c.pieces[size_t(i)]->x() + 31);  // a few move
    // Piece 5 is a thin ring reaching to 30 in its own coordinates. The thick line to (40, 40)
    // makes it grow without a change to its position, so its box has to be refreshed by drawing
    // alone, not just by the setters.
    c.pieces[5]->graphics().lineStyle(9, 0);
    c.pieces[5]->graphics().lineTo(40, 40);  // one grows
    sweep();
    // Scaling the container moves all pieces on the stage although none of their own matrices
    // changes. Boxes kept in stage coordinates would be out of date here.
    c.crowd->setScaleX(1.5);  // all of them
    c.crowd->setScaleY(1.5);
    sweep();
}

// Partial frames (going down only where the damage is) and full ones
// (skipping what lies off the stage) draw what drawing every object does.
TEST(Crowds, RendersSkipOnlyWhatCannotShow) {
    Crowd c;
    EXPECT_EQ(c.frame.rgba, c.drawnOneByOne().rgba);
    // The steps build on each other: they share one crowd and one frame, and the partial frame
    // after a step is drawn over the picture of the step before. Reordering them changes what is
    // tested; piece 50, for instance, has to be removed before it is added again.
    const std::vector<std::function<void()>> steps = {
        [&] { c.pieces[3]->setX(60); },
        [&] {
            for (int i = 0; i < 120; i += 11) c.pieces[size_t(i)]->setY(c.pieces[size_t(i)]->y() - 9);
        },
        [&] { c.pieces[40]->graphics().drawRect(-5, -5, 80, 3); },
        [&] { c.crowd->removeChild(c.pieces[50].get()); },
        [&] { c.crowd->addChild(c.pieces[50]); },
        [&] { c.pieces[7]->setX(-100); },
        [&] { c.crowd->setX(20); },
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        steps[k]();
        c.stage->renderChanges(c.raster, c.frame);
        const nme::Frame want = c.drawnOneByOne();
        EXPECT_EQ(c.frame.rgba, want.rgba);
        // A new frame has no earlier picture to hide a skipped object behind, so this checks the
        // full render separately from the partial one above.
        nme::Frame full;
        c.stage->render(c.raster, full);
        EXPECT_EQ(full.rgba, want.rgba);
    }
}

// Listener lists ---------------------------------------------------------------

// Short lists and long ones (past the length where duplicates are found in a
// set) keep the same rules: registration order, a duplicate ignored, only
// the event's type called, changes during a delivery seen from the next one.
TEST(Listeners, RunInRegistrationOrderOnceEachAndChangesWaitForTheNextEvent) {
    // 3 stays on the short path and 40 goes past the length where the set takes over, so both ways
    // of finding duplicates meet the same expectations.
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        auto target = rt::makeRef<nme::EventDispatcher>();
        std::vector<int> heard;
        std::vector<rt::Ref<rt::Function>> fns;
        for (int i = 0; i < count; ++i) fns.push_back(listener([&heard, i](const Value&) { heard.push_back(i); }));
        auto late = listener([&heard](const Value&) { heard.push_back(-1); });
        // The first listener adds `late` and takes the last one out; the
        // delivery under way still calls the last one and not `late`.
        auto changer = listener([&](const Value&) {
            target->addEventListener("up", late);
            target->removeEventListener("up", fns.back().get());
        });
        target->addEventListener("up", changer);
        for (int i = 0; i < count; ++i) target->addEventListener("up", fns[size_t(i)]);
        // Added again in reverse, so that a duplicate which moved to the end or was stored twice
        // would show up in the order heard.
        for (int i = count; i-- > 0;) target->addEventListener("up", fns[size_t(i)]);  // duplicates
        // The same function under another type is no duplicate. It must neither run for "up" nor
        // be lost when "up" listeners are removed.
        target->addEventListener("down", fns.front());
        target->dispatchEvent(rt::makeRef<nme::Event>("up"));
        std::vector<int> want;
        for (int i = 0; i < count; ++i) want.push_back(i);
        EXPECT_EQ(heard, want);
        heard.clear();
        // The changer runs again, but `late` is already listed and the last listener already gone,
        // so both calls have no effect. With 3 listeners the first delivery logs 0, 1, 2 and this
        // one 0, 1, -1.
        target->dispatchEvent(rt::makeRef<nme::Event>("up"));
        want.pop_back();
        want.push_back(-1);
        EXPECT_EQ(heard, want);
        EXPECT_TRUE(target->hasEventListener("down"));
        EXPECT_FALSE(target->hasEventListener("move"));
        target->removeEventListener("down", fns.front().get());
        EXPECT_FALSE(target->hasEventListener("down"));
    }
}

// A listener made for the call (held by nothing else) joins a long list
// without a look for a duplicate; the set that later looks still knows it.
TEST(Listeners, FreshListenersJoinWithoutALookAndStillCountAsDuplicates) {
    auto target = rt::makeRef<nme::EventDispatcher>();
    std::vector<int> heard;
    std::vector<rt::Function*> added;
    for (int i = 0; i < 40; ++i) {
        rt::Ref<rt::Function> fn = listener([&heard, i](const Value&) { heard.push_back(i); });
        // The raw pointer has to be read before the move empties fn. The move leaves the target as
        // the only holder, which is what makes the listener count as fresh; the pointers in added
        // stay valid as long as the target keeps the functions.
        added.push_back(fn.get());
        target->addEventListener("up", std::move(fn));
    }
    for (rt::Function* fn : added) target->addEventListener("up", rt::Ref<rt::Function>(fn));  // duplicates
    // Held here before the removal, as the target may have the last other reference and added[5]
    // would then point to a freed function. The removal must also be known to the duplicate set,
    // or the next add would be refused; the one after it is a true duplicate and is ignored.
    const rt::Ref<rt::Function> fifth(added[5]);
    target->removeEventListener("up", fifth.get());
    target->addEventListener("up", fifth);  // last now
    target->addEventListener("up", fifth);
    target->addEventListener("up", listener([&heard](const Value&) { heard.push_back(-1); }));
    target->dispatchEvent(rt::makeRef<nme::Event>("up"));
    std::vector<int> want;
    for (int i = 0; i < 40; ++i)
        if (i != 5) want.push_back(i);
    want.push_back(5);
    want.push_back(-1);
    EXPECT_EQ(heard, want);
}

// Hit testing and mouse dispatch ----------------------------------------------

class Mouse : public ::testing::Test {
protected:
    rt::Ref<nme::Stage> stage = rt::makeRef<nme::Stage>(400, 300, 30, 0xFFFFFF);
    std::vector<std::string> log;

    // Logs "<name>:<type> target=<target name>" for each event it hears.
    void listen(nme::EventDispatcher& on, const std::string& name, const char* type,
                const std::vector<std::pair<nme::EventDispatcher*, std::string>>& names) {
        // name and names are copied into the listener because it runs long after this call has
        // returned. Targets are recognised by identity, and an object missing from names is logged
        // as "?", so a wrong target shows in the log instead of passing unnoticed.
        on.addEventListener(type, listener([this, name, names](const Value& ev) {
                                std::string target = "?";
                                for (const auto& [obj, n] : names)
                                    if (rt::getField(ev, "target") == Value(static_cast<rt::HeapObj*>(obj))) target = n;
                                log.push_back(name + ":" + rt::getField(ev, "type").toString() + " target=" + target);
                            }));
    }
};

TEST_F(Mouse, HitsFilledAndOutlineOnlyShapesButNotTheirCounters) {
    auto filled = rt::makeRef<Sprite>();
    filled->graphics().beginFill(0, 1);
    drawRing(filled->graphics());
    filled->graphics().endFill();
    auto outlined = rt::makeRef<Sprite>();
    outlined->graphics().lineStyle(1, 0);
    drawRing(outlined->graphics());
    auto parent = rt::makeRef<Sprite>();
    parent->setX(200);
    parent->setScaleX(2);
    parent->setScaleY(2);  // the outlined ring spans 200..260 on the stage
    parent->addChild(outlined);
    stage->addChild(filled);
    stage->addChild(parent);

    // Points at the second ring go through its parent: (210, 10) is (5, 5) in the ring, well away
    // from both strokes, yet it hits, so a bare outline counts between its contours as if filled.
    // (230, 30) is (15, 15) in the counter and falls through to the stage. (262, 30) is (31, 15),
    // past the stroke's outer edge at 30.5.
    struct Case {
        double x, y;
        nme::DisplayObject* expected;
    } cases[] = {
        {5, 5, filled.get()},      {15, 15, stage.get()},     {29.9, 15, filled.get()},
        {31, 15, stage.get()},     {210, 10, outlined.get()}, {230, 30, stage.get()},
        {250, 50, outlined.get()}, {220, 30, outlined.get()},  // on the counter's edge: the stroke covers it
        {262, 30, stage.get()},
    };
    for (const Case& c : cases) EXPECT_EQ(stage->objectUnder(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(Mouse, PressesGoToTheTopmostDeepestObjectAndBubbleToTheStage) {
    auto parent = rt::makeRef<Sprite>();
    auto below = filledRect(0, 0, 50, 50), above = filledRect(25, 0, 50, 50);
    parent->addChild(below);
    parent->addChild(above);
    stage->addChild(parent);
    const std::vector<std::pair<nme::EventDispatcher*, std::string>> names = {
        {stage.get(), "stage"}, {parent.get(), "parent"}, {below.get(), "below"}, {above.get(), "above"}};
    listen(*stage, "stage", "mouseDown", names);
    listen(*parent, "parent", "mouseDown", names);
    listen(*above, "above", "mouseDown", names);
    listen(*above, "above2", "mouseDown", names);
    listen(*below, "below", "mouseDown", names);
    listen(*below, "below", "mouseUp", names);
    listen(*stage, "stage", "mouseUp", names);

    stage->mouseDown(30, 10);  // both rectangles: the later child is on top
    // Just the lower rectangle covers x = 10. The release goes to what lies under the pointer now,
    // not to the object that was pressed. The press before it never reached `below`, because
    // events climb through parents and not to covered siblings.
    stage->mouseUp(10, 10);
    stage->mouseDown(300, 200);  // nothing there
    const std::vector<std::string> expected = {"above:mouseDown target=above",  "above2:mouseDown target=above",
                                               "parent:mouseDown target=above", "stage:mouseDown target=above",
                                               "below:mouseUp target=below",    "stage:mouseUp target=below",
                                               "stage:mouseDown target=stage"};
    EXPECT_EQ(log, expected);
}

TEST_F(Mouse, DragKeepsTheGrabOffsetThroughAScaledParent) {
    auto parent = rt::makeRef<Sprite>();
    parent->setX(100);
    parent->setY(100);
    parent->setScaleX(2);
    parent->setScaleY(2);
    auto piece = filledRect(0, 0, 20, 20);
    piece->setX(10);
    piece->setY(10);
    parent->addChild(piece);
    stage->addChild(parent);
    // The listener is held by the piece itself, so it captures a plain pointer; a counted
    // reference would form a cycle and keep the piece alive. The listener on the stage can hold a
    // reference, as the piece doesn't own the stage.
    Sprite* raw = piece.get();
    piece->addEventListener("mouseDown", listener([raw](const Value&) { raw->startDrag(); }));
    stage->addEventListener("mouseUp", listener([piece](const Value&) { piece->stopDrag(); }));

    piece->stopDrag();  // no drag yet: nothing happens
    stage->mouseMove(130, 130);  // nor does moving
    EXPECT_EQ(piece->x(), 10);

    stage->mouseDown(130, 130);  // grabbed at its local (5, 5)
    EXPECT_TRUE(piece->isDragged());
    EXPECT_EQ(piece->x(), 10);  // grabbing does not jump
    // The pointer is at (25, 35) in the parent, and less the grab offset of 5 the piece lands on
    // (20, 30). Adding the raw stage distance would ignore the parent's scale and give (30, 50).
    stage->mouseMove(150, 170);  // +20, +40 stage pixels = +10, +20 in the parent
    EXPECT_EQ(piece->x(), 20);
    EXPECT_EQ(piece->y(), 30);
    // The release first moves the piece to the new point and then ends the drag through the
    // stage's listener: (-50, 400) is (-75, 150) in the parent, less 5 is (-80, 145). Stopping
    // before the move would leave the piece at (20, 30).
    stage->mouseUp(-50, 400);  // anywhere; unbounded
    EXPECT_EQ(piece->x(), -80);
    EXPECT_EQ(piece->y(), 145);
    EXPECT_FALSE(piece->isDragged());
    stage->mouseMove(0, 0);
    EXPECT_EQ(piece->x(), -80);
}

}  // namespace
