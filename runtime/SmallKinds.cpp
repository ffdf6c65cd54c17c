// SmallKinds.cpp - the heap kinds with little code of their own: List,
// Date, EnumValue and Function.
#include "runtime/Reclaim.h"
#include "runtime/Value.h"

#include <cstdio>

namespace rt {

using namespace detail;

// One word after the header, as an array (Array.cpp).
static_assert(sizeof(List) == sizeof(HeapObj) + sizeof(void*));

void List::forEachRef(const std::function<void(const Value&)>& f) const { visitAll({items.begin(), items.size()}, f); }
void List::dropRefs(std::vector<Value>& out) { moveAll(items, out); }

std::string Date::format() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

void EnumValue::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(args, f); }
void EnumValue::dropRefs(std::vector<Value>& out) { moveAll(args, out); }

Value Function::call(std::span<const Value> args) const { return fn ? fn(args) : Value(); }
void Function::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(bound, f); }
void Function::dropRefs(std::vector<Value>& out) {
    moveAll(bound, out);
    fn = nullptr;  // a lambda may capture Values too
}

}  // namespace rt
