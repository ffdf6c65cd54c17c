// The tagged text decoder: every tag, every message with its position, the
// limits, references and identity, classes and enums through resolvers, and
// reclamation on failure (checked by LeakSanitizer in the asan build).
#include "font/Unserializer.h"
#include "runtime/Error.h"
#include "runtime/Numbers.h"
#include "runtime/Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/DecodingClasses.h"
#include "tests/support/FieldClass.h"

using morvel::font::Unserializer;
using rt::Value;

namespace {

// Test classes ----------------------------------------------------------------

// test.decoder.Point: two fields that hold any value.
rt::ClassInfo& pointClass() {
    // The static reference is bound on the first call, so registration, the resolvers and
    // createEmptyInstance below all refer to one and the same ClassInfo.
    static rt::ClassInfo& c = testsupport::makeFieldClass("test.decoder.Point", {"x", "y"});
    return c;
}

// test.decoder.Custom: its own data is a count n and n values; it keeps the
// decoder it was given.
using Custom = testsupport::CustomObject;
rt::ClassInfo& customInfo() {
    // The class lists no readable fields, so an instance shows as c<test.decoder.Custom>{}
    // whatever its items hold. Tests that care about the items cast to Custom and look at them
    // directly.
    static rt::ClassInfo& c = testsupport::makeCustomClass("test.decoder.Custom");
    return c;
}

// test.decoder.Sealed: cannot be created empty.
rt::ClassInfo& sealedInfo() {
    // Only the name is filled in. Lookup by name therefore succeeds and the failure comes a step
    // later, at creation, which gives it a message different from "Class not found".
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "test.decoder.Sealed";
        return i;
    }();
    return c;
}

// test.decoder.Color: Red, Green, Rgb(r, g, b).
rt::ClassInfo& colorInfo() {
    // The order matters: the j tag picks a constructor by index, so Red is 0, Green is 1 and Rgb
    // is 2. Red and Green are plain values, while Rgb is a function that makes a value from its
    // arguments.
    static rt::ClassInfo& c = testsupport::makeEnum(
        "test.decoder.Color", {{"Red"}, {"Green"}, {"Rgb", testsupport::Constructor::KeepsArguments}});
    return c;
}

// Names in the decoded text are looked up in the class registry when no resolver is set, so this
// has to run before the first test that names a class.
void registerTestClasses() {
    rt::registerClass(pointClass());
    rt::registerClass(customInfo());
    rt::registerClass(sealedInfo());
    rt::registerClass(colorInfo());
}

// Helpers ----------------------------------------------------------------------

// A compact, kind-revealing form: i5 (int), d1.5 (float), "s" (string),
// [a, b], {k: v}, q{1: v}, b{k: v}, l[...], s<hex>, v<date>,
// c<Name>{x: v}, e<Tag>(args); a container met again inside itself is @.
struct Shower {
    // The containers being shown at this moment, outermost first. Membership means "is an
    // ancestor", not "was seen before": two references to one array side by side are both written
    // out, and a real cycle becomes @.
    std::vector<const rt::HeapObj*> open;

    std::string seq(const std::vector<std::string>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
        return s;
    }

    // Scalars, strings, bytes and dates return from the first switch, before the ancestor check.
    // They have no children, so a repeated date or string is printed in full each time and is not
    // entered in the open list.
    std::string show(const Value& v) {
        switch (v.kind()) {
        case rt::Kind::Null: return "n";
        case rt::Kind::Bool: return v.boolValue() ? "t" : "f";
        case rt::Kind::Int: return "i" + std::to_string(v.intValue());
        case rt::Kind::Double: {
            const double d = v.doubleValue();
            if (std::isnan(d)) return "dNaN";
            if (std::isinf(d)) return d > 0 ? "dInf" : "d-Inf";
            char buf[rt::kMaxDoubleText];
            // The text is taken from the start of the buffer up to the end pointer that
            // formatDouble gives back, so no terminating zero is relied on.
            return "d" + std::string(buf, rt::formatDouble(buf, buf + sizeof buf, d).ptr);
        }
        case rt::Kind::String: return "\"" + std::string(v.stringView()) + "\"";
        case rt::Kind::Bytes: return "s<" + v.toString() + ">";
        case rt::Kind::Date: return "v<" + v.toString() + ">";
        default: break;
        }
        // This must come before the children are visited. For the text ar0h the array is pushed
        // first, its element is then found in the list, and the result is [@] instead of endless
        // recursion.
        if (std::find(open.begin(), open.end(), v.heap()) != open.end()) return "@";
        open.push_back(v.heap());
        std::vector<std::string> parts;
        std::string s;
        switch (v.kind()) {
        case rt::Kind::Array:
            for (const Value& x : *v.asArray()) parts.push_back(show(x));
            s = "[" + seq(parts) + "]";
            break;
        case rt::Kind::List:
            for (const Value& x : v.asList()->items) parts.push_back(show(x));
            s = "l[" + seq(parts) + "]";
            break;
        case rt::Kind::Record:
            // Fields are listed in stored order, which is what lets the tables tell a replacement
            // in place, {a: i3, b: i2}, from a removal followed by an append.
            for (const auto& [k, x] : v.asRecord()->fields)
                parts.push_back(std::string(k.stringView()) + ": " + show(x));
            s = "{" + seq(parts) + "}";
            break;
        case rt::Kind::IntMap:
            for (const auto& [k, x] : v.asIntMap()->entries) parts.push_back(std::to_string(k) + ": " + show(x));
            s = "q{" + seq(parts) + "}";
            break;
        case rt::Kind::StringMap:
            for (const auto& [k, x] : v.asStringMap()->entries)
                parts.push_back(std::string(k.stringView()) + ": " + show(x));
            s = "b{" + seq(parts) + "}";
            break;
        case rt::Kind::Enum:
            for (const Value& x : v.asEnum()->args) parts.push_back(show(x));
            s = "e<" + v.asEnum()->tag + ">(" + seq(parts) + ")";
            break;
        case rt::Kind::Instance: {
            // The field names come from the class and the values from getField, so a field that
            // the text did not set still appears, as n.
            const rt::ClassInfo* c = v.asObject()->classInfo();
            for (const std::string& f : c->instanceFields()) parts.push_back(f + ": " + show(rt::getField(v, f)));
            s = "c<" + c->name + ">{" + seq(parts) + "}";
            break;
        }
        // A function is shown without its name or contents. Expected results that contain it say
        // just that the constructor was handed out uncalled.
        case rt::Kind::Function: s = "function"; break;
        default: s = "?"; break;
        }
        // Leaving the container takes it off again, so a later sibling that refers to the same
        // object is written out and not mistaken for a cycle.
        open.pop_back();
        return s;
    }
};

// Each call starts with an empty ancestor list, so one result cannot affect the next.
std::string show(const Value& v) { return Shower{}.show(v); }

Value text(std::string_view s) { return Value::string(s); }

