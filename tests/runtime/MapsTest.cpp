// IntMap and StringMap: replacing, absent keys, the index as it grows.
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using rt::Value;

namespace {

TEST(Maps, SetReplacesAndAbsentIsNull) {
    auto m = rt::IntMap::make();
    m->set(-1, Value(int32_t(1)));
    m->set(5, Value(int32_t(2)));
    m->set(-1, Value(int32_t(3)));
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
    for (int32_t k = 1; k <= 400; ++k) keys.push_back(k << 16);  // equal low halves
    for (size_t i = 0; i < keys.size(); ++i) {
        m->set(keys[i], Value(int32_t(i)));
        ASSERT_TRUE(m->exists(keys[i]));
        ASSERT_EQ(m->get(keys[0]).toInt(), 0) << i;  // the first still there after each growth
    }
    m->set(keys[7], Value::string("again"));
    ASSERT_EQ(m->entries.size(), keys.size());
    EXPECT_EQ(m->entries[7].second.toString(), "again");
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 7) continue;
        EXPECT_EQ(m->get(keys[i]).toInt(), int32_t(i)) << keys[i];
    }
    EXPECT_FALSE(m->exists(1));
    EXPECT_TRUE(m->get(-2).isNull());
}

// A string map indexes its keys from kIndexFrom entries on: every key,
// empty and long ones and ones that differ in their last byte, stays found
// through the index's growth, a replaced key keeps its place, and a key
// held only by a map reads back whole.
TEST(Maps, StringMapFindsEveryKeyThroughItsIndexGrowth) {
    auto m = rt::StringMap::make();
    std::vector<std::string> keys = {"", std::string(300, 'k')};
    for (int i = 0; i < 500; ++i) keys.push_back("key" + std::to_string(i));
    for (size_t i = 0; i < keys.size(); ++i) {
        m->set(Value::string(keys[i]), Value(int32_t(i)));
        ASSERT_TRUE(m->exists(keys[i])) << i;
        ASSERT_EQ(m->get(keys[0]).toInt(), 0) << i;
    }
    m->set(Value::string(keys[9]), Value::string("again"));
    ASSERT_EQ(m->entries.size(), keys.size());
    EXPECT_EQ(m->entries[9].second.toString(), "again");
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i != 9) {
            EXPECT_EQ(m->get(keys[i]).toInt(), int32_t(i)) << keys[i];
        }
    }
    EXPECT_FALSE(m->exists("key500"));
    EXPECT_FALSE(m->exists("ke"));
}

}  // namespace
