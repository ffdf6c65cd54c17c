// Releasing without recursion, cycles freed by rt::reclaim, and what
// dropRefs and cutLinks hand out.
#include "runtime/Value.h"
#include "tests/support/Numbered.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using rt::Value;

namespace {

// Counts live instances so that tests can see what was freed.
struct Tracked : rt::HeapObj {
    static inline int alive = 0;
    std::vector<Value> held;
    Tracked() : HeapObj(rt::Kind::Array) { ++alive; }
    ~Tracked() override { --alive; }
    void forEachRef(const std::function<void(const Value&)>& f) const override {
        for (auto& v : held) f(v);
    }
    void dropRefs(std::vector<Value>& out) override {
        for (auto& v : held) out.push_back(std::move(v));
        held.clear();
    }
};

TEST(Memory, ReleasesAMillionDeepChainWithoutRecursion) {
    Value chain = rt::Array::make();
    for (int i = 0; i < 1000000; ++i) {
        auto outer = rt::Array::make();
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
        a->held.push_back(Value(b));
        b->held.push_back(Value(a));
        b->held.push_back(Value(b));
        EXPECT_EQ(Tracked::alive, 2);
        Value root(a);
        EXPECT_EQ(a->held.size(), 1u);  // intact until reclaimed
        rt::reclaim(root);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Reclaiming collects what dropRefs hands out; only heap values can link a
// graph, so scalars stay out of that list (a run of a million nulls would
// otherwise pass through it one by one).
TEST(Memory, DropRefsHandsOutOnlyHeapValues) {
    const Value heapA = Value::string("a"), heapB = Value(rt::Array::make());
    const std::vector<Value> mixed{Value(), heapA, Value(int32_t(1)), Value(2.5), Value(true), heapB, Value()};
    auto array = rt::Array::make();
    auto list = rt::List::make();
    auto record = rt::Record::make();
    auto intMap = rt::IntMap::make();
    auto stringMap = rt::StringMap::make();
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
    rt::HeapObj* const graph[] = {outer.get(), inner.get()};
    rt::cutLinks(graph);
    EXPECT_TRUE(outer->empty());
    EXPECT_TRUE(inner->empty());
    EXPECT_EQ(outer->refs, 1u);
    EXPECT_EQ(inner->refs, 1u);
    EXPECT_EQ(outside->refs, 1u);
    EXPECT_FALSE(outer->marked);
}

}  // namespace