// Decodes with a fresh decoder, set up by `configure` first; on failure
// gives "error: MESSAGE". `pos` receives the decoder's position afterwards.
std::string decode(std::string_view s, const std::function<void(Unserializer&)>& configure, int32_t* pos = nullptr) {
    // The decoder is made on the heap and held by reference count, because custom data may keep
    // the decoder it was given. LocalDecoderLendsAStandInToCustomData covers a decoder on the
    // stack.
    rt::Ref<Unserializer> u = Unserializer::make(text(s));
    // Limits and resolvers have to be set before the first value is read; the depth limit, for
    // one, already applies to the outermost value.
    configure(*u);
    std::string out;
    try {
        Value v = u->unserialize();
        // The value is turned into text before it is reclaimed. Reclaiming takes cycles apart, so
        // afterwards there would be nothing dependable to show.
        out = show(v);
        rt::reclaim(v);
    } catch (const rt::Error& e) {
        out = "error: " + e.text();
        // An x tag raises the decoded value itself, which may be a cycle that reference counting
        // would not free. The catcher has to reclaim it, once the message has been taken from it.
        rt::reclaim(e.value());
    }
    // Read on both paths, so the tables can also check where a failed decode stopped: ai1X leaves
    // the position at 3, on the X itself.
    if (pos) *pos = u->pos;
    return out;
}

std::string decode(std::string_view s, int32_t* pos = nullptr) {
    return decode(
        s, [](Unserializer&) {}, pos);
}

// Strips the seven characters of "error: ". A text that decodes after all comes back in a form
// that matches no message, so the failed comparison shows what was decoded.
std::string errorOf(std::string_view s) {
    std::string out = decode(s);
    return out.rfind("error: ", 0) == 0 ? out.substr(7) : "(decoded " + out + ")";
}

struct Case {
    std::string text;
    std::string expected;
    // The mark is -2 because -1 is a position the decoder itself reports, for absent text.
    int32_t pos = -2;  // -2: not checked
};

// The checks are EXPECT and not ASSERT, so one wrong row does not hide the rows after it. Each row
// gets a fresh decoder with empty caches, which is why R and r indices start at 0 in every text.
void checkTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        int32_t pos = 0;
        EXPECT_EQ(decode(c.text, &pos), c.expected) << "text: " << c.text;
        if (c.pos != -2) {
            EXPECT_EQ(pos, c.pos) << "text: " << c.text;
        }
    }
}

// Gives y, the length in bytes, a colon and the name: Foo becomes y3:Foo. The name is not escaped,
// so it must not contain % or +, which the decoder would turn into other characters.
std::string tagOf(std::string_view name) {
    std::string s = "y";
    s += std::to_string(name.size());
    s += ':';
    s += name;
    return s;
}
const std::string kPoint = tagOf("test.decoder.Point");
const std::string kCustom = tagOf("test.decoder.Custom");
const std::string kColor = tagOf("test.decoder.Color");

// Registration is done once for the whole suite. Apart from the registry, the state that outlives
// a test here is static in Unserializer.
class Decoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestClasses(); }
    // startResolver is static and is given to every new decoder. A test that stops early after
    // setting it would otherwise change how all later tests find their classes.
    void TearDown() override { Unserializer::startResolver = Value(); }
};

// Scalars ------------------------------------------------------------------------

TEST_F(Decoder, Scalars) {
    // Integers wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 gives the
    // lowest int. Without digits the value is 0, and the position stays on the first character
    // that does not fit, so i--3 stops at 2.
    checkTable({
        {"n", "n", 1},
        {"t", "t", 1},
        {"f", "f", 1},
        {"z", "i0", 1},
        {"k", "dNaN", 1},
        {"m", "d-Inf", 1},
        {"p", "dInf", 1},
        {"i0", "i0", 2},
        {"i-12", "i-12", 4},
        {"i", "i0", 1},
        {"ih", "i0", 1},
        {"i-", "i0", 2},
        {"i--3", "i0", 2},
        {"i+5", "i0", 1},
        {"i1-2", "i1", 2},
        {"i2147483647", "i2147483647"},
        {"i-2147483648", "i-2147483648"},
        {"i2147483648", "i-2147483648"},
        {"i4294967297", "i1"},
        {"i99999999999999999999", "i1661992959"},
        {"i1i2", "i1", 2},  // only the first value is read
    });
}

TEST_F(Decoder, FloatText) {
    // The whole run of float characters is consumed, but the value is that of the number it begins
    // with: d1.2.3 gives 1.2 and ends at 6. Without a leading number the result is NaN, not an
    // error. At the bottom of the range, 30e-325 is above half the smallest double and rounds up
    // to it, while 10e-325 is below half and gives 0.
    checkTable({
        {"d0", "d0", 2},
        {"d1024", "d1024", 5},
        {"d1.5", "d1.5", 4},
        {"d-0", "d-0", 3},
        {"d1,5", "d1", 4},
        {"d-", "dNaN", 2},
        {"d", "dNaN", 1},
        {"dh", "dNaN", 1},
        {"d,5", "dNaN", 3},
        {"d/1", "dNaN", 3},
        {"d+1.5", "d1.5", 5},
        {"d+-1", "dNaN", 4},
        {"d--1", "dNaN", 4},
        {"d-+1", "dNaN", 4},
        {"d.5", "d0.5"},
        {"d5.", "d5"},
        {"d.", "dNaN"},
        {"d1e3", "d1000"},
        {"d1e", "d1", 3},
        {"d1e+", "d1", 4},
        {"d1E-2", "d0.01"},
        {"d1.2.3", "d1.2", 6},
        {"d1+2", "d1", 4},
        {"d12e1e1", "d120", 7},
        {"d0.1", "d0.1"},
        {"d952.32", "d952.32"},
        {"d1.7976931348623157e308", "d1.7976931348623157e+308"},
        {"d4.9e-324", "d5e-324"},
        {"d2.2250738585072014e-308", "d2.2250738585072014e-308"},
        {"d1e400", "dInf"},
        {"d-1e400", "d-Inf"},
        {"d+1e400", "dInf"},
        {"d1e-400", "d0"},
        {"d-1e-400", "d-0"},
        {"d123456789e99999999999999999999", "dInf"},
        {"d0.0000001e-99999999999", "d0"},
        {"d0e99999", "d0"},
        {"d0.000e999999", "d0"},
        {"d-.0001e-400", "d-0"},
        {"d1000e306", "dInf"},
        {"d0.001e-321", "d0"},
        {"d10e-325", "d0"},
        {"d30e-325", "d5e-324"},
        {"ad1,5i2h", "[d1, i2]"},
    });
}

// Short numbers take a fast path; it must round exactly as parseDouble
// (the standard's from_chars, correctly rounded) does.
TEST_F(Decoder, FloatsRoundExactlyAsParseDouble) {
    // A fixed seed makes every run test the same numbers, so a failure can be repeated. It must
    // not be zero: the shifts and exclusive-ors below would then give zero forever.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](uint64_t n) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed % n;
    };
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string num = next(4) == 0 ? "-" : "";
        // Odd rounds have 1 to 22 digits and even rounds 1 to 9, so both the long numbers and the
        // short ones of the fast path get half of the trials.
        const int digits = 1 + static_cast<int>(next(i % 2 ? 22 : 9));
        // The range is -1 to digits. With 3 digits, 0 puts the point in front, as in .123, and 3
        // is a place the loop does not reach, so it also means no point. A point after the last
        // digit is not produced here.
        const int point = static_cast<int>(next(digits + 2)) - 1;  // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point) num += '.';
            num += static_cast<char>('0' + next(10));
        }
        if (next(3) == 0) {
            num += 'e';
            // Exponents run from -40 to 39. With at most 22 digits the value stays far from
            // overflow and underflow, which FloatText covers instead.
            num += std::to_string(static_cast<int>(next(80)) - 40);
        }
        double expected = 0;
        rt::parseDouble(num.data(), num.data() + num.size(), expected);
        const Value v = Unserializer::run(text(std::string(1, 'd').append(num)));
        ASSERT_EQ(v.kind(), rt::Kind::Double) << num;
        const double got = v.doubleValue();
        // The bytes are compared because == would accept 0 for -0, and the sign of zero is part of
        // what has to agree.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << num << ": " << got << " != " << expected;
        ++checked;
    }
    EXPECT_EQ(checked, 100000);
}

