// Records: field order, replacing in place, distinct sets and shared keys,
// the hash index from its first size on.
#include "runtime/Value.h"
#include "tests/support/Numbered.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using rt::Value;

namespace {

// Checks rt::Record, which keeps name and value pairs in `fields` in the order the names were
// first set. A set returns true when it replaced a value and false when it added a field, and the
// tests lean on that result to see whether a name was matched. Names can be given as text or as
// string values. The sized tests repeat the same steps below, at and above kIndexFrom, so that
// lookups must agree with and without the hash index.
TEST(Record, KeepsFirstSetOrderAndReplacesInPlace) {
    auto r = rt::Record::make();
    r->set("b", Value(int32_t(1)));
    r->set("a", Value(int32_t(2)));
    r->set("b", Value(int32_t(3)));
    ASSERT_EQ(r->fields.size(), 2u);
    EXPECT_EQ(r->fields[0].first.stringView(), "b");
    EXPECT_EQ(r->get("b").toInt(), 3);
    EXPECT_TRUE(r->get("missing").isNull());
    // A missing field reads as null, and null converts to 0.0.
    EXPECT_EQ(r->get("missing").toDouble(), 0.0);
}

// Names of one distinct set differ unless they are one object; a name
// outside the set, or of another set, is still compared by its bytes.
TEST(Record, DistinctSetNamesStillMatchEqualNamesOutsideTheirSet) {
    // Makes a new string object on each call, so it must not be called twice with the same text
    // and set: names of one set count as different unless they are the same object.
    auto inSet = [](const char* s, uint64_t set) {
        Value v = Value::string(s);
        v.asString()->distinctSet = set;
        return v;
    };
    const uint64_t set = rt::newDistinctSet();
    const Value a = inSet("a", set), b = inSet("b", set);
    auto r = rt::Record::make();
    EXPECT_FALSE(r->set(Value::string("a"), Value(int32_t(1))));
    // The stored "a" belongs to no set, so it is matched by its bytes and replaced.
    EXPECT_TRUE(r->set(a, Value(int32_t(2))));
    EXPECT_FALSE(r->set(b, Value(int32_t(3))));
    EXPECT_TRUE(r->set(b, Value(int32_t(4))));
    // A "b" from a fresh set is another object in another set, so its bytes decide and the 4
    // becomes 5.
    EXPECT_TRUE(r->set(inSet("b", rt::newDistinctSet()), Value(int32_t(5))));
    EXPECT_FALSE(r->set(inSet("c", set), Value(int32_t(6))));
    ASSERT_EQ(r->fields.size(), 3u);
    EXPECT_EQ(r->get("a").toInt(), 2);
    EXPECT_EQ(r->get("b").toInt(), 5);
    EXPECT_EQ(r->get("c").toInt(), 6);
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
        const bool replaced =
            i % 2 ? r->set(Value::string(name(i)), Value(int32_t(i))) : r->set(name(i), Value(int32_t(i)));
        ASSERT_FALSE(replaced) << i;
    }
    // The extra -1 makes the new value differ at index 0 too, where negating alone would leave 0;
    // index 3 becomes -4.
    for (size_t i = 0; i < n; i += 3) EXPECT_TRUE(r->set(name(i), Value(int32_t(-int32_t(i)) - 1))) << i;
    EXPECT_TRUE(r->set(Value::string(name(n - 1)), Value(int32_t(7))));

    ASSERT_EQ(r->fields.size(), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(r->fields[i].first.stringView(), name(i));
        // The 7 was written last, so it wins even where n - 1 is a multiple of 3. With n = 1 the
        // sole field goes 0, -1, 7.
        const int32_t expected = i == n - 1 ? 7 : i % 3 ? int32_t(i) : -int32_t(i) - 1;
        ASSERT_TRUE(r->has(name(i))) << i;
        EXPECT_EQ(r->get(name(i)).toInt(), expected) << i;
    }
    // Near misses: the next unused name, the empty name, a bare prefix, a present name with one
    // more byte, and another letter case.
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
    EXPECT_EQ(r->find(name(0)), nullptr);
    EXPECT_FALSE(r->set(name(1), Value(int32_t(5))));
    EXPECT_EQ(r->get(name(1)).toInt(), 5);
    // The new field now sits in slot 0, where name(0) used to be. An index entry surviving
    // dropRefs would show up here as a false hit.
    EXPECT_EQ(r->find(name(0)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordOfSize,
                         ::testing::Values(1, 3, rt::Record::kIndexFrom - 1, rt::Record::kIndexFrom,
                                           rt::Record::kIndexFrom + 1, 2 * rt::Record::kIndexFrom + 1, 5000));

TEST(Record, SharedKeyObjectsNameTheSameField) {
    const Value key = Value::string("shared");
    auto a = rt::Record::make(), b = rt::Record::make();
    // Fills b past the index threshold while a stays empty, so the loop below takes both ways of
    // finding a key.
    for (size_t i = 0; i < 2 * rt::Record::kIndexFrom; ++i) b->set(numbered("f", i), Value());
    for (rt::Record* r : {a.get(), b.get()}) {
        EXPECT_FALSE(r->set(key, Value(int32_t(1))));
        EXPECT_TRUE(r->set(key, Value(int32_t(2))));
        EXPECT_TRUE(r->set("shared", Value(int32_t(3))));
        EXPECT_EQ(r->fields.back().first.heap(), key.heap());  // the key object is kept as the name
        EXPECT_EQ(r->get("shared").toInt(), 3);
    }
}

}  // namespace
