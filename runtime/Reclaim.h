// Reclaim.h - what the heap kinds' forEachRef and dropRefs share with
// rt::reclaim (Reclaim.cpp): visiting the values a container holds, and
// moving them out of it so that a graph's links can be cut without
// recursion. Private to the runtime's sources.
//
//     void EnumValue::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(args, f); }
//     void EnumValue::dropRefs(std::vector<Value>& out) { moveAll(args, out); }
#pragma once

#include "runtime/Value.h"

#include <functional>
#include <span>
#include <vector>

namespace rt::detail {

void visitAll(std::span<const Value> items, const std::function<void(const Value&)>& f);
// Strings, bytes and dates hold no values, so no cycle runs through them.
bool holdsValues(Kind k);
// Only values that hold a heap object can link a graph; scalars (a long run
// of nulls, say) are simply dropped with their container's storage. A
// member of the graph being cut (marked, and kept alive by cutLinks) and a
// value that holds none are let go at once: releasing them frees nothing
// that still has links to cut. Anything else waits in `out`.
void moveHeld(Value& v, std::vector<Value>& out);
template <class Items>
void moveAll(Items& items, std::vector<Value>& out) {
    for (Value& v : items) moveHeld(v, out);
    items.clear();
}
template <class Pairs>
void visitPairs(const Pairs& items, const std::function<void(const Value&)>& f) {
    for (const auto& kv : items) f(kv.second);
}
template <class Pairs>
void movePairs(Pairs& items, std::vector<Value>& out) {
    for (auto& kv : items) moveHeld(kv.second, out);
    items.clear();
}

}  // namespace rt::detail