// Strings --------------------------------------------------------------------------

TEST_F(Decoder, Strings) {
    // The length counts characters as written, before unescaping: y5:a%2Bb takes five and gives
    // three. A character that is no hex digit counts as 0, so %4g is 0x40, or @, and %g4 is 0x04.
    // In %%41 the first escape takes "%4" and gives 0x04, leaving the 1. An escape cut off by the
    // length ends there. R counts the strings in the order they were read.
    checkTable({
        {"y0:", "\"\"", 3},
        {"y3:abc", "\"abc\"", 6},
        {"y3:abcd", "\"abc\"", 6},
        {"y5:a%2Bb", "\"a+b\""},
        {"y3:a+b", "\"a b\""},
        {"y4:%41B", "\"AB\""},
        {"y7:%e9%C9x", "\"\xe9\xc9x\""},
        {"y1:%", "\"\""},
        {"y3:ab%", "\"ab\""},
        {"y2:%4", "\"@\""},
        {"y3:%4g", "\"@\""},
        {"y3:%g4", "\"\x04\""},
        {"y3:%FF", "\"\xff\""},
        {"y4:%%41",
         "\"\x04"
         "1\""},
        {"y3:ab", "error: Invalid string length"},
        {"y-1:", "error: Invalid string length"},
        {"y3ab", "error: Invalid string length"},
        {"y", "error: Invalid string length"},
        {"y2:ab", "\"ab\"", 5},  // reaches exactly to the end
        {"R0", "error: Invalid string reference"},
        {"ay1:aR0h", "[\"a\", \"a\"]"},
        {"ay1:aR1h", "error: Invalid string reference"},
        {"ay1:aR-1h", "error: Invalid string reference"},
        {"ay1:ay1:bR1R0h", "[\"a\", \"b\", \"b\", \"a\"]"},
    });
}

TEST_F(Decoder, EmbeddedZeroAndHighBytes) {
    // The sizes are given explicitly because a string built from the bare literal would stop at
    // its embedded zero.
    EXPECT_EQ(decode(std::string("y3:a\0b", 6)), std::string("\"a\0b\"", 5));
    // A zero byte inside the text is a character, not the end of the text.
    EXPECT_EQ(errorOf(std::string("ai1\0h", 5)), std::string("Invalid char \0 at position 3", 28));
    // At the end of the text the message has nothing in the character's place, which makes it 27
    // bytes long. For a real zero byte, above, it has 28, so the two cases stay distinguishable.
    EXPECT_EQ(errorOf(std::string("ai1", 3)), "Invalid char  at position 3");
    EXPECT_EQ(errorOf("\x80"), "Invalid char \x80 at position 0");
    EXPECT_EQ(errorOf("ai1\xffh"), "Invalid char \xff at position 3");
}

// Containers -------------------------------------------------------------------------

TEST_F(Decoder, Arrays) {
    // u with a count appends that many nulls, and a zero, negative or missing count appends none.
    // In ai--3h the integer ends after its first sign with the value 0, so the second sign, at
    // position 3, is read as a tag and refused.
    checkTable({
        {"ah", "[]", 2},
        {"au3h", "[n, n, n]", 4},
        {"ai1u2i2h", "[i1, n, n, i2]"},
        {"au0h", "[]"},
        {"au-5h", "[]"},
        {"auh", "[]"},
        {"aahahh", "[[], []]"},
        {"ai1d1.5y5:a%2Bbnh", "[i1, d1.5, \"a+b\", n]"},
        {"a", "error: Invalid char  at position 1"},
        {"ai1", "error: Invalid char  at position 3"},
        {"ai--3h", "error: Invalid char - at position 3"},
    });
}

TEST_F(Decoder, RecordsAndTheirKeys) {
    checkTable({
        {"og", "{}", 2},
        {"oy1:ai1g", "{a: i1}"},
        {"oy1:ai1y1:bi2g", "{a: i1, b: i2}"},
        {"oy1:ai1y1:bi2y1:ai3g", "{a: i3, b: i2}"},  // a later pair replaces in place
        {"oy1:ai1y1:bi2R0i3R1i4g", "{a: i3, b: i4}"},  // so does a later reference to the name
        {"oy1:ai1y1:boR0i2y1:ci3gR2i4R1i5g", "{a: i1, b: i5, c: i4}"},  // a record inside has its own names
        // a name equal to an earlier one but a string object of its own, then both by reference
        {"oy1:ai1y1:bi2y1:ai3R2i4R0i5R1i6g", "{a: i5, b: i6}"},
        {"aoy1:ai1goR0i2y1:ai3R1i4R0i5gh", "[{a: i1}, {a: i5}]"},
        {"oi7i1g", "{7: i1}"},
        {"oi7i1y1:7i2g", "{7: i2}"},
        {"od1.5tg", "{1.5: t}"},
        {"ottg", "{true: t}"},
        {"ozy1:ag", "{0: \"a\"}"},
        {"oR0ng", "error: Invalid string reference"},
        {"oy1:ay1:bR1R0g", "{a: \"b\", b: \"a\"}"},
        {"o", "error: Invalid object"},
        {"oy1:ai1", "error: Invalid object"},
        {"oy1:a", "error: Invalid char  at position 5"},
        {"onig", "error: Invalid object key"},
        // a key of another kind gives its text, at the moment it is read
        {"oahi1g", "{[]: i1}"},
        {"oay1:ahi1g", "{[a]: i1}"},
        {"or0i1g", "{{}: i1}"},
        {"oy1:ai1r0i2g", "{a: i1, {a: 1}: i2}"},
        {"oqhi1g", "{{}: i1}"},
        {"ov2020-01-02 03:04:05i1g", "{2020-01-02 03:04:05: i1}"},
        {"os2:AQi1g", "{01: i1}"},
        {"oar1hi1g", "{[<cycle>]: i1}"},
    });
}

// Keys that are shared graphs: each doubling level written as two
// references, so that a text of a few hundred bytes stands for a key text of
// megabytes. The bound raises instead of writing it.
TEST_F(Decoder, KeyTextsAreBounded) {
    // Level k is object k + 2, so each round refers twice to the level before it. The outer array
    // holds all 17 levels, which written out contain 2^17 - 1 = 131071 copies of the eight
    // letters, over a million characters. The error names position 1, where the key starts.
    std::string key = "aay8:xxxxxxxxh";  // record 0, the key 1, its first level 2
    for (int level = 1; level <= 16; ++level)
        key += "ar" + std::to_string(level + 1) + "r" + std::to_string(level + 1) + "h";
    key += "h";
    EXPECT_EQ(errorOf("o" + key + "i1g"), "Object key text too long at position 1");

    // Each key short, all of them together past the decoder's bound.
    std::string keys = "o";
    // Each key is the two characters "[]". Five of them use up the bound of 10 exactly and the
    // sixth passes it, at position 1 + 5 * 4 = 21. The same key each time still counts anew,
    // although the record would hold one field.
    for (int k = 0; k < 6; ++k) keys += "ahi1";
    const auto small = [](Unserializer& u) { u.maxKeyTextTotal = 10; };
    EXPECT_EQ(decode(keys + "g", small), "error: Object key text too long at position 21");
    EXPECT_EQ(decode("oahi1ahi1g", small), "{[]: i1}");
}

