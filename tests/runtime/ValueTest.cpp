// Values: conversions, identity, containers, text form, releasing.
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using rt::Value;

namespace {

// One row of the conversion table: a value and what its three conversions must give. A NaN in
// `asDouble` stands for "must be NaN", which the loop tests separately.
struct NumberCase {
    Value v;
    int32_t asInt;
    double asDouble;
    bool asBool;
};

TEST(Value, ScalarsStayInline) {
    // Pins the size that each array slot, field and argument of type Value pays for, so a payload
    // that makes Value larger fails here. A string lives on the heap even at one character.
    EXPECT_EQ(sizeof(Value), 16u);
    EXPECT_FALSE(Value(1.5).isHeap());
    EXPECT_TRUE(Value::string("a").isHeap());
}

TEST(Value, NumberConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The integer column truncates toward zero and clamps to the int32 range: 2.9 gives 2, -2.9
    // gives -2, 3e9 gives INT32_MAX, and NaN gives 0. The flag follows that integer, so 0.4 is
    // false although it is not zero. The array is the exception: its integer is 0, yet it counts
    // as true.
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
        // NaN compares unequal even to itself, so an equality check would fail on the row that
        // expects it.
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
    auto bytes = rt::makeRef<rt::Bytes>(std::vector<uint8_t>{0x00, 0xab, 0x10});
    // Strings appear without quotes inside containers, and a double that holds a whole number
    // prints without a fraction: 1.0 gives "1", just as the integer 1 does. Bytes become two
    // lowercase hex digits each, leading zeros kept, so 0x00 0xab 0x10 gives "00ab10".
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
    // The array's second element counts as a reference to the array itself, so letting go of `a`
    // alone would leave the count above zero and the array unfreed. Reclaiming cuts that link.
    rt::reclaim(Value(a));

    Value deep = rt::Array::make();
    // The start value is an empty array and each round wraps it once more, which makes 101 nested
    // arrays. Written in full they would take 202 brackets, so a text under 200 characters shows
    // that the nesting was cut short.
    for (int i = 0; i < 100; ++i) {
        auto outer = rt::Array::make();
        outer->push(deep);
        deep = Value(outer);
    }
    std::string text = deep.toString();
    EXPECT_NE(text.find("..."), std::string::npos);
    EXPECT_LT(text.size(), 200u);

    // 60 levels of an array holding the level below twice: 2^60 leaves.
    Value shared = Value(int32_t(1));
    // Each round adds one array but doubles the leaves. Holding the same value twice is sharing
    // and not a cycle, so cycle detection does not shorten this text; the writer has to bound its
    // total length as well.
    for (int i = 0; i < 60; ++i) {
        auto twice = rt::Array::make();
        twice->push(shared);
        twice->push(shared);
        shared = Value(twice);
    }
    text = shared.toString();
    // The bound comes to 1,048,576 characters plus 512 of slack.
    EXPECT_LE(text.size(), (size_t(1) << 20) + 512);  // the cap, then the closing brackets
    EXPECT_EQ(text.substr(text.size() - 3), "...");
}

// Arrays ---------------------------------------------------------------------

// What an array holds, as readers see it: each element's kind and text.
std::string elements(const rt::Array& a) {
    std::string s;
    // The kind is written out because the text alone cannot tell the integer 1 from the double
    // 1.0. Each element ends in a space, the last one too, so the expected strings below end in
    // one.
    for (const Value& v : a) s += std::string(rt::kindName(v.kind())) + ":" + v.toString() + " ";
    return s;
}

TEST(Array, PacksNumbersOfOneKindAndBoxesOnTheFirstOtherKind) {
    using Form = rt::Array::Form;
    using Build = void (*)(rt::Array&);
    // `build` is a plain function pointer, to which only lambdas without captures convert. That is
    // why the builders below declare their runs inside their own bodies.
    struct Case {
        const char* what;
        Build build;
        Form form;
        const char* elements;
    };
    const Case cases[] = {
        {"nothing", [](rt::Array&) {}, Form::Empty, ""},
        {"ints", [](rt::Array& a) { a.push(Value(1)), a.pushInt(-2); }, Form::Ints, "int:1 int:-2 "},
        {"doubles", [](rt::Array& a) { a.pushDouble(1.0), a.push(Value(-0.5)); }, Form::Doubles, "float:1 float:-0.5 "},
        // An int stays an int next to doubles, and a double that holds an
        // integer stays a double next to ints.
        {"int, then double", [](rt::Array& a) { a.pushInt(1), a.pushDouble(2.0); }, Form::Values, "int:1 float:2 "},
        {"double, then int", [](rt::Array& a) { a.pushDouble(2.5), a.pushInt(3); }, Form::Values, "float:2.5 int:3 "},
        {"ints, then a string", [](rt::Array& a) { a.pushInt(7), a.push(Value::string("x")); }, Form::Values,
         "int:7 string:x "},
        {"ints, then nulls", [](rt::Array& a) { a.pushInt(7), a.pushNulls(2); }, Form::Values,
         "int:7 null:null null:null "},
        {"a null first", [](rt::Array& a) { a.push(Value()), a.pushInt(1); }, Form::Values, "null:null int:1 "},
        {"runs of one kind",
         [](rt::Array& a) {
             const int32_t ints[] = {1, 2};
             a.appendInts(ints);
             // A second run of the same kind goes onto elements that are already packed and must
             // leave them packed.
             a.appendInts(ints);
         },
         Form::Ints, "int:1 int:2 int:1 int:2 "},
        {"a double run after ints",
         [](rt::Array& a) {
             const double doubles[] = {0.25};
             // One integer is enough to settle the array on the Ints form, so the run of doubles
             // after it has to box what is there. The next case does the same the other way round.
             a.pushInt(4);
             a.appendDoubles(doubles);
         },
         Form::Values, "int:4 float:0.25 "},
        {"an int run after doubles",
         [](rt::Array& a) {
             const int32_t ints[] = {9};
             a.pushDouble(0.25);
             a.appendInts(ints);
         },
         Form::Values, "float:0.25 int:9 "},
        {"empty runs", [](rt::Array& a) { a.appendInts({}), a.appendDoubles({}), a.pushNulls(0); }, Form::Empty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = rt::Array::make();
        c.build(*a);
        EXPECT_EQ(a->form(), c.form);
        EXPECT_EQ(elements(*a), c.elements);
        // Shrinking may move the storage but must not change what readers see, whatever the form,
        // the empty one included.
        a->shrinkToFit();
        EXPECT_EQ(elements(*a), c.elements);
        // doubleAt must agree with the generic conversion in every form, so a boxed null or the
        // string "x" reads as 0.0 here too.
        for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ(a->doubleAt(i), a->at(i).toDouble());
        // The index equal to the size is one past the end. Reading there is allowed and gives
        // null, or 0.0 from doubleAt, so callers need no bounds check for it.
        EXPECT_TRUE(a->at(a->size()).isNull());
        EXPECT_EQ(a->doubleAt(a->size()), 0.0);
        // The packed views are empty unless the form matches. An array that holds an integer but
        // was boxed by another kind gives nothing through either view, so a caller must check the
        // form or the size before relying on them.
        EXPECT_EQ(a->ints().size(), c.form == Form::Ints ? a->size() : 0u);
        EXPECT_EQ(a->doubles().size(), c.form == Form::Doubles ? a->size() : 0u);
    }
}

// Growth moves the elements; boxing them keeps every one.
TEST(Array, KeepsEveryElementThroughGrowthAndBoxing) {
    auto a = rt::Array::make();
    // Pushing one by one forces the storage to grow repeatedly. Storing i * 3 ties each value to
    // its index, so a lost or shifted element shows: index 999 must hold 2997.
    for (int32_t i = 0; i < 1000; ++i) a->pushInt(i * 3);
    ASSERT_EQ(a->ints().size(), 1000u);
    EXPECT_EQ(a->ints()[999], 2997);
    // One string boxes the thousand packed integers before it. The loop below then checks the kind
    // as well as the number, since each must still be an integer and not a double of equal value.
    a->push(Value::string("end"));
    ASSERT_EQ(a->size(), 1001u);
    for (int32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(a->at(static_cast<size_t>(i)).kind(), rt::Kind::Int);
        ASSERT_EQ(a->at(static_cast<size_t>(i)).intValue(), i * 3);
    }
    EXPECT_EQ(a->at(1000).stringView(), "end");
    a->shrinkToFit();
    EXPECT_EQ(a->at(999).intValue(), 2997);
}

// A run made with the array sits in the array's own block; every way out of
// it (more numbers, another kind, a shrink, a reclaim) keeps the elements.
TEST(Array, ARunInTheObjectsBlockMovesOutWhole) {
    const double run[] = {0.5, 1.5, 2.5};
    auto grown = rt::Array::ofDoubles(run);
    ASSERT_EQ(grown->doubles().size(), 3u);
    grown->shrinkToFit();  // exact already: stays
    // Three elements came with the array, so the push of i lands at index 3 + i: the last one, 99,
    // is at index 102. Index 2 still has to hold the 2.5 of the original run.
    for (int i = 0; i < 100; ++i) grown->pushDouble(i);
    EXPECT_EQ(grown->doubles()[2], 2.5);
    EXPECT_EQ(grown->doubles()[102], 99.0);

    const int32_t ints[] = {7, 8};
    auto boxed = rt::Array::ofInts(ints);
    boxed->push(Value::string("x"));  // boxes out of the object's block
    EXPECT_EQ(boxed->at(1).intValue(), 8);
    EXPECT_EQ(boxed->at(2).stringView(), "x");

    auto cleared = rt::Array::ofInts(ints);
    cleared->push(Value(cleared));  // a cycle through the boxed elements
    rt::reclaim(Value(cleared));
    // `cleared` still holds a reference, so the array object outlives the reclaim and can be
    // inspected: it is emptied, not destroyed.
    EXPECT_TRUE(cleared->empty());
    EXPECT_TRUE(rt::Array::ofDoubles({})->empty());
}

TEST(Array, ReclaimEmptiesEveryForm) {
    auto packed = rt::Array::make();
    packed->pushDouble(1.5);
    auto boxed = rt::Array::make();
    boxed->push(Value(boxed));  // a cycle
    boxed->push(Value(packed));
    // One reference is the local `packed`, the other the element in `boxed`; the temporary that
    // carried it into the push is gone.
    EXPECT_EQ(packed->refs, 2u);
    // Only `boxed` is passed, but the reclaim follows its elements and empties `packed` too,
    // although a local still refers to it. Whatever can be reached from the value given loses its
    // contents, so nothing in that graph should still be needed.
    rt::reclaim(Value(boxed));
    EXPECT_TRUE(boxed->empty());
    EXPECT_TRUE(packed->empty());
    EXPECT_EQ(packed->form(), rt::Array::Form::Empty);
    EXPECT_EQ(packed->refs, 1u);  // the array no longer holds it
}

TEST(Value, ContainersAreSharedByReference) {
    Value a = rt::Array::make();
    // Copying a Value that holds a container copies the reference, so the push through `b` is seen
    // through `a`.
    Value b = a;
    b.asArray()->push(Value(int32_t(5)));
    EXPECT_EQ(a.asArray()->size(), 1u);
    EXPECT_EQ(a.heap(), b.heap());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Value(rt::Array::make()));  // identity, not content
    // Strings are compared by their text, unlike containers, and an integer equals a double of the
    // same numeric value.
    EXPECT_TRUE(Value::string("x") == Value::string("x"));
    EXPECT_TRUE(Value(int32_t(2)) == Value(2.0));
}

TEST(Record, KeepsFirstSetOrderAndReplacesInPlace) {
    auto r = rt::Record::make();
    r->set("b", Value(int32_t(1)));
    r->set("a", Value(int32_t(2)));
    r->set("b", Value(int32_t(3)));
    // "b" was set twice but takes one field. It stays at position 0, ahead of "a", and holds the
    // later value 3.
    ASSERT_EQ(r->fields.size(), 2u);
    EXPECT_EQ(r->fields[0].first.stringView(), "b");
    EXPECT_EQ(r->get("b").toInt(), 3);
    EXPECT_TRUE(r->get("missing").isNull());
    EXPECT_EQ(r->get("missing").toDouble(), 0.0);
}

// Names of one distinct set differ unless they are one object; a name
// outside the set, or of another set, is still compared by its bytes.
TEST(Record, DistinctSetNamesStillMatchEqualNamesOutsideTheirSet) {
    // Stamps a new string object with a set number. The stamp is a promise to the record: two
    // different objects with the same number have different texts, so stamping equal texts into
    // one set would break lookup.
    auto inSet = [](const char* s, uint64_t set) {
        Value v = Value::string(s);
        v.asString()->distinctSet = set;
        return v;
    };
    const uint64_t set = rt::newDistinctSet();
    const Value a = inSet("a", set), b = inSet("b", set);
    auto r = rt::Record::make();
    // set() returns whether it replaced a field. The plain "a" starts one, and the stamped "a"
    // must then find it by its bytes, because the stored name belongs to no set.
    EXPECT_FALSE(r->set(Value::string("a"), Value(int32_t(1))));
    EXPECT_TRUE(r->set(a, Value(int32_t(2))));
    EXPECT_FALSE(r->set(b, Value(int32_t(3))));
    EXPECT_TRUE(r->set(b, Value(int32_t(4))));
    // This "b" is another object from a new set, so the set numbers say nothing about it and the
    // bytes decide: it replaces the value. "c" shares the set of the stored "b" but is another
    // object, so it becomes a third field.
    EXPECT_TRUE(r->set(inSet("b", rt::newDistinctSet()), Value(int32_t(5))));
    EXPECT_FALSE(r->set(inSet("c", set), Value(int32_t(6))));
    ASSERT_EQ(r->fields.size(), 3u);
    EXPECT_EQ(r->get("a").toInt(), 2);
    EXPECT_EQ(r->get("b").toInt(), 5);
    EXPECT_EQ(r->get("c").toInt(), 6);
}

// "k0", "k1", ... (appended rather than `"k" + ...`, which GCC 12 warns about).
std::string numbered(const char* prefix, size_t i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

// Sizes around the point where a record starts its hash index, and far past it.
class RecordOfSize : public ::testing::TestWithParam<size_t> {
protected:
    static std::string name(size_t i) { return numbered("k", i); }
};

TEST_P(RecordOfSize, KeepsOrderReplacesAndFindsEveryField) {
    const size_t n = GetParam();
    auto r = rt::Record::make();
    for (size_t i = 0; i < n; ++i) {  // both ways of naming a field
        // Odd indices name the field with a string value, even ones with plain text. Both must
        // lead to the same fields, since the lookups below use plain text throughout.
        const bool replaced =
            i % 2 ? r->set(Value::string(name(i)), Value(int32_t(i))) : r->set(name(i), Value(int32_t(i)));
        ASSERT_FALSE(replaced) << i;
    }
    // Every third field gets -i - 1, which differs from the first value i even at 0, where it is
    // -1.
    for (size_t i = 0; i < n; i += 3) EXPECT_TRUE(r->set(name(i), Value(int32_t(-int32_t(i)) - 1))) << i;
    EXPECT_TRUE(r->set(Value::string(name(n - 1)), Value(int32_t(7))));

    ASSERT_EQ(r->fields.size(), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(r->fields[i].first.stringView(), name(i));
        // The last field was set to 7 after the other changes, so it is tested first. With n = 3
        // the values are -1, 1 and 7: index 0 was rewritten, index 1 kept its first value and
        // index 2 got the 7.
        const int32_t expected = i == n - 1 ? 7 : i % 3 ? int32_t(i) : -int32_t(i) - 1;
        ASSERT_TRUE(r->has(name(i))) << i;
        EXPECT_EQ(r->get(name(i)).toInt(), expected) << i;
    }
    // Near misses of stored names: the next number, the empty name, the bare prefix, "k00", which
    // extends a stored name, and "K0", which differs only in case.
    for (const std::string& absent : {name(n), std::string(), std::string("k"), name(0) + "0", std::string("K0")})
        EXPECT_EQ(r->find(absent), nullptr) << absent;
}

TEST_P(RecordOfSize, EmptiedByDropRefsAndUsableAgain) {
    const size_t n = GetParam();
    auto r = rt::Record::make();
    for (size_t i = 0; i < n; ++i) r->set(name(i), Value(int32_t(i)));
    std::vector<Value> out;
    r->dropRefs(out);
    EXPECT_TRUE(r->fields.empty());
    // Clearing the fields is not enough for a record that has an index: an entry left behind would
    // still lead to a position that no longer exists.
    EXPECT_EQ(r->find(name(0)), nullptr);
    EXPECT_FALSE(r->set(name(1), Value(int32_t(5))));
    EXPECT_EQ(r->get(name(1)).toInt(), 5);
    // "k1" now sits at position 0, where "k0" used to be, and must not answer for it.
    EXPECT_EQ(r->find(name(0)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordOfSize,
                         ::testing::Values(1, 3, rt::Record::kIndexFrom - 1, rt::Record::kIndexFrom,
                                           rt::Record::kIndexFrom + 1, 2 * rt::Record::kIndexFrom + 1, 5000));

TEST(Record, SharedKeyObjectsNameTheSameField) {
    const Value key = Value::string("shared");
    auto a = rt::Record::make(), b = rt::Record::make();
    // Fills `b` far enough to have a hash index while `a` stays small, so the loop runs the same
    // checks on both ways of looking up a name.
    for (size_t i = 0; i < 2 * rt::Record::kIndexFrom; ++i) b->set(numbered("f", i), Value());
    for (rt::Record* r : {a.get(), b.get()}) {
        EXPECT_FALSE(r->set(key, Value(int32_t(1))));
        EXPECT_TRUE(r->set(key, Value(int32_t(2))));
        EXPECT_TRUE(r->set("shared", Value(int32_t(3))));
        // The new field was appended, so it is the last one. Setting it again by plain text
        // changed the value but left the original key object in place as the name.
        EXPECT_EQ(r->fields.back().first.heap(), key.heap());  // the key object is kept as the name
        EXPECT_EQ(r->get("shared").toInt(), 3);
    }
}

TEST(Maps, SetReplacesAndAbsentIsNull) {
    auto m = rt::IntMap::make();
    m->set(-1, Value(int32_t(1)));
    m->set(5, Value(int32_t(2)));
    m->set(-1, Value(int32_t(3)));
    // Three sets with two different keys leave two entries; the second set of -1 replaced the
    // first.
    EXPECT_EQ(m->entries.size(), 2u);
    EXPECT_EQ(m->get(-1).toInt(), 3);
    EXPECT_TRUE(m->get(4).isNull());
    // Reached by name, as callers of a decoded font table do.
    Value table(m);
    Value args[] = {Value(int32_t(5))};
    EXPECT_EQ(rt::callMethod(table, "get", args).toInt(), 2);

    auto s = rt::StringMap::make();
    s->set(Value::string("k"), Value(int32_t(1)));
    s->set(Value::string("k"), Value(int32_t(2)));
    EXPECT_EQ(s->entries.size(), 1u);
    EXPECT_EQ(s->get("k").toInt(), 2);
    EXPECT_FALSE(s->exists("j"));
}

// Past a few entries the map keeps an index: keys of every kind (negative,
// the extremes, runs, colliding low bits) stay found through its growth,
// and a replaced key keeps its place.
TEST(Maps, IntMapFindsEveryKeyThroughItsIndexGrowth) {
    auto m = rt::IntMap::make();
    std::vector<int32_t> keys = {INT32_MIN, INT32_MAX, 0, -1};
    for (int32_t k = 32; k < 127; ++k) keys.push_back(k);
    // These keys have their low 16 bits all zero, so a hash that used only those bits would put
    // them in one place. The largest, 400 << 16, is 26,214,400 and still fits an int32.
    for (int32_t k = 1; k <= 400; ++k) keys.push_back(k << 16);  // equal low halves
    for (size_t i = 0; i < keys.size(); ++i) {
        m->set(keys[i], Value(int32_t(i)));
        ASSERT_TRUE(m->exists(keys[i]));
        ASSERT_EQ(m->get(keys[0]).toInt(), 0) << i;  // the first still there after each growth
    }
    // Index 7 is the key 35, after the four special keys and 32, 33 and 34. Its entry must stay at
    // position 7 while the value changes to a string, which is why the loop below skips it.
    m->set(keys[7], Value::string("again"));
    ASSERT_EQ(m->entries.size(), keys.size());
    EXPECT_EQ(m->entries[7].second.toString(), "again");
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 7) continue;
        EXPECT_EQ(m->get(keys[i]).toInt(), int32_t(i)) << keys[i];
    }
    // Absent neighbours of stored keys: 1 << 16 is present but 1 is not, and -1 is present but -2
    // is not.
    EXPECT_FALSE(m->exists(1));
    EXPECT_TRUE(m->get(-2).isNull());
}

TEST(Strings, ViewDoesNotCopy) {
    // The value keeps only a pointer to these bytes, so they must outlive it; static storage
    // ensures that. The length passed leaves out the terminating zero: 15 - 1 = 14.
    static const char kStored[] = "q:55oy6:ascent";
    Value v = Value::stringView(kStored, sizeof kStored - 1);
    EXPECT_EQ(v.asString()->data, kStored);
    EXPECT_EQ(v.stringView(), "q:55oy6:ascent");
}

// Counts live instances so that tests can see what was freed.
struct Tracked : rt::HeapObj {
    // Shared by all instances, so a test that reads it sets it to zero first.
    static inline int alive = 0;
    std::vector<Value> held;
    Tracked() : HeapObj(rt::Kind::Array) { ++alive; }
    ~Tracked() override { --alive; }
    void forEachRef(const std::function<void(const Value&)>& f) const override {
        for (auto& v : held) f(v);
    }
    // The links are moved out, so their targets stay referenced by `out` and are not released in
    // the middle of the loop. Clearing then removes the emptied slots.
    void dropRefs(std::vector<Value>& out) override {
        for (auto& v : held) out.push_back(std::move(v));
        held.clear();
    }
};

TEST(Memory, ReleasesAMillionDeepChainWithoutRecursion) {
    Value chain = rt::Array::make();
    for (int i = 0; i < 1000000; ++i) {
        auto outer = rt::Array::make();
        // Moving leaves the new array as the only owner of the chain so far. Letting go of the
        // outermost one therefore frees each level in turn, a million in a row.
        outer->push(std::move(chain));
        chain = Value(outer);
    }
    chain = Value();  // would overflow the stack if freed recursively
    SUCCEED();
}

TEST(Memory, ReclaimFreesCycles) {
    Tracked::alive = 0;
    {
        auto a = rt::makeRef<Tracked>();
        auto b = rt::makeRef<Tracked>();
        // The links run from a to b, from b to a and from b to itself, so counts alone would keep
        // both objects alive once the locals are gone.
        a->held.push_back(Value(b));
        b->held.push_back(Value(a));
        b->held.push_back(Value(b));
        EXPECT_EQ(Tracked::alive, 2);
        Value root(a);
        EXPECT_EQ(a->held.size(), 1u);  // intact until reclaimed
        // The reclaim reaches b through a and cuts all three links. The locals and `root` still
        // hold the objects, so they are freed only when this block ends, and the count is read
        // after it.
        rt::reclaim(root);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Reclaiming collects what dropRefs hands out; only heap values can link a
// graph, so scalars stay out of that list (a run of a million nulls would
// otherwise pass through it one by one).
TEST(Memory, DropRefsHandsOutOnlyHeapValues) {
    const Value heapA = Value::string("a"), heapB = Value(rt::Array::make());
    // Seven values, of which only the string and the array live on the heap. Each container below
    // gets the same seven, so one set of expectations fits them all.
    const std::vector<Value> mixed{Value(), heapA, Value(int32_t(1)), Value(2.5), Value(true), heapB, Value()};
    auto array = rt::Array::make();
    auto list = rt::List::make();
    auto record = rt::Record::make();
    auto intMap = rt::IntMap::make();
    auto stringMap = rt::StringMap::make();
    // The function is not called here, so it needs no body; what counts is the list of values
    // bound to it.
    auto function = rt::Function::make(nullptr, mixed);
    auto enumValue = rt::makeRef<rt::EnumValue>(nullptr, "E", 0, mixed);
    for (size_t i = 0; i < mixed.size(); ++i) {
        array->push(mixed[i]);
        list->add(mixed[i]);
        record->set(numbered("f", i), mixed[i]);
        intMap->set(int32_t(i), mixed[i]);
        stringMap->set(Value::string(numbered("f", i)), mixed[i]);
    }
    struct Case {
        const char* kind;
        // A plain pointer: the locals above own the containers and outlive the cases.
        rt::HeapObj* object;
        std::function<size_t()> sizeAfter;
    };
    for (const Case& c : std::vector<Case>{
             {"array", array.get(), [&] { return array->size(); }},
             {"list", list.get(), [&] { return list->items.size(); }},
             {"record", record.get(), [&] { return record->fields.size(); }},
             {"intmap", intMap.get(), [&] { return intMap->entries.size(); }},
             {"strmap", stringMap.get(), [&] { return stringMap->entries.size(); }},
             {"function", function.get(), [&] { return function->bound.size(); }},
             {"enum", enumValue.get(), [&] { return enumValue->args.size(); }},
         }) {
        // A fresh list for each case, so the count below covers one container alone.
        std::vector<Value> out;
        c.object->dropRefs(out);
        // A string holds no links: it is let go at once, not handed out.
        ASSERT_EQ(out.size(), 1u) << c.kind;
        EXPECT_EQ(out[0].heap(), heapB.heap()) << c.kind;
        EXPECT_EQ(c.sizeAfter(), 0u) << c.kind;
    }
    EXPECT_EQ(heapA.heap()->refs, 2u);  // `heapA` and `mixed`: every container let it go
}

// While a graph's links are cut, links between its members are dropped at
// once instead of being collected: cutting a long array of records holds no
// second list of them.
TEST(Memory, CuttingAGraphHandsOutOnlyWhatLiesOutsideIt) {
    auto inner = rt::Array::make();
    auto outside = rt::Array::make();
    auto outer = rt::Array::make();
    outer->push(Value(inner));
    outer->push(Value(outside));
    outer->push(Value(outer));  // a cycle
    inner->push(Value(outer));
    // The members are named explicitly, and `outside` is left out although `outer` links to it.
    // The array of pointers owns nothing; the locals keep the objects alive through the cut.
    rt::HeapObj* const graph[] = {outer.get(), inner.get()};
    rt::cutLinks(graph);
    EXPECT_TRUE(outer->empty());
    EXPECT_TRUE(inner->empty());
    // `outer` started with three references: the local, its own element and the element in
    // `inner`. With the links cut only the local is left. `inner` and `outside` go from two to
    // one.
    EXPECT_EQ(outer->refs, 1u);
    EXPECT_EQ(inner->refs, 1u);
    EXPECT_EQ(outside->refs, 1u);
    // The mark must not outlast the call, or later work on the same object would start from a
    // stale one.
    EXPECT_FALSE(outer->marked);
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
    // The braces matter: with parentheses this would declare a function taking a Value named `a`.
    rt::Error raised{Value(a)};
    EXPECT_EQ(raised.text(), "[1]");
    // The error carries the array itself and not a copy, so whoever catches it gets the same
    // object that was raised.
    EXPECT_EQ(raised.value().heap(), a.get());
}

}  // namespace
