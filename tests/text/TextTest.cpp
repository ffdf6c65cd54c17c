// Glyph and TextField on an offscreen stage, with the embedded font.
#include "font/FontTable.h"
#include "font/Resource.h"
#include "platform/display/Graphics.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "runtime/Error.h"
#include "text/Glyph.h"
#include "text/TextClasses.h"
#include "text/TextField.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/support/Process.h"

using rt::Value;
using tovan::gui::text::Glyph;
using tovan::gui::text::TextField;

namespace {

// Each element is pushed as an Int value, the kind toIntList shares instead of copying, so a
// record built with this list keeps its identity through a Glyph's `commands`.
Value ints(std::initializer_list<int> v) {
    auto a = rt::Array::make();
    for (int i : v) a->push(Value(int32_t(i)));
    return Value(a);
}

Value doubles(std::initializer_list<double> v) {
    auto a = rt::Array::make();
    for (double d : v) a->push(Value(d));
    return Value(a);
}

// A glyph record with the font's metrics and the given outline.
Value makeRecord(Value commands, Value data) {
    // The box values are chosen to differ from each other so that the overlay test can tell them
    // apart: xMin -10 and xMax 400 give a width of 410, yMin -20 and yMax 700 a height of 720.
    auto r = rt::Record::make();
    r->set("ascent", Value(952.32));
    r->set("data", std::move(data));
    r->set("_width", Value(500.0));
    r->set("xMax", Value(400.0));
    r->set("xMin", Value(-10.0));
    r->set("yMax", Value(700.0));
    r->set("yMin", Value(-20.0));
    r->set("_height", Value(710.0));
    r->set("leading", Value(364.544));
    r->set("descent", Value(436.224));
    r->set("charCode", Value(int32_t(65)));
    r->set("leftsideBearing", Value(-10.0));
    r->set("advanceWidth", Value(500.0));
    r->set("commands", std::move(commands));
    return Value(r);
}

using Calls = std::vector<nme::GraphicsCall>;

// Turns recorded calls into one line for comparison. Arguments go through Value's own text form,
// so a whole double prints as "1", and every call is followed by a space, which is why the
// expected strings end in one.
std::string show(const Calls& calls) {
    std::string s;
    for (const auto& c : calls) {
        s += c.name;
        s += '(';
        for (size_t i = 0; i < c.args.size(); ++i) {
            if (i) s += ',';
            s += Value(c.args[i]).toString();
        }
        s += ") ";
    }
    return s;
}

// Runs each test inside the on-loaded callback of an offscreen window, as
// the program builds its scene.
class Text : public ::testing::Test {
protected:
    // Order matters here: the font resource must be registered before loadFontTable looks it up by
    // name, and the text classes before a test creates one through rt::createInstance. The font is
    // loaded once and shared by the suite.
    static void SetUpTestSuite() {
        morvel::font::registerResources(morvel::font::embeddedResources());
        tovan::gui::text::registerClasses();
        font_ = new Value(morvel::font::loadFontTable("morvel"));
    }
    static void TearDownTestSuite() {
        delete font_;
        font_ = nullptr;
    }
    // Drops the window and stage after each test, so that the next onStage creates its own and no
    // listener or child carries over.
    void TearDown() override { nme::Lib::reset(); }

    // The body runs inside Lib::create, as its loaded callback. A failing ASSERT in a body returns
    // from that lambda alone, so statements placed after onStage in a test would still run.
    static void onStage(const std::function<void()>& body) {
        testsupport::setEnv("NME_OFFSCREEN", "1");
        // Clears what the caller's environment may have set, so that a script or snapshot meant
        // for another run does not affect the test; this has to happen before create.
        testsupport::unsetEnv("NME_SCRIPT");
        testsupport::unsetEnv("NME_SNAPSHOT");
        nme::Lib::create(body, 1024, 768, 30, 0xFFFFFF, nme::Lib::kResizable | nme::Lib::kHardware);
    }

    // Size 100 on an em of 1024 units gives the scale 100 / 1024 that the layout tests expect. The
    // record is new on each call, but the font in it is the shared one.
    static Value format(bool outlines = false) {
        auto f = rt::Record::make();
        f->set("font", *font_);
        f->set("size", Value(100.0));
        f->set("color", Value(int32_t(0)));
        f->set("outlines", Value(outlines));
        return Value(f);
    }