// The bound is on the key's text as it is written, exactly: an array of
// 21,845 small integers, one of them two digits long, writes 64 KiB and is a
// key; one more digit is not.
TEST_F(Decoder, KeyTextBoundIsExact) {
    const auto intsKey = [](int twoDigits) {
        std::string key = "a";
        for (int i = 0; i < 21845; ++i) key += i < twoDigits ? "i10" : "i1";
        return key + "h";
    };
    const Value record = Unserializer::run(Value::string("o" + intsKey(1) + "i1g"));
    ASSERT_EQ(record.asRecord()->fields.size(), 1u);
    EXPECT_EQ(record.asRecord()->fields[0].first.stringView().size(), Unserializer::kMaxKeyText);
    EXPECT_EQ(errorOf("o" + intsKey(2) + "i1g"), "Object key text too long at position 1");
}

TEST_F(Decoder, Maps) {
    // A q key is bare digits after a colon, so q:y1:ah reads no digits and takes 0 as the key.
    // After each value another colon or the closing h must follow, otherwise the format error is
    // raised. Keys of b go by their text, as in records.
    checkTable({
        {"qh", "q{}", 2},
        {"q:1i2:3i4h", "q{1: i2, 3: i4}"},
        {"q:1i2:1i3h", "q{1: i3}"},
        {"q:-5nh", "q{-5: n}"},
        {"q:y1:ah", "q{0: \"a\"}"},
        {"q:ny1:ah", "error: Invalid IntHash format"},
        {"q", "error: Invalid IntHash format"},
        {"q:1i2", "error: Invalid IntHash format"},
        {"q:1i2x", "error: Invalid IntHash format"},
        {"qg", "error: Invalid IntHash format"},
        {"q:1", "error: Invalid char  at position 3"},
        {"bh", "b{}", 2},
        {"by1:ai1h", "b{a: i1}"},
        {"bi1i2h", "b{1: i2}"},
        {"by1:ai1y1:bi2y1:ai3h", "b{a: i3, b: i2}"},
        {"bnnh", "error: Invalid object key"},
        {"bahnh", "b{[]: n}"},
        {"bq:1nhnh", "b{{1 => null}: n}"},
        {"b", "error: Invalid char  at position 1"},
        {"by1:a", "error: Invalid char  at position 5"},
        {"lh", "l[]", 2},
        {"li1nlhh", "l[i1, n, l[]]"},
        {"l", "error: Invalid char  at position 1"},
    });
}

TEST_F(Decoder, BytesOverTheirAlphabet) {
    // The characters % and : stand for 62 and 63, so four times 62 is the bits 111110 repeated,
    // which are the bytes fb ef be. A tail of two characters gives one byte and three give two,
    // while a single one has too few bits and gives none.
    checkTable({
        {"s0:", "s<>", 3},
        {"s4:AAAA", "s<000000>", 7},
        {"s2:AQ", "s<01>"},
        {"s3:AQI", "s<0102>"},
        {"s1:A", "s<>"},
        {"s7:SGVsbG8", "s<48656c6c6f>"},
        {"s4:%%%%", "s<fbefbe>"},
        {"s4:::::", "s<ffffff>"},
        {"s8:SGVsbG8hi", "s<48656c6c6f21>"},  // only the first 8 characters count: "SGVsbG8h"
        {"s4:AAA", "error: Invalid bytes length"},
        {"s-1:", "error: Invalid bytes length"},
        {"s4AAAA", "error: Invalid bytes length"},
        {"s4:AA=A", "error: Invalid bytes"},
        {"s2:A\x80", "error: Invalid bytes"},
        {"s1:+", "error: Invalid bytes"},
    });
    // The table is static and filled on demand, so this check has to stay after the rows above,
    // which decode at least one payload.
    EXPECT_TRUE(Unserializer::byteCodes.has_value());  // built by the first payload, kept
    const auto codes = Unserializer::initCodes();
    EXPECT_EQ(codes['A'], 0);
    EXPECT_EQ(codes['%'], 62);
    EXPECT_EQ(codes[':'], 63);
    EXPECT_EQ(codes['+'], -1);
}

TEST_F(Decoder, Dates) {
    // Exactly 19 characters follow the tag, which puts the end at 20. Each part is checked against
    // its own range, and a sign is not accepted for a digit. The reported position is that of the
    // v, not of the wrong part: 3 in the last row.
    checkTable({
        {"v2024-02-29 13:45:59", "v<2024-02-29 13:45:59>", 20},
        {"v0000-01-01 00:00:00", "v<0000-01-01 00:00:00>"},
        {"v2024-13-01 00:00:00", "error: Invalid date at position 0"},
        {"v2024-00-01 00:00:00", "error: Invalid date at position 0"},
        {"v2024-01-00 00:00:00", "error: Invalid date at position 0"},
        {"v2024-01-32 00:00:00", "error: Invalid date at position 0"},
        {"v2024-01-01 24:00:00", "error: Invalid date at position 0"},
        {"v2024-01-01 00:60:00", "error: Invalid date at position 0"},
        {"v2024-01-01 00:00:60", "error: Invalid date at position 0"},
        {"v2024-01-01T00:00:00", "error: Invalid date at position 0"},
        {"v+024-01-01 00:00:00", "error: Invalid date at position 0"},
        {"ai1v2024-01-01 00:00:0", "error: Invalid date at position 3"},
    });
}

// References and identity ----------------------------------------------------------

TEST_F(Decoder, ObjectCacheOrder) {
    // array 0, date 1, bytes 2, record 3 (before its fields), list 4, maps 5 and 6
    checkTable({
        {"av2024-01-02 03:04:05s2:AQoy1:ar1glhqhbhr1r2r3r4r5r6r0h",
         "[v<2024-01-02 03:04:05>, s<01>, {a: v<2024-01-02 03:04:05>}, l[], q{}, b{}, v<2024-01-02 03:04:05>, s<01>, "
         "{a: v<2024-01-02 03:04:05>}, l[], q{}, b{}, @]"},
        {"r0", "error: Invalid reference"},
        {"ar1h", "error: Invalid reference"},
        {"ar-1h", "error: Invalid reference"},
        {"ay1:ar1h", "error: Invalid reference"},  // strings do not enter the object cache
        {"ai1zd1tnr1h", "error: Invalid reference"},  // nor do numbers, booleans and null
    });
}

