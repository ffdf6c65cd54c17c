// Values: conversions, identity, text form, strings, errors.
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using rt::Value;

namespace {

// Pins down how a Value converts to numbers, flags and text, when two values are equal, and what
// an Error carries. The conversion and text tests walk tables; a row here pairs one value with the
// three results expected of it. Containers are held by shared reference, so the test that builds a
// cycle must also break it.
struct NumberCase {
    Value v;
    int32_t asInt;
    double asDouble;
    bool asBool;
};

TEST(Value, ScalarsStayInline) {
    EXPECT_EQ(sizeof(Value), 16u);
    EXPECT_FALSE(Value(1.5).isHeap());
    // Even a one-character string goes to the heap; there is no short inline form.
    EXPECT_TRUE(Value::string("a").isHeap());
}

TEST(Value, NumberConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles lose their fraction toward zero and saturate at the int32 limits: -2.9 gives -2 and
    // 3e9 gives INT32_MAX. NaN gives 0, hence false. An array is 0 as a number and still true, so
    // the integer rule for flags does not extend to it.
    const NumberCase cases[] = {
        {Value(), 0, 0.0, false},
        {Value(true), 1, 1.0, true},
        {Value(false), 0, 0.0, false},
        {Value(int32_t(-7)), -7, -7.0, true},
        {Value(2.9), 2, 2.9, true},
        {Value(-2.9), -2, -2.9, true},
        {Value(0.4), 0, 0.4, false},  // a flag is its integer conversion
        {Value(nan), 0, nan, false},
        {Value(inf), INT32_MAX, inf, true},
        {Value(-inf), INT32_MIN, -inf, true},
        {Value(3e9), INT32_MAX, 3e9, true},
        {Value(-3e9), INT32_MIN, -3e9, true},
        {Value(2147483647.5), INT32_MAX, 2147483647.5, true},
        {Value(-2147483648.9), INT32_MIN, -2147483648.9, true},
        {Value::string("12.5"), 12, 12.5, true},
        {Value::string("abc"), 0, 0.0, false},
        {Value(rt::Array::make()), 0, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.toString());
        EXPECT_EQ(c.v.toInt(), c.asInt);
        // NaN is unequal to itself, so EXPECT_EQ would fail on a correct result.
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(c.v.toDouble()));
        else
            EXPECT_EQ(c.v.toDouble(), c.asDouble);
        EXPECT_EQ(c.v.toBool(), c.asBool);
    }
}

TEST(Value, TextForms) {
    auto arr = rt::Array::make();
    arr->push(Value::string("a"));
    arr->push(Value::string("b"));
    arr->push(Value(int32_t(1)));
    arr->push(Value());
    auto rec = rt::Record::make();
    rec->set("x", Value(1.5));
    rec->set("y", Value(int32_t(-2)));
    auto map = rt::IntMap::make();
    map->set(7, Value(true));
    // The zero byte and 0x10 show that each byte takes two hex digits, leading zero included.
    auto bytes = rt::makeRef<rt::Bytes>(std::vector<uint8_t>{0x00, 0xab, 0x10});
    const std::pair<Value, std::string> cases[] = {
        {Value(), "null"},
        {Value(int32_t(-42)), "-42"},
        {Value(int32_t(INT32_MIN)), "-2147483648"},
        {Value::string("width:"), "width:"},
        {Value(arr), "[a, b, 1, null]"},
        {Value(1.0), "1"},
        {Value(0.1), "0.1"},
        {Value(1e300), "1e+300"},
        {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Value(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {Value(rec), "{x: 1.5, y: -2}"},
        {Value(map), "{7 => true}"},
        {Value(bytes), "00ab10"},
        {Value(rt::Array::make()), "[]"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.toString(), text);
}

TEST(Value, TextFormStopsAtCyclesAndDepth) {
    auto a = rt::Array::make();
    a->push(Value(int32_t(1)));
    a->push(Value(a));
    EXPECT_EQ(Value(a).toString(), "[1, <cycle>]");
    // The array holds a reference to itself, so dropping the local one would not free it.
    rt::reclaim(Value(a));

    Value deep = rt::Array::make();
    for (int i = 0; i < 100; ++i) {
        auto outer = rt::Array::make();
        outer->push(deep);
        deep = Value(outer);
    }
    std::string text = deep.toString();
    EXPECT_NE(text.find("..."), std::string::npos);
    // In full, the 101 nested arrays would need 202 brackets, so a text under 200 characters must
    // have been cut.
    EXPECT_LT(text.size(), 200u);

    // 60 levels of an array holding the level below twice: 2^60 leaves.
    Value shared = Value(int32_t(1));
    // Each pass adds one array but doubles the written form, so without a cap on length toString
    // would never finish in practice.
    for (int i = 0; i < 60; ++i) {
        auto twice = rt::Array::make();
        twice->push(shared);
        twice->push(shared);
        shared = Value(twice);
    }
    text = shared.toString();
    EXPECT_LE(text.size(), (size_t(1) << 20) + 512);  // the cap, then the closing brackets
    EXPECT_EQ(text.substr(text.size() - 3), "...");
}

TEST(Value, ContainersAreSharedByReference) {
    Value a = rt::Array::make();
    Value b = a;
    b.asArray()->push(Value(int32_t(5)));
    EXPECT_EQ(a.asArray()->size(), 1u);
    EXPECT_EQ(a.heap(), b.heap());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Value(rt::Array::make()));  // identity, not content
    // Strings compare by content although they are separate heap objects, and numbers compare by
    // value across int and double.
    EXPECT_TRUE(Value::string("x") == Value::string("x"));
    EXPECT_TRUE(Value(int32_t(2)) == Value(2.0));
}

TEST(Strings, ViewDoesNotCopy) {
    static const char kStored[] = "q:55oy6:ascent";
    // sizeof counts the closing zero, hence the 1 taken off. The value points into kStored itself,
    // which is static and so outlives it.
    Value v = Value::stringView(kStored, sizeof kStored - 1);
    EXPECT_EQ(v.asString()->data, kStored);
    EXPECT_EQ(v.stringView(), "q:55oy6:ascent");
}

TEST(Errors, CarryTheirTextAndValue) {
    try {
        throw rt::Error("Invalid object");
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid object");
        EXPECT_EQ(e.value().stringView(), "Invalid object");
    }
    auto a = rt::Array::make();
    a->push(Value(int32_t(1)));
    rt::Error raised{Value(a)};
    EXPECT_EQ(raised.text(), "[1]");
    // The error keeps the very array it was given, not a copy; its text is that array's written
    // form.
    EXPECT_EQ(raised.value().heap(), a.get());
}

}  // namespace