    // render's calls on a glyph, recorded through the Graphics seam.
    static Calls renderCalls(Glyph& g) {
        // The constructor has already drawn the glyph once, so what is recorded here is a second,
        // complete render. The recorder refers to the local `calls` and must be taken off before
        // returning, or a later drawing call would write through a dangling reference.
        Calls calls;
        g.graphics().setRecorder([&](const nme::GraphicsCall& c) { calls.push_back(c); });
        g.render();
        g.graphics().setRecorder(nullptr);
        return calls;
    }

    // The cast is unchecked: `i` must name a child that setText made, not a sprite a test added
    // itself.
    static Glyph& glyphAt(TextField& f, int i) { return static_cast<Glyph&>(*f.getChildAt(i)); }

    static Value* font_;
};
Value* Text::font_ = nullptr;

// setData's list conversions: a list already of the wanted element kind is
// shared, any other copied with each element converted.
TEST(GlyphLists, ShareAListOfTheirKindAndCopyAnyOther) {
    using tovan::gui::text::toDoubleList;
    using tovan::gui::text::toIntList;
    // An Int, a Double and a null in one list match neither kind, so both conversions have to
    // copy: 2.5 is cut to 2 for ints, and the null becomes 0 in both.
    auto mixed = rt::Array::make();
    mixed->push(Value(int32_t(1)));
    mixed->push(Value(2.5));
    mixed->push(Value());
    struct Case {
        const char* what;
        Value list;
        bool intsShared, doublesShared;
        const char *asInts, *asDoubles;
    };
    const Case cases[] = {
        {"ints", ints({1, -2}), true, false, "[1, -2]", "[1, -2]"},
        {"doubles", doubles({1.5, -2.5}), false, true, "[1, -2]", "[1.5, -2.5]"},
        {"empty", Value(rt::Array::make()), true, true, "[]", "[]"},
        {"mixed, with a null", Value(mixed), false, false, "[1, 2, 0]", "[1, 2.5, 0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value i = toIntList(c.list), d = toDoubleList(c.list);
        // Comparing heap pointers tells sharing from copying; equal contents alone would not. An
        // empty list counts as being of either kind and is shared by both conversions.
        EXPECT_EQ(i.heap() == c.list.heap(), c.intsShared);
        EXPECT_EQ(d.heap() == c.list.heap(), c.doublesShared);
        EXPECT_EQ(i.toString(), c.asInts);
        EXPECT_EQ(d.toString(), c.asDoubles);
        // The text cannot show the kind, as "[1, -2]" is the same for ints and doubles, so each
        // element's kind is checked as well.
        for (const Value& e : *i.asArray()) EXPECT_EQ(e.kind(), rt::Kind::Int);
        for (const Value& e : *d.asArray()) EXPECT_EQ(e.kind(), rt::Kind::Double);
    }
    // What is not a list, a number or null, converts to null and not to an empty list.
    EXPECT_TRUE(toIntList(Value(int32_t(3))).isNull());
    EXPECT_TRUE(toDoubleList(Value()).isNull());
}

TEST_F(Text, HelloWorldLaysOutAlongTheAdvances) {
    onStage([] {
        auto field = rt::makeRef<TextField>(format(), Value::string("Hello world!"));
        // Each position is the sum of the advances before it at size 100. The two o's show it:
        // 208.5 - 171.6 and 327.6 - 290.7 are both 36.9. The space at 208.5 adds 27, which puts
        // the w at 235.5.
        const double expected[] = {0, 94, 124.8, 148.2, 171.6, 208.5, 235.5, 290.7, 327.6, 357, 380.4, 423.6};
        ASSERT_EQ(field->numChildren(), 12);
        for (int i = 0; i < 12; ++i) {
            Glyph& g = glyphAt(*field, i);
            EXPECT_NEAR(g.x(), expected[i], 1e-9) << i;
            EXPECT_EQ(g.y(), 0);
            EXPECT_EQ(g.scaleX(), 100.0 / 1024);
            EXPECT_EQ(g.scaleY(), 100.0 / 1024);
            EXPECT_FALSE(g.noFill);
            EXPECT_EQ(g.glyphData.heap(), font_->asIntMap()->get("Hello world!"[i]).heap());  // shared, not copied
        }
        // The advances end at 456.4, yet the box starts at 0.2 and is 464.5 wide, so it reaches
        // 464.7: the field is measured by what its glyphs draw, not by where the next character
        // would go.
        const double end = glyphAt(*field, 11).x() + 100 * glyphAt(*field, 11)._width / 1024;
        EXPECT_NEAR(end, 456.4, 1e-9);
        EXPECT_NEAR(field->width(), 464.5, 1e-9);
        EXPECT_NEAR(field->height(), 115.6, 1e-9);
        EXPECT_NEAR(field->bounds().minX, 0.2, 1e-9);
        EXPECT_NEAR(field->bounds().minY, 27, 1e-9);

        auto outlined = rt::makeRef<TextField>(format(true), Value::string("Hello world!"));
        // Outline mode changes how a glyph is drawn but not the layout, so positions must match
        // the filled field's exactly.
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(glyphAt(*outlined, i).noFill);
            EXPECT_EQ(glyphAt(*outlined, i).x(), glyphAt(*field, i).x());
        }
    });
}

TEST_F(Text, RenderWalksTheCommands) {
    // The grey lines of the EM overlay, about 35.84 and 551.936.
    const std::string kTop = Value((1024 - 952.32) * 0.5).toString();
    // Both line positions go through Value's text form like the recorded arguments, so the
    // comparison does not depend on how their last digits are rounded.
    const std::string kBottom = Value(1024 - (1024 - 952.32) * 0.5 - 436.224).toString();
    struct Case {
        const char* name;
        Value commands, data;
        bool em, bbox, outline;
        std::string calls;
    };
    // Code 1 moves and 2 draws a line, each taking two numbers; 3 draws a curve and takes four.
    // Codes 9 and 0 take none, so the line after them still gets 3,4. In the overlay case y is
    // turned downwards: the box's top is 1024 - 700 = 324. Its colours are 0xEEEEEE, 0x0000FF,
    // 0x00FF00 and 0xFF0000 in decimal.
    const Case cases[] = {
        {"fill", ints({1, 3, 2}), doubles({1, 2, 3, 4, 5, 6, 7, 8}), false, false, false,
         "clear() beginFill(0,1) moveTo(1,2) curveTo(3,4,5,6) lineTo(7,8) endFill() "},
        {"outline", ints({1, 3, 2}), doubles({1, 2, 3, 4, 5, 6, 7, 8}), false, false, true,
         "clear() lineStyle(1,0,1) moveTo(1,2) curveTo(3,4,5,6) lineTo(7,8) endFill() "},
        {"unknown code keeps the data position", ints({1, 9, 0, 2}), doubles({1, 2, 3, 4}), false, false, false,
         "clear() beginFill(0,1) moveTo(1,2) lineTo(3,4) endFill() "},
        {"short data reads 0", ints({1, 2}), doubles({1, 2, 3}), false, false, true,
         "clear() lineStyle(1,0,1) moveTo(1,2) lineTo(3,0) endFill() "},
        {"empty outline", ints({}), doubles({}), false, false, false, "clear() beginFill(0,1) endFill() "},
        {"both overlays", ints({}), doubles({}), true, true, false,
         "clear() beginFill(0,1) endFill() lineStyle(1,15658734,1) moveTo(0," + kTop + ") lineTo(1024," + kTop +
             ") "
             "moveTo(0," +
             kBottom + ") lineTo(1024," + kBottom +
             ") lineStyle(1,255,1) drawRect(0,0,1024,1024) "
             "lineStyle(1,65280,1) moveTo(490,0) lineTo(490,1024) lineStyle(1,16711680,1) drawRect(-10,324,410,720) "},
    };
    onStage([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The glyph draws itself when constructed; renderCalls then renders again, and the
            // leading clear() in every expected string is what keeps the two drawings from adding
            // up.
            auto g = rt::makeRef<Glyph>(makeRecord(c.commands, c.data), Value(c.em), Value(c.bbox), Value(c.outline));
            EXPECT_EQ(show(renderCalls(*g)), c.calls);
        }
        // The space: nothing drawn, and a box of zeros at the baseline.
        auto space = rt::makeRef<Glyph>(font_->asIntMap()->get(32), Value(), Value(int32_t(1)), Value());
        // The box flag was passed as the integer 1 and the other two as null, so this also shows
        // that the constructor converts its flags: 1 turns the box on, null leaves the overlay and
        // the outline mode off.
        EXPECT_EQ(show(renderCalls(*space)),
                  "clear() beginFill(0,1) endFill() lineStyle(1,16711680,1) drawRect(0,1024,0,0) ");
    });
}