TEST_F(Decoder, ReferenceGivesTheSameObject) {
    // The outer array is object 0, the first inner one object 1 and the last one object 2. Numbers
    // are given when a container opens, which is why r0 can already be used inside it.
    Value v = Unserializer::run(text("aahr1ar0hh"));
    const rt::Array& outer = *v.asArray();
    ASSERT_EQ(outer.size(), 3u);
    EXPECT_EQ(outer.at(0).heap(), outer.at(1).heap());  // r1 is the inner array itself
    EXPECT_EQ(outer.at(2).asArray()->at(0).heap(), v.heap());  // r0 inside holds the outer array
    // The outer array is held by its own descendant, so releasing v alone would leave the cycle
    // alive. The reference named outer must not be used after this.
    rt::reclaim(v);

    Value self = Unserializer::run(text("ar0h"));
    EXPECT_EQ(self.asArray()->at(0).heap(), self.heap());
    rt::reclaim(self);

    Value rec = Unserializer::run(text("oy4:selfr0g"));
    EXPECT_EQ(rec.asRecord()->get("self").heap(), rec.heap());
    rt::reclaim(rec);
}

// Field names that the string cache hands out are told apart by identity
// where the cache holds no other string of their bytes; the text may write
// a name twice, and any string past the first ones read, so those are
// compared by their bytes.
TEST_F(Decoder, FieldNamesWrittenTwiceOrReadLateStillReplace) {
    // The first pass writes k0 to k69 with the values 0 to 69, and the second sets each again
    // through R to 100 + k. The size check at the end proves that no pass appended a second field
    // of the same name.
    const int names = 70;
    std::string s = "o";
    for (int k = 0; k < names; ++k) {
        std::string name = "k";
        name += std::to_string(k);
        s += 'y';
        s += std::to_string(name.size());
        s += ':';
        s += name;
        s += 'i';
        s += std::to_string(k);
    }
    for (int k = 0; k < names; ++k) {
        s += 'R';
        s += std::to_string(k);
        s += 'i';
        s += std::to_string(100 + k);
    }
    // The first and the last name are spelled out once more, as new strings with bytes already in
    // use. They must find the existing fields, so k0 ends as 7 and k69 as 8, while k1 and k68 keep
    // 101 and 168 from the second pass.
    s += "y2:k0i7y3:k69i8g";
    Value v = Unserializer::run(text(s));
    const rt::Record& r = *v.asRecord();
    ASSERT_EQ(r.fields.size(), size_t(names));
    EXPECT_EQ(r.get("k0").toInt(), 7);
    EXPECT_EQ(r.get("k1").toInt(), 101);
    EXPECT_EQ(r.get("k68").toInt(), 168);
    EXPECT_EQ(r.get("k69").toInt(), 8);
}

TEST_F(Decoder, RepeatedFieldNamesShareOneString) {
    Value v = Unserializer::run(text("aoy1:ai1goR0i2gh"));
    const rt::Array& items = *v.asArray();
    // The heap addresses are compared, not the characters: R0 must hand out the key string of the
    // first record itself and not an equal copy.
    EXPECT_EQ(items.at(0).asRecord()->fields[0].first.heap(), items.at(1).asRecord()->fields[0].first.heap());
}

// Errors ------------------------------------------------------------------------------

TEST_F(Decoder, InvalidCharacters) {
    // The position in the message is that of the refused character, and the decoder does not step
    // past it. Closing characters and u are refused too when they stand where a value should
    // begin.
    checkTable({
        {"", "error: Invalid char  at position 0", 0},
        {"X", "error: Invalid char X at position 0", 0},
        {"h", "error: Invalid char h at position 0"},
        {"g", "error: Invalid char g at position 0"},
        {"u3", "error: Invalid char u at position 0"},
        {":", "error: Invalid char : at position 0"},
        {"ai1X", "error: Invalid char X at position 3", 3},
        {"oy1:aXg", "error: Invalid char X at position 5"},
    });
    try {
        Unserializer::run(Value());
        // Reached when no error was raised. FAIL records the failure and leaves the test, so the
        // handler below is not what reports it.
        FAIL() << "absent text decoded";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid char  at position -1");
    }
    try {
        Unserializer::run(Value(int32_t(5)));  // not a string: no text either
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid char  at position -1");
    }
}

TEST_F(Decoder, RaiseGivesTheDecodedValueItself) {
    EXPECT_EQ(decode("xy3:abc"), "error: abc");
    try {
        Unserializer::run(text("xy3:abc"));
        FAIL();
    } catch (const rt::Error& e) {
        // The error carries the decoded value with its kind, not just a text made from it; the
        // integer case below shows the difference.
        EXPECT_EQ(e.value().kind(), rt::Kind::String);
        EXPECT_EQ(e.value().stringView(), "abc");
    }
    try {
        Unserializer::run(text("xi5"));
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.value().kind(), rt::Kind::Int);
        EXPECT_EQ(e.text(), "5");
    }
    // A raised part of the partial graph stays whole; a raised cycle is the catcher's to reclaim.
    try {
        // The outer array is object 0 and is still open when x raises object 1. Cleaning up the
        // unfinished outer array must not empty the inner one, which the error still holds.
        Unserializer::run(text("aai1i2hxr1"));
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(show(e.value()), "[i1, i2]");
        rt::reclaim(e.value());
    }
    try {
        // Here the raised value is the unfinished array itself, holding 1 and a reference to
        // itself. The error keeps it alive, and with it the cycle.
        Unserializer::run(text("ai1r0xr0"));
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(show(e.value()), "[i1, @]");
        rt::reclaim(e.value());
    }
    EXPECT_EQ(decode("x"), "error: Invalid char  at position 1");
}

TEST_F(Decoder, RaisingAHugeSharedGraphStaysQuick) {
    // Level k is [level k-1, level k-1]: 60 levels, 2^60 leaves when written out.
    std::string s = "aah";
    // The outer array is object 0 and the empty one object 1, so round k makes object k + 1 and
    // r61 below names the last level.
    for (int k = 1; k <= 60; ++k) s += "ar" + std::to_string(k) + "r" + std::to_string(k) + "h";
    s += "xr61";
    try {
        Unserializer::run(text(s));
        FAIL();
    } catch (const rt::Error& e) {
        // Just the kind and the size are looked at. Passing this value to show would write out
        // every path through the graph and would not finish in any useful time.
        EXPECT_EQ(e.text(), "<array>");
        EXPECT_EQ(e.value().asArray()->size(), 2u);
        rt::reclaim(e.value());
    }
}

// Reclamation: run under LeakSanitizer, these would report a leak if a cycle
// that nobody can reach were left behind.
TEST_F(Decoder, NothingLeaksWhenDecodingFailsOrDropsPartsOfTheGraph) {
    // The lengths of these prefixes enter the expected positions. After the Point prefix, y1:x
    // takes four characters and r0 two, so the X stands at size + 6; after the Rgb prefix it
    // follows the five characters 2ar0h.
    const std::string point = "c" + kPoint, custom = "C" + kCustom, rgb = "w" + kColor + "y3:Rgb:";
    checkTable({
        {"ar0X", "error: Invalid char X at position 3"},
        {"oy1:ar0y1:bX", "error: Invalid char X at position 11"},
        {"q:1r0X", "error: Invalid IntHash format"},
        {"aar1hy1:ar0", "error: Invalid char  at position 11"},
        {point + "y1:xr0X", "error: Invalid char X at position " + std::to_string(point.size() + 6)},
        {custom + "i1r0X", "error: Invalid custom data"},
        {rgb + "2ar0hX", "error: Invalid char X at position " + std::to_string(rgb.size() + 5)},
        {"ai1r0xy1:e", "error: e"},
        // a later value replaces one that held a cycle
        {"oy1:aar1hy1:ang", "{a: n}"},
        {"q:1ar1h:1nh", "q{1: n}"},
        {"by1:aar1hR0nh", "b{a: n}"},
        {point + "y1:xar1hy1:xng", "c<test.decoder.Point>{x: n, y: n}"},
        // a key that held a cycle: only its text stays
        {"bar1hi1h", "b{[<cycle>]: i1}"},
        {point + "ar1hi1g", "error: Invalid field [<cycle>]"},
    });
}

