// Members.h - a class's by-name members, declared once in a table.
//
// Each row names one field (how to read it, how to write it or that it is
// read-only) or one bound method. withMembers turns the table into the
// ClassInfo parts that by-name access uses: the field-name list, the read,
// the write and the bound callables.
//
//     constexpr rt::Member<Point> kPointMembers[] = {
//         rt::field<&Point::x>("x"),                          // converted by the member's type
//         rt::field<&Point::tag, toTag>("tag"),               // converted by toTag
//         rt::field<&Point::length, &Point::setLength>("length"),  // a getter and a setter
//         rt::field<&Point::id, rt::readOnly>("id"),
//         rt::method<Point>("norm", [](Point& p, rt::Args) { return rt::Value(p.norm()); }),
//     };
//     static rt::ClassInfo c = rt::withMembers({.name = "pkg.Point", .base = &Base::info()}, kPointMembers);
//
// Field rows: `field<READ, WRITE>(name)`, where READ is a data member, a
// const getter or a function `Value(const T&)`, and WRITE is one of
//   (nothing)      the data member, converted from the value by its type
//   rt::readOnly   no write: writing the name raises "Invalid field NAME: read-only"
//   a conversion   `M(const Value&)`, whose result goes into the data member
//   a setter       a member function taking one argument, converted by its type
//   a writer       a function `void(T&, const Value&)`.
// Conversions by type: double toDouble, integers toInt, bool toBool, Value as is.
// Reads by type: numbers, flags and strings as such, objects and handles as
// references. Writing a method's name raises "Invalid field NAME: a method".
//
// Lookup is a linear scan of the table with string_view compares: the tables
// are small, and no row allocates or holds a std::function.
#pragma once

#include "runtime/Object.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rt {

using Args = std::span<const Value>;

template <class T>
struct Member {
    std::string_view name;
    Value (*read)(const T&) = nullptr;  // a field's value
    void (*write)(T&, const Value&) = nullptr;  // unset: read-only (or a method)
    Value (*call)(T&, Args) = nullptr;  // a method's body

    bool isMethod() const { return call != nullptr; }
};

struct ReadOnly {};
inline constexpr ReadOnly readOnly{};

namespace members {

// The class a READ belongs to, and for data members their type.
template <class P>
struct Owner;
template <class M, class C>
struct Owner<M C::*> {
    using type = C;
    using value = M;
};
template <class C>
struct Owner<Value (*)(const C&)> {
    using type = C;
};

template <class S>
struct SetterParam;
template <class C, class P>
struct SetterParam<void (C::*)(P)> {
    using type = std::decay_t<P>;
};

struct ByType {};

inline Value toValue(const Value& v) { return v; }
inline Value toValue(bool b) { return Value(b); }
inline Value toValue(int32_t i) { return Value(i); }
inline Value toValue(uint32_t u) { return Value(static_cast<int32_t>(u)); }
inline Value toValue(double d) { return Value(d); }
inline Value toValue(const std::string& s) { return Value::string(s); }
inline Value toValue(HeapObj* p) { return Value(p); }
inline Value toValue(HeapObj& o) { return Value(&o); }
template <class U>
Value toValue(const Ref<U>& r) {
    return Value(r);
}

template <class V>
V fromValue(const Value& v) {
    if constexpr (std::is_same_v<V, Value>)
        return v;
    else if constexpr (std::is_same_v<V, bool>)
        return v.toBool();
    else if constexpr (std::is_integral_v<V>)
        return static_cast<V>(v.toInt());
    else {
        static_assert(std::is_floating_point_v<V>, "no by-name conversion for this type");
        return static_cast<V>(v.toDouble());
    }
}

template <class T, auto Read>
Value read(const T& self) {
    if constexpr (std::is_member_object_pointer_v<decltype(Read)>)
        return toValue(self.*Read);
    else if constexpr (std::is_member_function_pointer_v<decltype(Read)>)
        return toValue((self.*Read)());
    else
        return Read(self);
}

template <class T, auto Read, auto Write>
void write(T& self, const Value& v) {
    using W = std::remove_cvref_t<decltype(Write)>;
    if constexpr (std::is_same_v<W, ByType>)
        self.*Read = fromValue<typename Owner<decltype(Read)>::value>(v);
    else if constexpr (std::is_member_function_pointer_v<W>)
        (self.*Write)(fromValue<typename SetterParam<W>::type>(v));
    else if constexpr (std::is_invocable_v<W, T&, const Value&>)
        Write(self, v);
    else
        self.*Read = Write(v);
}

[[noreturn]] void notWritable(std::string_view name, bool isMethod);

}  // namespace members

template <auto Read, auto Write = members::ByType{}>
constexpr auto field(std::string_view name) {
    using T = typename members::Owner<decltype(Read)>::type;
    Member<T> m{name, &members::read<T, Read>};
    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(Write)>, ReadOnly>)
        m.write = &members::write<T, Read, Write>;
    return m;
}

template <class T>
constexpr Member<T> method(std::string_view name, Value (*call)(T&, Args)) {
    return Member<T>{name, nullptr, nullptr, call};
}

template <class T>
const Member<T>* findMember(std::span<const Member<T>> members, std::string_view name) {
    for (const Member<T>& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

// The instance itself as the described object.
template <class T, class Holder>
T& itself(Holder& h) {
    return static_cast<T&>(h);
}

// The by-name value of `name` on `holder`: a field's value, or a method bound
// to `holder` that finds its object through `self` at each call. False when
// the table has no such name.
template <class T, class Holder>
bool readMember(std::span<const Member<T>> members, Holder& holder, T& (*self)(Holder&), std::string_view name,
                Value& out) {
    const Member<T>* m = findMember(members, name);
    if (!m) return false;
    if (m->isMethod())
        out = boundMethod(holder, [call = m->call, self](Holder& h, Args a) { return call(self(h), a); });
    else
        out = m->read(self(holder));
    return true;
}

// The class parts that `members` decides: the field names (in table order),
// reads, writes and bound methods. `self` finds the described object in an
// instance of the class (a stand-in may forward to another object).
template <class T, size_t N>
ClassInfo withMembers(ClassInfo info, const Member<T> (&table)[N], T& (*self)(Object&) = &itself<T, Object>) {
    const std::span<const Member<T>> members(table);
    for (const Member<T>& m : members)
        if (!m.isMethod()) info.fields.emplace_back(m.name);
    info.getField = [members, self](Object& o, std::string_view name, Value& out) {
        return readMember(members, o, self, name, out);
    };
    info.setField = [members, self](Object& o, std::string_view name, const Value& v) {
        const Member<T>* m = findMember(members, name);
        if (!m) return false;
        if (!m->write) members::notWritable(name, m->isMethod());
        m->write(self(o), v);
        return true;
    };
    return info;
}

}  // namespace rt