TEST_F(Text, ColourAppliesInFillModeOnly) {
    onStage([] {
        Value rec = makeRecord(ints({1, 2, 2, 2}), doubles({0, 0, 10, 0, 10, 10, 0, 0}));
        auto filled = rt::makeRef<Glyph>(rec, Value(), Value(), Value(false));
        Value handle(filled);
        // The write goes through the class's setField by name, so it changes the colour field
        // while the items drawn by the constructor keep the old colour, 0, until render runs.
        rt::setField(handle, "color", Value(0xFF0000));
        EXPECT_EQ(filled->graphics().items()[0].rgb, 0u);  // a write by name does not redraw
        filled->render();
        EXPECT_EQ(filled->graphics().items()[0].rgb, 0xFF0000u);
        EXPECT_TRUE(filled->graphics().items()[0].isFill);

        auto outline = rt::makeRef<Glyph>(rec, Value(), Value(), Value(true));
        // The stroke stays black with thickness 1 although the colour is now green: outline mode
        // does not look at the colour field, as the lineStyle(1,0,1) of the command cases also
        // shows.
        outline->color = 0x00FF00;
        outline->render();
        ASSERT_EQ(outline->graphics().items().size(), 1u);
        EXPECT_FALSE(outline->graphics().items()[0].isFill);
        EXPECT_EQ(outline->graphics().items()[0].rgb, 0u);
        EXPECT_EQ(outline->graphics().items()[0].thickness, 1.0);
    });
}