TEST_F(Decoder, FailureKeepsWhatEarlierCallsReturned) {
    // One decoder reads three values in a row and keeps its caches between calls. That is why r0
    // finds the array of the first call and r1 is the record of the third, which holds itself when
    // X stops it.
    auto u = Unserializer::make(text("ai1hr0oy1:ar1y1:bX"));
    Value first = u->unserialize();
    Value again = u->unserialize();
    EXPECT_EQ(first.heap(), again.heap());
    EXPECT_THROW(u->unserialize(), rt::Error);  // the self-holding record is reclaimed
    // The array is in the same object cache as the failed record, so this shows that cleaning up
    // reclaims what the failed call built and leaves values already handed out alone.
    EXPECT_EQ(show(first), "[i1]");
}

// Limits --------------------------------------------------------------------------------

TEST_F(Decoder, NestingDepthIsBounded) {
    // The default limit is met exactly: 1000 nested arrays decode, and one more is refused at
    // position 1000, that of the 1001st opening character.
    const std::string deepest(1000, 'a'), closing(1000, 'h');
    EXPECT_EQ(decode(deepest + closing).substr(0, 3), "[[[");
    EXPECT_EQ(errorOf("a" + deepest + "h" + closing), "Nesting too deep at position 1000");

    struct Row {
        int32_t maxDepth;
        std::string text, expected;
    };
    for (const Row& r : std::vector<Row>{
             {3, "aai1hh", "[[i1]]"},
             {3, "aaai1hhh", "error: Nesting too deep at position 3"},
             {2, "oy1:ai1g", "{a: i1}"},
             {2, "oy1:aahg", "{a: []}"},
             {2, "oy1:aaihhg", "error: Nesting too deep at position 6"},
             {1, "i5", "i5"},
             {0, "i5", "error: Nesting too deep at position 0"},
         }) {
        // Every value counts as a level, not just containers. In aaai1hhh the integer is at level
        // 4, so a limit of 3 stops at position 3, and a limit of 0 refuses even a lone integer.
        EXPECT_EQ(decode(r.text, [&](Unserializer& u) { u.maxDepth = r.maxDepth; }), r.expected) << r.text;
    }
}

// Every container at the bound's edge, the same on every target (the web's
// stack included): values nested kDefaultMaxDepth levels deep decode, one
// level more fails. `levels(n)` is a text whose deepest value is at level n.
TEST_F(Decoder, EveryContainerNestsToTheBoundAndNoFurther) {
    const auto repeat = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += part;
        return out;
    };
    const std::string point = "cy18:test.decoder.Point";
    const std::function<std::string(int)> shapes[] = {
        [&](int n) { return repeat("a", n) + repeat("h", n); },
        [&](int n) { return repeat("l", n) + repeat("h", n); },
        [&](int n) { return repeat("oy1:a", n - 1) + "og" + repeat("g", n - 1); },
        [&](int n) { return repeat("by1:a", n - 1) + "bh" + repeat("h", n - 1); },
        [&](int n) { return repeat("q:1", n - 1) + "qh" + repeat("h", n - 1); },
        // a record whose key is a record whose key is a record ...
        [&](int n) { return repeat("o", n - 1) + "y1:a" + repeat("i1g", n - 1); },
        // an instance in a field of an instance ...; the innermost's class name is the deepest value
        [&](int n) { return repeat(point + "y1:x", n - 2) + point + "g" + repeat("g", n - 2); },
    };
    const int32_t bound = Unserializer::kDefaultMaxDepth;
    for (const auto& levels : shapes) {
        const std::string deepest = levels(bound);
        SCOPED_TRACE(deepest.substr(0, 40));
        rt::Ref<Unserializer> u = Unserializer::make(text(deepest));
        std::string error;
        try {
            rt::reclaim(u->unserialize());
        } catch (const rt::Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(errorOf(levels(bound + 1)).rfind("Nesting too deep at position ", 0), 0u);
    }
}

TEST_F(Decoder, NullRunsAreBoundedInTotal) {
    // One more than 2^24, in a text of a few bytes. The refusal has to come from the count alone,
    // before any elements are made.
    EXPECT_EQ(errorOf("au16777217h"), "Invalid array length at position 1");
    struct Row {
        std::string text, expected;
    };
    for (const Row& r : std::vector<Row>{
             {"au10h", "[n, n, n, n, n, n, n, n, n, n]"},
             {"au11h", "error: Invalid array length at position 1"},
             {"au5u5u1h", "error: Invalid array length at position 5"},
             {"aau6hau5hh", "error: Invalid array length at position 6"},
             {"au2147483647h", "error: Invalid array length at position 1"},
         }) {
        // The count runs over the whole text and not per array. In au5u5u1h the first two runs use
        // up the 10 and the third fails at position 5, and in aau6hau5hh two separate arrays add
        // up to 11.
        EXPECT_EQ(decode(r.text, [](Unserializer& u) { u.maxNullElements = 10; }), r.expected) << r.text;
    }
}

// Classes and enums -------------------------------------------------------------------------

TEST_F(Decoder, ClassInstances) {
    // The class name is an ordinary decoded value, so it enters the string cache and cR0 can
    // repeat it. A name that is no string is looked up by its text, which is where "Class not
    // found 5" comes from.
    const std::string point = "c" + kPoint;
    checkTable({
        {point + "y1:xi1y1:yd2.5g", "c<test.decoder.Point>{x: i1, y: d2.5}"},
        {point + "g", "c<test.decoder.Point>{x: n, y: n}"},
        {point + "y1:xr0g", "c<test.decoder.Point>{x: @, y: n}"},  // cached before its fields
        {"a" + kPoint + "cR0y1:xi1gh", "[\"test.decoder.Point\", c<test.decoder.Point>{x: i1, y: n}]"},
        {point + "y1:zi1g", "error: Invalid field z"},
        {point + "y1:xi1", "error: Invalid object"},
        {point + "ni1g", "error: Invalid object key"},
        {"cy3:Foog", "error: Class not found Foo"},
        {"ci5g", "error: Class not found 5"},
        {"cahg", "error: Class not found <array>"},
        {"cng", "error: Class not found null"},
        {"c" + kColor + "g", "error: Class not found test.decoder.Color"},  // an enum is no class
        {"c" + tagOf("test.decoder.Sealed") + "g", "error: Class test.decoder.Sealed cannot be created by name"},
    });
}

