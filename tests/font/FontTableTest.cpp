// The embedded resource table and the decoded font table.
#include "font/FontTable.h"
#include "font/Resource.h"
#include "font/Unserializer.h"
#include "runtime/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using morvel::font::Resource;
using rt::Value;

namespace {

// Checks the embedded font resource from raw text to decoded glyph records. The suite decodes the
// table once into a shared heap value, and the tests read it through small lookup helpers that
// turn a character code into a record and a field into a double. Early tests look at the resource
// bytes and the decoder's stopping point; later ones check key coverage, relations between fields,
// exact metrics and the winding of the outlines. Because the table is shared, a test must leave it
// unchanged.
class FontTable : public ::testing::Test {
protected:
    // Resources are registered before the table is loaded by name. The result is kept behind a
    // pointer, so it is built here and not during static initialization.
    static void SetUpTestSuite() {
        morvel::font::registerResources(morvel::font::embeddedResources());
        font_ = new Value(morvel::font::loadFontTable("morvel"));
    }
    static void TearDownTestSuite() {
        delete font_;
        font_ = nullptr;
    }
    // The reference points into the shared value, so it must not outlive the suite's teardown.
    static const rt::IntMap& table() { return *font_->asIntMap(); }
    static Value record(int code) { return table().get(code); }
    static double num(const Value& rec, const char* field) { return rt::getField(rec, field).toDouble(); }
    static Value* font_;
};
Value* FontTable::font_ = nullptr;

TEST_F(FontTable, ResourceLookupIsExact) {
    Value text = Resource::getString("morvel");
    ASSERT_NE(text.asString(), nullptr);
    std::string_view s = text.stringView();
    EXPECT_EQ(s.substr(0, 14), "q:55oy6:ascent");
    EXPECT_EQ(s.substr(s.size() - 3), "hgh");
    // This index is one past the end of the view. Reading it is valid only because the resource
    // stores a zero byte there that its length does not count.
    EXPECT_EQ(s.data()[s.size()], '\0');  // the stored zero byte behind the data
    const auto* entry = morvel::font::embeddedResources();
    EXPECT_EQ(s.data(), reinterpret_cast<const char*>(entry->data));  // not copied

    // Near misses of the real name: other case, one letter short or long, empty, and a trailing
    // blank. Each must give null, so the lookup neither folds case nor trims nor accepts a prefix.
    for (const char* other : {"Morvel", "MORVEL", "morve", "morvell", "", "morvel "})
        EXPECT_TRUE(Resource::getString(other).isNull()) << other;
    EXPECT_TRUE(Resource::getBytes("orvel").isNull());

    Value bytes = Resource::getBytes("morvel");
    ASSERT_NE(bytes.asBytes(), nullptr);
    EXPECT_EQ(bytes.asBytes()->data.size(), s.size());
    // Equal size but a different address: the bytes do not share storage with the string's text.
    EXPECT_NE(reinterpret_cast<const char*>(bytes.asBytes()->data.data()), s.data());

    Value names = Resource::listNames();
    ASSERT_EQ(names.asArray()->size(), 1u);
    EXPECT_EQ(names.asArray()->at(0).stringView(), "morvel");
}

// The same three functions by name, as the class's class-wide values.
TEST_F(FontTable, ResourceAnswersByName) {
    // Wrapping the class info itself makes the calls below go to the class, with no instance
    // involved.
    const Value cls(&Resource::info());
    EXPECT_EQ(cls.classValue()->name, "morvel.font.Resource");
    const Value name[] = {Value::string("morvel")};
    EXPECT_EQ(rt::callMethod(cls, "getString", name).stringView().data(),
              reinterpret_cast<const char*>(morvel::font::embeddedResources()->data));
    EXPECT_EQ(rt::callMethod(cls, "getBytes", name).asBytes()->data.size(),
              Resource::getString("morvel").stringView().size());
    EXPECT_EQ(rt::callMethod(cls, "listNames", {}).toString(), "[morvel]");
    const Value other[] = {Value::string("Morvel")};
    EXPECT_TRUE(rt::callMethod(cls, "getString", other).isNull());
}

TEST_F(FontTable, SpaceEntryIsStoredExactly) {
    std::string_view s = Resource::getString("morvel").stringView();
    // The numbers reappear in the decoded record: 952.32 is the ascent, 276.48 the advance,
    // 364.544 the leading, 436.224 the descent and 32 the charCode.
    EXPECT_NE(s.find(":32oR0d952.32R1ahR2d276.48R3d0R4d0R5d0R6d0R7d0R8d364.544R9d436.224R10i32R11d0R12d276.48R13ahg"),
              std::string_view::npos);
    EXPECT_EQ(s.find(' '), std::string_view::npos);
}

TEST_F(FontTable, DecodingConsumesTheWholeText) {
    morvel::font::Unserializer u(Resource::getString("morvel"));
    Value v = u.unserialize();
    // Stopping exactly at the end shows that nothing is left unread behind the first value.
    EXPECT_EQ(u.pos, u.length);
}

TEST_F(FontTable, HoldsExactlyThePrintableAsciiKeys) {
    // 126 - 32 + 1 = 95, so this size together with the loop below rules out any extra key.
    ASSERT_EQ(table().entries.size(), 95u);
    for (int code = 32; code <= 126; ++code) EXPECT_TRUE(table().exists(code)) << code;
    for (int code : {31, 127, 10, 0, -1}) EXPECT_TRUE(record(code).isNull()) << code;
    // Entries keep the order of the text, which begins with key 55, and are not sorted by code.
    EXPECT_EQ(table().entries[0].first, 55);
}

// Takes the nearest multiple of step and allows 0.0011 for decimals rounded in the text. With step
// 1.024, 436.224 is 426 steps and passes, while 1.5 lies 0.476 from its nearest multiple and
// fails.
bool onGrid(double v, double step) {
    double k = std::round(v / step);
    return std::fabs(v - k * step) <= 0.0011;
}

TEST_F(FontTable, EveryRecordKeepsItsRelations) {
    using morvel::font::kCurveCommand, morvel::font::kGlyphRecordFields, morvel::font::kMoveCommand;
    double maxYMax = -1e9, minYMin = 1e9;
    for (const auto& [code, rec] : table().entries) {
        SCOPED_TRACE(code);
        const rt::Record* r = rec.asRecord();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->fields.size(), kGlyphRecordFields.size());
        // Compares position by position, so the order of the fields is fixed as well as their
        // names.
        for (size_t i = 0; i < kGlyphRecordFields.size(); ++i)
            EXPECT_EQ(r->fields[i].first.stringView(), kGlyphRecordFields[i].name);
        EXPECT_EQ(rt::getField(rec, "charCode").kind(), rt::Kind::Int);
        EXPECT_EQ(rt::getField(rec, "charCode").toInt(), code);
        EXPECT_EQ(num(rec, "_width"), num(rec, "advanceWidth"));
        EXPECT_EQ(num(rec, "leftsideBearing"), num(rec, "xMin"));
        // The stored height is yMax minus xMin, not minus yMin. For H that is 747.52 - 2.048 =
        // 745.472.
        EXPECT_NEAR(num(rec, "_height"), num(rec, "yMax") - num(rec, "xMin"), 1e-9);
        EXPECT_EQ(num(rec, "ascent"), 952.32);
        EXPECT_EQ(num(rec, "descent"), 436.224);
        EXPECT_EQ(num(rec, "leading"), 364.544);
        for (const char* metric : {"_width", "xMax", "xMin", "yMax", "yMin", "_height", "advanceWidth"})
            EXPECT_TRUE(onGrid(num(rec, metric), 1.024)) << metric;

        const rt::Array& cmds = *rt::getField(rec, "commands").asArray();
        const rt::Array& data = *rt::getField(rec, "data").asArray();
        // Counts the operands the commands call for: a curve takes a control point and an end
        // point, four numbers, and the others one point. A move, a line and a curve need 2 + 2 + 4
        // = 8.
        size_t need = 0;
        for (const Value& c : cmds) {
            ASSERT_EQ(c.kind(), rt::Kind::Int);
            ASSERT_TRUE(c.intValue() >= kMoveCommand && c.intValue() <= kCurveCommand);
            need += c.intValue() == kCurveCommand ? 4 : 2;
        }
        ASSERT_EQ(data.size(), need);
        // A glyph without an outline, such as the space, has a zero box. Skipping the rest also
        // keeps its zeros out of the extremes and avoids reading a first command that does not
        // exist.
        if (cmds.empty()) {
            for (const char* box : {"xMin", "xMax", "yMin", "yMax"}) EXPECT_EQ(num(rec, box), 0.0);
            continue;
        }
        EXPECT_EQ(cmds.at(0).intValue(), kMoveCommand);

        // Box over every operand point, curve control points included;
        // every contour ends where it began.
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        double startX = 0, startY = 0, lastX = 0, lastY = 0;
        size_t p = 0;
        // Runs one step past the last command so that the final contour's closing point is checked
        // too; at i = 0 there is no earlier contour to check.
        for (size_t i = 0; i <= cmds.size(); ++i) {
            const bool newContour = i == cmds.size() || cmds.at(i).intValue() == kMoveCommand;
            if (newContour && i > 0) {
                EXPECT_EQ(lastX, startX);
                EXPECT_EQ(lastY, startY);
            }
            if (i == cmds.size()) break;
            const size_t n = cmds.at(i).intValue() == kCurveCommand ? 4 : 2;
            for (size_t k = 0; k < n; k += 2) {
                const double x = data.at(p + k).toDouble(), y = data.at(p + k + 1).toDouble();
                EXPECT_TRUE(onGrid(x, 0.512) && onGrid(y, 0.512));
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            // The last operand pair is where the pen ends up: for a curve that is the second pair,
            // not the control point.
            lastX = data.at(p + n - 2).toDouble(), lastY = data.at(p + n - 1).toDouble();
            if (newContour) startX = lastX, startY = lastY;
            p += n;
        }
        EXPECT_EQ(num(rec, "xMin"), x0);
        EXPECT_EQ(num(rec, "xMax"), x1);
        // Outline y grows downwards while the metrics grow upwards from 1024, so the smallest y
        // gives yMax. For H, 1024 - 276.48 = 747.52. The tolerance covers the subtraction; the x
        // bounds are copied values and compare exactly.
        EXPECT_NEAR(num(rec, "yMax"), 1024 - y0, 1e-9);
        EXPECT_NEAR(num(rec, "yMin"), 1024 - y1, 1e-9);
        maxYMax = std::max(maxYMax, num(rec, "yMax"));
        minYMin = std::min(minYMin, num(rec, "yMin"));
    }
    // Over the whole font the extremes equal the ascent and the negated descent that each record
    // carries.
    EXPECT_EQ(maxYMax, 952.32);
    EXPECT_EQ(minYMin, -436.224);
    EXPECT_EQ(num(record(']'), "yMax"), 952.32);
}

TEST_F(FontTable, BindingMetricsHoldExactly) {
    struct Row {
        char ch;
        double advance, xMin, xMax, yMin, yMax, height;
    };
    // The apostrophe has an outline but no advance, and the space an advance but no outline, so
    // neither can be inferred from the other.
    const Row rows[] = {
        {'H', 962.56, 2.048, 1228.8, -436.224, 747.52, 745.472},
        {'e', 315.392, -53.248, 337.92, -14.336, 307.2, 360.448},
        {'l', 239.616, -41.984, 402.432, -15.36, 675.84, 717.824},
        {'o', 377.856, -51.2, 401.408, -14.336, 307.2, 358.4},
        {' ', 276.48, 0, 0, 0, 0, 0},
        {'w', 565.248, -71.68, 588.8, -14.336, 319.488, 391.168},
        {'r', 301.056, -13.312, 324.608, -14.336, 330.752, 344.064},
        {'d', 442.368, -51.2, 601.088, -17.408, 644.096, 695.296},
        {'!', 335.872, -2.048, 420.864, -9.216, 696.32, 698.368},
        {'\'', 0, 31.744, 140.288, 496.64, 686.08, 654.336},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ch);
        Value rec = record(row.ch);
        EXPECT_EQ(num(rec, "advanceWidth"), row.advance);
        EXPECT_EQ(num(rec, "_width"), row.advance);
        EXPECT_EQ(num(rec, "xMin"), row.xMin);
        EXPECT_EQ(num(rec, "leftsideBearing"), row.xMin);
        EXPECT_EQ(num(rec, "xMax"), row.xMax);
        EXPECT_EQ(num(rec, "yMin"), row.yMin);
        EXPECT_EQ(num(rec, "yMax"), row.yMax);
        EXPECT_EQ(num(rec, "_height"), row.height);
    }
    EXPECT_TRUE(rt::getField(record(' '), "commands").asArray()->empty());
    EXPECT_FALSE(rt::getField(record('\''), "commands").asArray()->empty());
    double sum = 0;
    // Repeated letters count each time: three l add 718.848 and two o add 755.712 to the total.
    for (char c : std::string("Hello world!")) sum += num(record(c), "advanceWidth");
    EXPECT_NEAR(sum, 4673.536, 1e-9);
}