// Glyphs by name --------------------------------------------------------------

Value byNameRecord() { return makeRecord(ints({1, 2}), doubles({1, 2, 3, 4})); }

// A glyph made by name from byNameRecord(), outlined.
Value glyphByName(const Value& rec) {
    // The last argument, the outline flag, is deliberately the integer 2 and not a bool: the test
    // that reads `noFill` back relies on it converting to true.
    Value args[] = {rec, Value(), Value(), Value(int32_t(2))};
    return rt::createInstance("tovan.gui.text.Glyph", args);
}

// Unchecked as well: `g` must hold a Glyph, as values from glyphByName or from creating the class
// empty do.
Glyph& asGlyph(const Value& g) { return static_cast<Glyph&>(*g.asObject()); }

TEST_F(Text, GlyphCreatedByNameRunsTheConstructor) {
    onStage([] {
        Value rec = byNameRecord();
        Value g = glyphByName(rec);
        EXPECT_TRUE(rt::getField(g, "noFill").toBool());
        EXPECT_EQ(rt::getField(g, "glyphData").heap(), rec.heap());
        // makeRecord was given an Int list, so the glyph holds that very list and not a copy; a
        // Double or mixed list would have been converted into a new one.
        EXPECT_EQ(rt::getField(g, "commands").heap(), rt::getField(rec, "commands").heap());  // ints: shared
        EXPECT_EQ(rt::getField(g, "advanceWidth").toDouble(), 500.0);
        EXPECT_EQ(rt::getField(g, "x").toDouble(), 0.0);  // passed on to the base
    });
}