TEST_F(Decoder, CustomDecodedInstances) {
    // The class reads its count and values through the decoder, and then the closing g must
    // follow. With i0i1 the class reads no values, so the leftover i1 stands in the place of the g
    // and is reported as bad custom data.
    const std::string custom = "C" + kCustom;
    checkTable({
        {custom + "i2y1:ai3g", "c<test.decoder.Custom>{}"},
        {custom + "i0i1", "error: Invalid custom data"},
        {custom + "i0", "error: Invalid custom data"},
        {"C" + kPoint + "g", "error: Invalid custom data"},  // no custom-decoding operation
        {custom + "i1Xg", "error: Invalid char X at position " + std::to_string(custom.size() + 2)},
        {"Cy3:Foog", "error: Class not found Foo"},
    });
    // The array is object 0 and the instance object 1, so r1 among the instance's own values
    // refers back to the instance being read.
    const std::string s = "a" + custom + "i2y1:ar1gh";
    Value v = Unserializer::run(text(s));
    auto* c = static_cast<Custom*>(v.asArray()->at(0).asObject());
    ASSERT_EQ(c->items.size(), 2u);
    EXPECT_EQ(c->items[0].stringView(), "a");
    EXPECT_EQ(c->items[1].heap(), c);  // the instance was cached before its data
    // run's decoder is handed over itself and stays usable while held.
    EXPECT_EQ(c->decoder.asObject()->classInfo()->name, "morvel.font.Unserializer");
    EXPECT_EQ(rt::getField(c->decoder, "length").toInt(), static_cast<int32_t>(s.size()));
    rt::reclaim(v);  // instance -> decoder -> cache -> instance
}

TEST_F(Decoder, LocalDecoderLendsAStandInToCustomData) {
    Value v;
    {
        // This decoder lives on the stack and is gone at the end of the block, while the instance
        // keeps its decoder value. The instance therefore cannot be given this object itself.
        Unserializer u(text("C" + kCustom + "i1i7g"));
        v = u.unserialize();
        EXPECT_EQ(u.pos, static_cast<int32_t>(u.length));
    }
    auto* c = static_cast<Custom*>(v.asObject());
    ASSERT_EQ(c->items.size(), 1u);
    EXPECT_EQ(c->items[0].intValue(), 7);
    try {
        rt::callMethod(c->decoder, "unserialize", {});  // the loan ended with the call
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid custom data");
    }
    rt::reclaim(v);
}

TEST_F(Decoder, EnumValues) {
    // w names the constructor and j gives its index; a colon and the argument count follow. The
    // character before the index is not checked, as j with ?1 shows. A count of 0 hands out the
    // member as it is, so Rgb:0 is a function, while -1 calls the constructor without arguments.
    const std::string w = "w" + kColor, j = "j" + kColor;
    checkTable({
        {w + "y3:Red:0", "e<Red>()"},
        {w + "y3:Rgb:3i1i2i3", "e<Rgb>(i1, i2, i3)"},
        {w + "y3:Rgb:0", "function"},  // the constructor itself, not called
        {w + "y3:Rgb:-1", "e<Rgb>()"},
        {j + ":0:0", "e<Red>()"},
        {j + "?1:0", "e<Green>()"},
        {j + ":2:2nt", "e<Rgb>(n, t)"},
        {j + ":3:0", "error: Unknown enum index test.decoder.Color@3"},
        {j + ":-1:0", "error: Unknown enum index test.decoder.Color@-1"},
        {w + "y4:Blue:0", "error: Unknown enum tag test.decoder.Color.Blue"},
        {w + "ah:0", "error: Unknown enum tag test.decoder.Color.<array>"},
        {w + "y3:Red0", "error: Invalid enum format"},
        {w + "y3:Red", "error: Invalid enum format"},
        {j + ":0", "error: Invalid enum format"},
        {j, "error: Invalid enum format"},
        {w + "y3:Red:2i1i2", "error: Not a function Red"},
        {w + "y3:Rgb:2i1", "error: Invalid char  at position " + std::to_string(w.size() + 10)},
        {"wy4:Nopey3:Red:0", "error: Enum not found Nope"},
        {"jy4:Nope:0:0", "error: Enum not found Nope"},
        {"w" + kPoint + "y3:Red:0", "error: Enum not found test.decoder.Point"},
        // enum values enter the cache after their arguments
        {"a" + w + "y3:Rgb:1ahr1r2h", "[e<Rgb>([]), [], e<Rgb>([])]"},
    });
    // Heap addresses show that decoding hands out the enumeration's own member and makes no equal
    // new value.
    Value red = Unserializer::run(text(w + "y3:Red:0"));
    EXPECT_EQ(red.heap(), colorInfo().findStatic("Red")->heap());  // the member itself
    Value rgb = Unserializer::run(text(w + "y3:Rgb:0"));
    EXPECT_EQ(rgb.heap(), colorInfo().findStatic("Rgb")->heap());
}

// A constructor handed out as a member is shared with the enumeration:
// releasing the decoded graph, or a failed decode, must leave it whole. The
// enumeration here is found through a resolver only, not registered.
TEST_F(Decoder, ReleasedGraphsKeepTheEnumerationsConstructor) {
    static rt::ClassInfo& loose =
        testsupport::makeEnum("test.decoder.Loose", {{"Pair", testsupport::Constructor::KeepsArguments}});
    // This resolver answers any name with the one enumeration, so the short name L in the text is
    // enough.
    auto rec = rt::Record::make();
    rec->set("resolveEnum", Value(rt::Function::make([](std::span<const Value>) { return Value(&loose); })));
    const Value resolver(rec);
    const auto useRecord = [&](Unserializer& u) { u.setResolver(resolver); };
    const std::string pair = "wy1:Ly4:Pair:0";
    // The constructor is an element of an array that also holds itself, so reclaiming walks past
    // the shared function on its way round the cycle. The next line does the same on the failure
    // path, where the text ends at position 1 + 14 + 2 = 17.
    EXPECT_EQ(decode("a" + pair + "r0h", useRecord), "[function, @]");  // in a cycle, then reclaimed
    EXPECT_EQ(decode("a" + pair + "r0", useRecord), "error: Invalid char  at position 17");

    const Value args[] = {Value(int32_t(1)), Value(int32_t(2))};
    // Calling the constructor after both clean-ups is the real check: had either of them emptied
    // the function, this could not build the value.
    EXPECT_EQ(show(loose.findStatic("Pair")->asFunction()->call(args)), "e<Pair>(i1, i2)");
}

// Resolvers -------------------------------------------------------------------------------

