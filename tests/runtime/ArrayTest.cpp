// Arrays: packed runs of numbers, boxing, growth, reclaiming.
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using rt::Value;

namespace {

// What an array holds, as readers see it: each element's kind and text.
std::string elements(const rt::Array& a) {
    std::string s;
    for (const Value& v : a) s += std::string(rt::kindName(v.kind())) + ":" + v.toString() + " ";
    return s;
}

TEST(Array, PacksNumbersOfOneKindAndBoxesOnTheFirstOtherKind) {
    using Form = rt::Array::Form;
    using Build = void (*)(rt::Array&);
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
             a.appendInts(ints);
         },
         Form::Ints, "int:1 int:2 int:1 int:2 "},
        {"a double run after ints",
         [](rt::Array& a) {
             const double doubles[] = {0.25};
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
        // One heap value is held without a block; whatever comes next boxes it.
        {"one string", [](rt::Array& a) { a.push(Value::string("s")); }, Form::Values, "string:s "},
        {"one string, then an int", [](rt::Array& a) { a.push(Value::string("s")), a.pushInt(2); }, Form::Values,
         "string:s int:2 "},
        {"one string, then nulls", [](rt::Array& a) { a.push(Value::string("s")), a.pushNulls(1); }, Form::Values,
         "string:s null:null "},
        {"one string, then ints",
         [](rt::Array& a) {
             const int32_t ints[] = {3, 4};
             a.push(Value::string("s"));
             a.appendInts(ints);
         },
         Form::Values, "string:s int:3 int:4 "},
        {"two strings", [](rt::Array& a) { a.push(Value::string("s")), a.push(Value::string("t")); }, Form::Values,
         "string:s string:t "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = rt::Array::make();
        c.build(*a);
        EXPECT_EQ(a->form(), c.form);
        EXPECT_EQ(elements(*a), c.elements);
        a->shrinkToFit();
        EXPECT_EQ(elements(*a), c.elements);
        for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ(a->doubleAt(i), a->at(i).toDouble());
        EXPECT_TRUE(a->at(a->size()).isNull());
        EXPECT_EQ(a->doubleAt(a->size()), 0.0);
        EXPECT_EQ(a->ints().size(), c.form == Form::Ints ? a->size() : 0u);
        EXPECT_EQ(a->doubles().size(), c.form == Form::Doubles ? a->size() : 0u);
    }
}

// Growth moves the elements; boxing them keeps every one.
TEST(Array, KeepsEveryElementThroughGrowthAndBoxing) {
    auto a = rt::Array::make();
    for (int32_t i = 0; i < 1000; ++i) a->pushInt(i * 3);
    ASSERT_EQ(a->ints().size(), 1000u);
    EXPECT_EQ(a->ints()[999], 2997);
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
    EXPECT_TRUE(cleared->empty());
    EXPECT_TRUE(rt::Array::ofDoubles({})->empty());
}

TEST(Array, ReclaimEmptiesEveryForm) {
    auto packed = rt::Array::make();
    packed->pushDouble(1.5);
    auto boxed = rt::Array::make();
    boxed->push(Value(boxed));  // a cycle
    boxed->push(Value(packed));
    EXPECT_EQ(packed->refs, 2u);
    rt::reclaim(Value(boxed));
    EXPECT_TRUE(boxed->empty());
    EXPECT_TRUE(packed->empty());
    EXPECT_EQ(packed->form(), rt::Array::Form::Empty);
    EXPECT_EQ(packed->refs, 1u);  // the array no longer holds it
}

}  // namespace