TEST_F(Text, GlyphWritesByNameConvertAndNeverRedraw) {
    onStage([] {
        Value g = glyphByName(byNameRecord());
        Glyph& glyph = asGlyph(g);
        // Counted before the writes, so that the comparison at the end shows that none of them
        // added to or cleared the drawing.
        const size_t drawn = glyph.graphics().items().size();
        auto mixed = rt::Array::make();
        mixed->push(Value(2.7));
        mixed->push(Value());
        // The write converts as setData does: 2.7 becomes 2 and null becomes 0, in a new list,
        // which leaves the caller's list as it was.
        rt::setField(g, "commands", Value(mixed));
        EXPECT_EQ(rt::getField(g, "commands").toString(), "[2, 0]");
        EXPECT_NE(rt::getField(g, "commands").heap(), mixed.get());
        rt::setField(g, "ascent", Value());
        EXPECT_EQ(glyph.ascent, 0.0);
        // 0.5 converts to false here, whereas the integer 2 given to the constructor counts as
        // true; a fraction below one does not switch a flag on.
        rt::setField(g, "drawEM", Value(0.5));
        EXPECT_FALSE(glyph.drawEM);
        EXPECT_EQ(glyph.graphics().items().size(), drawn);
    });
}

TEST_F(Text, GlyphMethodsByNameAreCallableNotWritable) {
    onStage([] {
        Value g = glyphByName(byNameRecord());
        Glyph& glyph = asGlyph(g);
        try {
            // Methods share the name space of fields, so a write to one has to be refused with an
            // error instead of replacing it or being ignored.
            rt::setField(g, "render", Value());
            FAIL() << "a method was written";
        } catch (const rt::Error& e) {
            EXPECT_STREQ(e.what(), "Invalid field render: a method");
        }

        // setData by name keeps the old drawing until render.
        Value other = makeRecord(ints({1, 2, 2}), doubles({0, 0, 5, 5, 9, 9}));
        Value setArgs[] = {other};
        rt::callMethod(g, "setData", setArgs);
        EXPECT_EQ(glyph.glyphData.heap(), other.heap());
        // Still the constructor's path of one move and one line; the new record's move and two
        // lines appear once render has run, which makes it 3.
        EXPECT_EQ(glyph.graphics().items()[0].path.size(), 2u);
        rt::callMethod(g, "render", {});
        EXPECT_EQ(glyph.graphics().items()[0].path.size(), 3u);
    });
}

TEST_F(Text, GlyphFieldsListInDeclarationOrderBeforeTheBase) {
    const auto fields = Glyph::info().instanceFields();
    // An ASSERT, because the index 17 below must exist. The glyph's own 18 fields come first, from
    // glyphData at 0 to color at 17, and inherited ones follow.
    ASSERT_GE(fields.size(), 18u);
    EXPECT_EQ(fields[0], "glyphData");
    EXPECT_EQ(fields[17], "color");
}

TEST_F(Text, GlyphCreatedEmptyByNameIsBare) {
    onStage([] {
        // No record, nothing drawn, no listeners.
        Value empty = rt::createEmptyInstance("tovan.gui.text.Glyph");
        // Creating empty skips the constructor, and with it the need for a record. Such a glyph
        // has no mouseDown listener, so pressing on it would not start a drag.
        Glyph& e = asGlyph(empty);
        EXPECT_TRUE(e.glyphData.isNull());
        EXPECT_TRUE(e.graphics().items().empty());
        EXPECT_FALSE(e.hasEventListener("mouseDown"));
    });
}