// Contours nested inside another wind the other way, so a non-zero fill
// leaves counters open.
TEST_F(FontTable, NestedContoursWindOppositely) {
    // Curve control points are kept as ordinary corners, so a contour is treated as a polygon. The
    // area is twice the signed area, its sign giving the direction of winding.
    struct Contour {
        std::vector<std::pair<double, double>> pts;
        double area = 0;
    };
    // Even-odd test: counts the edges crossed by a ray towards larger x. An edge counts only if
    // its ends lie on different sides of y, which also keeps the divisor from being zero. Starting
    // j at the last point closes the polygon.
    auto inside = [](const Contour& c, double x, double y) {
        bool in = false;
        for (size_t i = 0, j = c.pts.size() - 1; i < c.pts.size(); j = i++) {
            auto [xi, yi] = c.pts[i];
            auto [xj, yj] = c.pts[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
    int nested = 0;
    for (const auto& [code, rec] : table().entries) {
        const rt::Array& cmds = *rt::getField(rec, "commands").asArray();
        const rt::Array& data = *rt::getField(rec, "data").asArray();
        std::vector<Contour> contours;
        size_t p = 0;
        for (const Value& c : cmds) {
            if (c.intValue() == 1) contours.emplace_back();
            const size_t n = c.intValue() == 3 ? 4 : 2;
            for (size_t k = 0; k < n; k += 2)
                contours.back().pts.emplace_back(data.at(p + k).toDouble(), data.at(p + k + 1).toDouble());
            p += n;
        }
        // Sums cross products of neighbouring points. A unit square gives 2 one way round and -2
        // the other; halving is needless, as only signs and relative sizes are used.
        for (Contour& c : contours)
            for (size_t i = 0, j = c.pts.size() - 1; i < c.pts.size(); j = i++)
                c.area += c.pts[j].first * c.pts[i].second - c.pts[i].first * c.pts[j].second;
        for (size_t i = 0; i < contours.size(); ++i) {
            // The parent is the smallest larger contour that holds this one's first point. With
            // three rings inside one another, the innermost is thus compared with the middle ring
            // and not the outermost, whose direction it would share.
            const Contour* parent = nullptr;
            for (size_t j = 0; j < contours.size(); ++j) {
                if (i == j || std::fabs(contours[j].area) <= std::fabs(contours[i].area)) continue;
                const auto [px, py] = contours[i].pts[0];
                if (inside(contours[j], px, py) && (!parent || std::fabs(contours[j].area) < std::fabs(parent->area)))
                    parent = &contours[j];
            }
            if (!parent) continue;
            ++nested;
            EXPECT_NE(contours[i].area > 0, parent->area > 0) << "glyph " << code << " contour " << i;
        }
    }
    // Without this floor the test would pass even if the search found no nested contours at all.
    EXPECT_GT(nested, 10);  // o, e, a, d, b, p, q, g, ... have counters
}

}  // namespace