// A resolver object that counts how often each operation is looked up.
struct CountingResolver : rt::Object {
    // Counts lookups of the two operation names through getField, not calls of the functions it
    // returns. Any other name is answered with false and left uncounted.
    int lookups = 0;
    static rt::ClassInfo& info() {
        static rt::ClassInfo c = [] {
            rt::ClassInfo i;
            i.name = "test.decoder.CountingResolver";
            i.getField = [](rt::Object& o, std::string_view n, Value& out) {
                if (n != "resolveClass" && n != "resolveEnum") return false;
                ++static_cast<CountingResolver&>(o).lookups;
                out = rt::Function::make([](std::span<const Value> a) {
                    // Just the name P gives a class. A null result means that nothing was found.
                    return rt::arg(a, 0).stringView() == "P" ? Value(&pointClass()) : Value();
                });
                return true;
            };
            return i;
        }();
        return c;
    }
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

TEST_F(Decoder, ResolversAreAskedByNameOnEveryUse) {
    auto resolver = rt::makeRef<CountingResolver>();
    // The second instance repeats the class name through R0. Two lookups for the two instances
    // show that neither the resolver's function nor the class found for a name is remembered.
    auto u = Unserializer::make(text("acy1:Py1:xi1gcR0gh"));
    u->setResolver(Value(resolver));
    EXPECT_EQ(u->getResolver().heap(), resolver.get());
    EXPECT_EQ(show(u->unserialize()), "[c<test.decoder.Point>{x: i1, y: n}, c<test.decoder.Point>{x: n, y: n}]");
    EXPECT_EQ(resolver->lookups, 2);

    // A record answers by name too; startResolver goes to every new decoder.
    auto rec = rt::Record::make();
    // Both functions ignore the name they are asked for, so the one string Any can stand for a
    // class and for an enumeration in the same text.
    rec->set("resolveClass", Value(rt::Function::make([](std::span<const Value>) { return Value(&pointClass()); })));
    rec->set("resolveEnum", Value(rt::Function::make([](std::span<const Value>) { return Value(&colorInfo()); })));
    Unserializer::startResolver = Value(rec);
    EXPECT_EQ(decode("ay3:Anycy3:AnygwR0y5:Green:0h"), "[\"Any\", c<test.decoder.Point>{x: n, y: n}, e<Green>()]");
    Unserializer::startResolver = Value();
    EXPECT_EQ(errorOf("cy3:Anyg"), "Class not found Any");  // unset: the class registry

    auto none = Unserializer::make(text("c" + kPoint + "g"));
    // Setting a null resolver explicitly differs from leaving startResolver null: here even a
    // registered class is not found, while the decoder in the last line falls back to the
    // registry.
    none->setResolver(Value());  // finds nothing
    EXPECT_THROW(none->unserialize(), rt::Error);
    EXPECT_EQ(decode("c" + kPoint + "g"), "c<test.decoder.Point>{x: n, y: n}");
}

TEST_F(Decoder, OperationsByName) {
    auto u = Unserializer::make(text("-12x"));
    const Value self(u);
    EXPECT_EQ(rt::callMethod(self, "readDigits", {}).toInt(), -12);
    EXPECT_EQ(rt::getField(self, "pos").toInt(), 3);
    EXPECT_EQ(rt::getField(self, "length").toInt(), 4);
    EXPECT_EQ(rt::getField(self, "buf").stringView(), "-12x");
    const Value at[] = {Value(int32_t(3))};
    EXPECT_EQ(rt::callMethod(self, "get", at).toInt(), 'x');
    // Moving the position past the sign makes the next read start at the 1, so the same text now
    // gives 12 and not -12.
    rt::setField(self, "pos", Value(int32_t(1)));
    EXPECT_EQ(u->readDigits(), 12);
    // Both sides of the text give 0 without an error, which cannot be told from a real zero byte
    // by the value alone. The position has to be compared with the length for that.
    EXPECT_EQ(u->get(-1), 0);
    EXPECT_EQ(u->get(4), 0);
    // Characters come back as signed bytes, so 0x80 is -128 and not 128.
    EXPECT_EQ(Unserializer(text("\x80")).get(0), -128);
}

// The class answers by name too: its class-wide values (the table of codes
// only once a byte payload built it) and functions, and creation by name.
TEST_F(Decoder, ClassWideValuesByName) {
    rt::registerClass(Unserializer::info());
    const Value cls(rt::findClass("morvel.font.Unserializer"));
    ASSERT_EQ(cls.classValue(), &Unserializer::info());
    EXPECT_EQ(rt::getField(cls, "BASE64").stringView(), Unserializer::kBase64);

    Unserializer::byteCodes.reset();
    EXPECT_TRUE(rt::getField(cls, "CODES").isNull());
    Unserializer::run(text("s2:AQ"));
    const Value codes = rt::getField(cls, "CODES");
    ASSERT_NE(codes.asArray(), nullptr);
    ASSERT_EQ(codes.asArray()->size(), 256u);
    EXPECT_EQ(codes.asArray()->at('A').toInt(), 0);
    EXPECT_EQ(codes.asArray()->at(':').toInt(), 63);
    EXPECT_EQ(codes.asArray()->at(' ').toInt(), -1);
    EXPECT_EQ(rt::callMethod(cls, "initCodes", {}).asArray()->at('%').toInt(), 62);

    const Value resolver = rt::registryResolver();
    const Value before = Unserializer::startResolver;
    Unserializer::startResolver = resolver;
    EXPECT_EQ(rt::getField(cls, "DEFAULT_RESOLVER").heap(), resolver.heap());
    Unserializer::startResolver = before;

    const Value five[] = {text("i5")};
    EXPECT_EQ(rt::callMethod(cls, "run", five).toInt(), 5);
    const Value made = rt::createInstance("morvel.font.Unserializer", five);
    EXPECT_EQ(rt::callMethod(made, "unserialize", {}).toInt(), 5);
    EXPECT_EQ(rt::getField(made, "pos").toInt(), 2);
}

// Every operation of the decoder answers by name, the two that read the
// inner parts of records, instances and enum values included.
TEST_F(Decoder, InnerPartsByName) {
    auto u = Unserializer::make(text("y1:ai1gy1:xi2g:2i1i2:0"));
    const Value self(u);
    const Value record(rt::Record::make());
    const Value intoRecord[] = {record};
    EXPECT_TRUE(rt::callMethod(self, "unserializeObject", intoRecord).isNull());
    EXPECT_EQ(show(record), "{a: i1}");
    const Value point = rt::createEmptyInstance(pointClass());
    const Value intoPoint[] = {point};
    rt::callMethod(self, "unserializeObject", intoPoint);
    EXPECT_EQ(show(point), "c<test.decoder.Point>{x: i2, y: n}");

    const Value rgb[] = {Value(&colorInfo()), Value::string("Rgb")};
    EXPECT_EQ(show(rt::callMethod(self, "unserializeEnum", rgb)), "e<Rgb>(i1, i2)");
    const Value red[] = {Value(&colorInfo()), Value::string("Red")};
    EXPECT_EQ(rt::callMethod(self, "unserializeEnum", red).heap(), colorInfo().findStatic("Red")->heap());
    EXPECT_EQ(u->pos, u->length);

    // The registered enumeration's own errors, by name too.
    struct Row {
        std::string text, tag, error;
    };
    for (const Row& r : std::vector<Row>{{":0", "Blue", "Unknown enum tag test.decoder.Color.Blue"},
                                         {"0", "Red", "Invalid enum format"},
                                         {":2i1", "Rgb", "Invalid char  at position 4"}}) {
        const Value self(Unserializer::make(text(r.text)));
        const Value args[] = {Value(&colorInfo()), Value::string(r.tag)};
        try {
            rt::callMethod(self, "unserializeEnum", args);
            ADD_FAILURE() << r.text;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.text(), r.error) << r.text;
        }
    }

    for (const Value& notAnEnum : {Value(&pointClass()), Value()}) {
        const Value args[] = {notAnEnum, Value::string("Red")};
        try {
            rt::callMethod(self, "unserializeEnum", args);
            FAIL() << notAnEnum.toString();
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.text(), "Enum not found " + notAnEnum.toString());
        }
    }
}

}  // namespace