TEST_F(Text, SetTextReplacesEveryChild) {
    onStage([] {
        auto field = rt::makeRef<TextField>(format(), Value::string("ab"));
        // Raw pointers are enough because the replaced glyphs stay alive through their stage
        // listeners. That also makes the inequality checks below meaningful: a freed glyph's
        // address could be reused by a new one.
        std::vector<nme::DisplayObject*> first = {field->getChildAt(0), field->getChildAt(1)};
        // A child that setText did not make is removed too: the count goes from 3 to 2 and not
        // back to 3.
        field->addChild(rt::makeRef<nme::Sprite>());
        EXPECT_EQ(field->numChildren(), 3);
        field->setText(Value::string("ab"));
        ASSERT_EQ(field->numChildren(), 2);
        EXPECT_NE(field->getChildAt(0), first[0]);  // new glyph objects
        EXPECT_NE(field->getChildAt(1), first[1]);
        EXPECT_EQ(field->getChildAt(0)->parent(), field.get());
        for (nme::DisplayObject* old : first) {  // kept alive by their stage listeners
            EXPECT_EQ(old->parent(), nullptr);
            EXPECT_EQ(old->stage(), nullptr);
        }

        field->setText(Value::string(""));
        EXPECT_EQ(field->numChildren(), 0);
        EXPECT_EQ(field->text.stringView(), "");

        Value handle(field);
        // The integer is stored as its text, "42". The field still has no children afterwards,
        // since layout is setText's work and the write by name does not call it.
        rt::setField(handle, "text", Value(int32_t(42)));
        EXPECT_EQ(rt::getField(handle, "text").stringView(), "42");
        EXPECT_EQ(field->numChildren(), 0);  // a write by name does not lay out
        Value args[] = {Value::string("x y")};
        rt::callMethod(handle, "setText", args);
        // The space gets a glyph of its own, so "x y" makes three children, and the space's
        // advance shows as the gap between children 1 and 2.
        EXPECT_EQ(field->numChildren(), 3);
        EXPECT_NEAR(glyphAt(*field, 1).x(), glyphAt(*field, 0).x() + 100 * glyphAt(*field, 0)._width / 1024, 1e-9);
        EXPECT_NEAR(glyphAt(*field, 2).x() - glyphAt(*field, 1).x(), 27, 1e-9);  // the space advances 27

        // The apostrophe advances nothing: the next glyph overlaps it.
        field->setText(Value::string("'a"));
        EXPECT_EQ(glyphAt(*field, 1).x(), glyphAt(*field, 0).x());
    });
}

TEST_F(Text, TextFieldFieldsListItsOwnBeforeTheBase) {
    // The base part is taken from Sprite's own list, so the test keeps holding when Sprite gains a
    // field; just the two names in front, and their order, are fixed here.
    std::vector<std::string> expected{"format", "text"};
    for (const std::string& f : nme::Sprite::info().instanceFields()) expected.push_back(f);
    EXPECT_EQ(TextField::info().instanceFields(), expected);
}

// A glyph that setText drops leaves the field's children but keeps its
// listener on the stage, which alone keeps it alive: put back on the display
// list and dragged, a release anywhere still ends its drag.
TEST_F(Text, ADroppedGlyphKeepsItsStageListener) {
    onStage([] {
        auto field = rt::makeRef<TextField>(format(), Value::string("ab"));
        Glyph* dropped = &glyphAt(*field, 0);
        field->setText(Value::string("c"));
        EXPECT_EQ(dropped->parent(), nullptr);
        // A new reference is made from the raw pointer, which works because the listener has kept
        // the glyph alive since setText let go of it.
        nme::Lib::stage()->addChild(rt::Ref<Glyph>(dropped));
        dropped->startDrag();
        EXPECT_TRUE(dropped->isDragged());
        // The release comes at a point unrelated to the glyph, so it can reach it through the
        // stage listener and not by a hit on its shape.
        nme::Lib::stage()->mouseUp(500, 500);
        EXPECT_FALSE(dropped->isDragged());
    });
}

TEST_F(Text, TextFieldByName) {
    onStage([] {
        Value args[] = {format(), Value::string("Hi")};
        Value f = rt::createInstance("tovan.gui.text.TextField", args);
        EXPECT_EQ(static_cast<TextField&>(*f.asObject()).numChildren(), 2);
        EXPECT_EQ(rt::getField(f, "text").stringView(), "Hi");
        EXPECT_EQ(rt::getField(f, "numChildren").toInt(), 2);  // from the base

        Value e = rt::createEmptyInstance("tovan.gui.text.TextField");
        // Unlike an instance built with an empty string, one created empty has null for both
        // fields and no children, because no text was ever set.
        EXPECT_TRUE(rt::getField(e, "format").isNull());
        EXPECT_TRUE(rt::getField(e, "text").isNull());
        EXPECT_EQ(static_cast<TextField&>(*e.asObject()).numChildren(), 0);
    });
}

// A text format that counts how often each of its values is read by name.
struct CountingFormat : rt::Object {
    Value values;
    std::map<std::string, int, std::less<>> reads;

