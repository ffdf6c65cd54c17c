// Value.cpp - the handle: kind names, strings, conversions and comparison.
#include "runtime/Value.h"

#include "runtime/Numbers.h"
#include "runtime/Object.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace rt {

// Implements what a value handle does beyond copying: naming kinds, building strings, typed
// access, and conversion and comparison of scalars. Each operation branches on the kind tag before
// it reads the union, since the tag alone says which member is live. Conversions from text and
// doubles to int funnel through parseNumber and doubleToInt, so they share one rule for bad text
// and out-of-range numbers.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "float";
    case Kind::Class: return "class";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Record: return "record";
    case Kind::IntMap: return "intmap";
    case Kind::StringMap: return "strmap";
    case Kind::List: return "list";
    case Kind::Bytes: return "bytes";
    case Kind::Date: return "date";
    case Kind::Instance: return "instance";
    case Kind::Enum: return "enum";
    case Kind::Function: return "function";
    }
    return "?";
}

namespace {
// The base is built before `owned` exists, so it starts with a null view and is pointed at the
// buffer in the body. A short text may lie inside `owned` itself; the view stays valid because
// heap objects cannot be copied.
struct AdoptedString : String {
    std::string owned;
    explicit AdoptedString(std::string s) : String(nullptr, 0), owned(std::move(s)) {
        data = owned.data();
        length = owned.size();
    }
};
}  // namespace

Ref<String> String::copy(std::string_view s) {
    // Keeps the size sum below from wrapping to a block too small for the text.
    if (s.size() > std::numeric_limits<size_t>::max() - sizeof(String)) throw std::bad_alloc();
    void* block = ::operator new(sizeof(String) + s.size());
    char* bytes = static_cast<char*>(block) + sizeof(String);
    if (!s.empty()) std::memcpy(bytes, s.data(), s.size());
    return Ref<String>(new (block) String(bytes, s.size()));
}

Ref<String> String::adopt(std::string s) { return Ref<String>(new AdoptedString(std::move(s))); }

Value Value::string(std::string_view s) { return Value(String::copy(s)); }
Value Value::stringView(const char* data, size_t length) { return Value(makeRef<String>(data, length)); }

#define RT_AS(Type, K) \
    Type* Value::as##Type() const noexcept { return kind_ == Kind::K ? static_cast<Type*>(u_.p) : nullptr; }
RT_AS(Array, Array)
RT_AS(Record, Record)
RT_AS(IntMap, IntMap)
RT_AS(StringMap, StringMap)
RT_AS(List, List)
RT_AS(Bytes, Bytes)
RT_AS(Date, Date)
RT_AS(Function, Function)
#undef RT_AS
Object* Value::asObject() const noexcept { return kind_ == Kind::Instance ? static_cast<Object*>(u_.p) : nullptr; }
// Written out because the kind is Enum but the type EnumValue, which the macro would turn into
// asEnumValue.
EnumValue* Value::asEnum() const noexcept { return kind_ == Kind::Enum ? static_cast<EnumValue*>(u_.p) : nullptr; }

int32_t doubleToInt(double d) noexcept {
    if (std::isnan(d)) return 0;
    // Both bounds are tested before the cast, which is undefined for a double outside int's range:
    // 3e9 gives 2147483647.
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);  // truncates toward zero, in range
}

namespace {
double parseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = parseDouble(s.data(), s.data() + s.size(), d);
    (void)end;
    // Only the error code decides; where parsing stopped is ignored.
    return ec == std::errc() ? d : 0.0;
}
}  // namespace

int32_t Value::toInt() const noexcept {
    switch (kind_) {
    case Kind::Int: return u_.i;
    case Kind::Double: return doubleToInt(u_.d);
    case Kind::Bool: return u_.b ? 1 : 0;
    case Kind::String: return doubleToInt(parseNumber(stringView()));
    default: return 0;
    }
}

double Value::toDouble() const noexcept {
    switch (kind_) {
    case Kind::Int: return u_.i;
    case Kind::Double: return u_.d;
    case Kind::Bool: return u_.b ? 1.0 : 0.0;
    case Kind::String: return parseNumber(stringView());
    default: return 0.0;
    }
}

bool Value::toBool() const noexcept {
    switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return u_.b;
    case Kind::Int:
    case Kind::Double:
    // Truncation comes first, so 0.5 becomes 0 and is false.
    case Kind::String: return toInt() != 0;
    default: return true;
    }
}

bool Value::operator==(const Value& o) const noexcept {
    // Numbers are compared before the kinds are, so int 1 equals double 1.0. Every int32 is exact
    // as a double; NaN equals nothing, itself included.
    if (isNumber() && o.isNumber()) return toDouble() == o.toDouble();
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return u_.b == o.u_.b;
    case Kind::Class: return u_.cls == o.u_.cls;
    case Kind::String: return stringView() == o.stringView();
    // Two arrays with the same elements are therefore unequal unless they are one object.
    default: return u_.p == o.u_.p;
    }
}

}  // namespace rt