    explicit CountingFormat(Value v) : values(std::move(v)) {}
    static rt::ClassInfo& info() {
        static rt::ClassInfo c{.name = "test.text.CountingFormat",
                               .getField = [](rt::Object& o, std::string_view n, Value& out) {
                                   auto& f = static_cast<CountingFormat&>(o);
                                   ++f.reads[std::string(n)];
                                   out = rt::getField(f.values, n);
                                   return true;
                               }};
        return c;
    }
    // Reads by name find getField through this, so without the override the counting hook would
    // not be reached.
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

TEST_F(Text, SetTextReadsTheFontOncePerCharacter) {
    onStage([] {
        auto counting = rt::makeRef<CountingFormat>(format());
        auto field = rt::makeRef<TextField>(Value(counting), Value::string("Hello"));
        EXPECT_EQ(field->numChildren(), 5);
        EXPECT_EQ(counting->reads["font"], 5);
        EXPECT_EQ(counting->reads["outlines"], 5);
        // Five characters at two reads each. A change that caches the size or reads it again moves
        // this number, even where the layout stays the same.
        EXPECT_EQ(counting->reads["size"], 10);  // scale and advance, per glyph

        counting->reads.clear();
        field->setText(Value::string(""));
        // The map was cleared, and operator[] creates a missing entry as 0, so a name that was not
        // read compares as 0.
        EXPECT_EQ(counting->reads["font"], 0);  // no character, no read
        field->setText(Value::string("\xC3\xA9!"));  // two characters, three bytes
        // The accented letter has no record in the font, but the font is still read to find that
        // out, once for the character and not once for each of its two bytes.
        EXPECT_EQ(counting->reads["font"], 2);
    });
}

TEST_F(Text, CharactersWithoutARecordDrawNothingAndDoNotAdvance) {
    onStage([] {
        // A line feed, an e with acute accent (two bytes, one character) and a
        // three-byte sequence cut short at the end.
        auto field = rt::makeRef<TextField>(format(), Value::string("a\n\xC3\xA9"
                                                                    "b\xE2\x82"));
        // The five children are a, the line feed, the accented letter, b and the cut-off sequence.
        // Those at 1, 2 and 4 have no record but still take a place, so child indices keep
        // matching character indices.
        ASSERT_EQ(field->numChildren(), 5);
        for (int i : {1, 2, 4}) {
            Glyph& g = glyphAt(*field, i);
            EXPECT_TRUE(g.glyphData.isNull()) << i;
            EXPECT_TRUE(g.commands.isNull());
            EXPECT_EQ(g.width(), 0);
        }
        // Neither the line feed nor the accented letter advances, so children 1, 2 and 3 all start
        // where the a ended.
        EXPECT_EQ(glyphAt(*field, 1).x(), glyphAt(*field, 2).x());
        EXPECT_EQ(glyphAt(*field, 2).x(), glyphAt(*field, 3).x());

        // With a null format there is no font to look in: each character still gets its glyph,
        // without a record and with no width.
        auto noFont = rt::makeRef<TextField>(Value(), Value::string("ab"));
        EXPECT_EQ(noFont->numChildren(), 2);
        EXPECT_EQ(noFont->width(), 0);
        EXPECT_EQ(tovan::gui::text::splitCharacters("\xF0\x9F\x98\x80z").size(), 2u);
    });
}

TEST_F(Text, GlyphsNeedTheStage) {
    // Removes a stage that may exist from before, so that the constructor meets the state in which
    // init has not been called.
    nme::Lib::reset();
    Value rec = makeRecord(ints({1, 2}), doubles({0, 0, 1, 1}));
    try {
        rt::makeRef<Glyph>(rec);
        FAIL() << "a glyph was built without a stage";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Error : stage can't be accessed until init is called");
    }
    // An empty text needs no glyph, and so no stage.
    auto empty = rt::makeRef<TextField>(format(), Value::string(""));
    EXPECT_EQ(empty->numChildren(), 0);
    // One character is enough to fail: the field builds a Glyph for it, whose constructor asks for
    // the stage, and the error passes out through the field's constructor.
    EXPECT_THROW(rt::makeRef<TextField>(format(), Value::string("a")), rt::Error);
}

TEST_F(Text, GlyphsDragOnTheirOwn) {
    onStage([] {
        nme::Stage* stage = nme::Lib::current()->stage();
        auto field = rt::makeRef<TextField>(format(), Value::string("Hello world!"));
        field->setX(200);
        field->setY(200);
        stage->addChild(field);
        auto outlined = rt::makeRef<TextField>(format(true), Value::string("Hello world!"));
        outlined->setX(200);
        outlined->setY(400);
        stage->addChild(outlined);

        // Grab the filled H somewhere on its ink, move by (+100, +50), release.
        Glyph& h = glyphAt(*field, 0);
        // -1 means not found yet; both loops test it, so the scan stops at the first pixel that
        // hits the H. The rows start at 230, below the field's top at 200, and the baseline lies
        // at 300.
        double gx = -1, gy = -1;
        for (double y = 230; y < 340 && gx < 0; y += 1)
            for (double x = 201; x < 320 && gx < 0; x += 1)
                if (stage->objectUnder(x, y) == &h) gx = x, gy = y;
        ASSERT_GE(gx, 0) << "the H is hit nowhere";
        stage->mouseDown(gx, gy);
        stage->mouseMove(gx + 100, gy + 50);
        stage->mouseUp(gx + 100, gy + 50);
        // The field is moved but not scaled, so the glyph's position inside it changes by the same
        // (100, 50) as the mouse, starting from (0, 0).
        EXPECT_NEAR(h.x(), 100, 1e-9);
        EXPECT_NEAR(h.y(), 50, 1e-9);
        stage->mouseMove(0, 0);  // released: it stays
        EXPECT_NEAR(h.x(), 100, 1e-9);

        // The outlined o is grabbed inside its outline but not in its counter.
        // The counter is the o's second contour; the mean of its points lies
        // inside it.
        Glyph& o = glyphAt(*outlined, 4);
        const rt::Array& cmds = *o.commands.asArray();
        const rt::Array& ops = *o.data.asArray();
        double sumX = 0, sumY = 0;
        int contour = 0, count = 0;
        // `p` walks the data beside the commands: four numbers for a curve, two otherwise. A
        // command's last two numbers are its end point, at p + n - 2 and p + n - 1, so control
        // points stay out of the mean.
        for (size_t i = 0, p = 0; i < cmds.size(); ++i) {
            if (cmds.at(i).toInt() == 1) ++contour;
            const size_t n = cmds.at(i).toInt() == 3 ? 4 : 2;
            if (contour == 2) sumX += ops.at(p + n - 2).toDouble(), sumY += ops.at(p + n - 1).toDouble(), ++count;
            p += n;
        }
        ASSERT_GT(count, 0) << "the o has no counter";
        const double s = 100.0 / 1024;
        // From font units to the stage: the mean is scaled by 100 / 1024, then shifted by the
        // field's (200, 400) and by the glyph's own x. The glyph's y is still 0 here.
        const double cx = 200 + o.x() + sumX / count * s, cy = 400 + sumY / count * s;
        EXPECT_NE(stage->objectUnder(cx, cy), &o);
        EXPECT_NE(stage->objectUnder(cx, cy - 200), &glyphAt(*field, 4));  // nor in the filled o's
        double ringX = -1;
        // Walks right from the o's left edge in quarter pixels and stops before the counter's
        // centre, so a hit is on the left side of the ring.
        for (double x = 200 + o.x() + o.xMin * s; x < cx && ringX < 0; x += 0.25)
            if (stage->objectUnder(x, cy) == &o) ringX = x;
        ASSERT_GE(ringX, 0) << "the outlined o is hit nowhere on its middle row";
        stage->mouseDown(ringX, cy);
        stage->mouseMove(ringX - 30, cy + 10);
        stage->mouseUp(ringX - 30, cy + 10);
        EXPECT_NEAR(o.x(), 171.6 - 30, 1e-9);
        EXPECT_NEAR(o.y(), 10, 1e-9);
        // The filled field's e is still at 94 after its H was dragged away: moving a glyph does
        // not lay the text out again.
        EXPECT_EQ(glyphAt(*field, 1).x(), 94);  // neighbours untouched
    });
}

}  // namespace
