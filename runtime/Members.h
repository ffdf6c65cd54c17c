// Members.h - a class's by-name surface, declared once in tables.
//
// Each instance row names one field (how to read it, how to write it or that
// it is read-only) or one bound method; each static row one class-wide value
// or function. withMembers turns the tables into the ClassInfo parts that
// by-name access uses: the field-name list, the read, the write, the bound
// callables and the statics.
//
//     constexpr rt::Member<Point> kPointMembers[] = {
//         rt::field<&Point::x>("x"),                          // converted by the member's type
//         rt::field<&Point::tag, toTag>("tag"),               // converted by toTag
//         rt::field<&Point::length, &Point::setLength>("length"),  // a getter and a setter
//         rt::field<&Point::id, rt::readOnly>("id"),
//         rt::method<&Point::moveBy>("moveBy"),               // arguments converted by parameter type
//         rt::method<Point>("norm", [](Point& p, rt::Args) { return rt::Value(p.norm()); }),
//     };
//     constexpr rt::Static kPointStatics[] = {
//         rt::constant("ORIGIN", 0),
//         rt::function<&Point::parse>("parse"),
//     };
//     static rt::ClassInfo c = rt::withMembers({.name = "pkg.Point", .base = &Base::info()},
//                                              kPointMembers, kPointStatics);
//
// Field rows: `field<READ, WRITE>(name)`, where READ is a data member, a
// const getter or a function `Value(const T&)`, and WRITE is one of
//   (nothing)      the data member, converted from the value by its type
//   rt::readOnly   no write: writing the name raises "Invalid field NAME: read-only"
//   a conversion   `M(const Value&)`, whose result goes into the data member
//   a setter       a member function taking one argument, converted by its type
//   a writer       a function `void(T&, const Value&)`.
// Method rows: `method<FN>(name)` binds a member function of T, or a function
// taking T& first; argument i is converted by the type of parameter i (a
// missing one reads null), the result by its type, and void gives null.
// `method<T>(name, body)` takes a body `Value(T&, Args)` for the rest.
// Static rows: `constant(name, v)` for an integer or a text,
// `function<FN>(name)` (a free function, bound as methods are) or
// `function(name, body)` with a body `Value(Args)`, and `variable(name, read)`
// for a class-wide value that changes during the run (`Value read()`).
// Conversions by type: double toDouble, integers toInt, bool toBool, Value as
// is, strings and string views toString, a Function (pointer or Ref) as
// itself or null, std::function<void()> a call of the Function when there is
// one. Reads by type: numbers, flags and strings as such, objects and handles
// as references. Writing a method's name raises "Invalid field NAME: a method".
//
// Lookup is a linear scan of the rows with string_view compares: the tables
// are small, and no row allocates or holds a std::function.
#pragma once

#include "runtime/Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
inline Value toValue(const ClassInfo* c) { return Value(c); }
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

// An argument as parameter type P wants it; string views get a string that
// lives as long as the call's full expression.
template <class P>
auto argument(const Value& v) {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return v.toString();
    else if constexpr (std::is_same_v<D, Ref<Function>>)
        return Ref<Function>(v.asFunction());
    else if constexpr (std::is_same_v<D, Function*> || std::is_same_v<D, const Function*>)
        return static_cast<D>(v.asFunction());
    else if constexpr (std::is_same_v<D, std::function<void()>>)
        return std::function<void()>([fn = Ref<Function>(v.asFunction())] {
            if (fn) fn->call();
        });
    else
        return fromValue<D>(v);
}

// The class, result and parameters of a bound callable: a member function,
// or a function whose first parameter is the object (none for statics).
template <class F>
struct Signature;
template <class C, class R, class... P>
struct Signature<R (C::*)(P...)> {
    using type = C;
    using result = R;
    using params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct Signature<R (*)(C&, P...)> : Signature<R (C::*)(P...)> {};

template <class R, class Call>
Value result(Call&& call) {
    if constexpr (std::is_void_v<R>) {
        call();
        return Value();
    } else {
        return toValue(call());
    }
}

template <auto Fn, class T, class... P, size_t... I>
Value callBound(T& self, Args a, std::index_sequence<I...>) {
    return result<typename Signature<decltype(Fn)>::result>(
        [&] { return std::invoke(Fn, self, argument<P>(arg(a, I))...); });
}

template <auto Fn, class T, class Params>
struct BoundMethod;
template <auto Fn, class T, class... P>
struct BoundMethod<Fn, T, std::tuple<P...>> {
    static Value call(T& self, Args a) { return callBound<Fn, T, P...>(self, a, std::index_sequence_for<P...>{}); }
};

template <auto Fn, class Params>
struct BoundFunction;
template <auto Fn, class R, class... P>
struct BoundFunction<Fn, R (*)(P...)> {
    template <size_t... I>
    static Value callWith(Args a, std::index_sequence<I...>) {
        return result<R>([&] { return Fn(argument<P>(arg(a, I))...); });
    }
    static Value call(Args a) { return callWith(a, std::index_sequence_for<P...>{}); }
};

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

template <auto Fn>
constexpr auto method(std::string_view name) {
    using S = members::Signature<decltype(Fn)>;
    using T = typename S::type;
    return Member<T>{name, nullptr, nullptr, &members::BoundMethod<Fn, T, typename S::params>::call};
}

// A class-wide value by name: an integer, a text, a function, or a value
// that changes during the run, read again at each access.
struct Static {
    std::string_view name;
    int32_t integer = 0;
    std::string_view text = {};
    bool isText = false;
    Value (*call)(Args) = nullptr;
    Value (*read)() = nullptr;

    Value value() const {
        if (read) return read();
        if (call) return Value(Function::make(call));
        return isText ? Value::string(text) : Value(integer);
    }
};

constexpr Static constant(std::string_view name, int32_t v) { return Static{name, v}; }
constexpr Static constant(std::string_view name, std::string_view text) { return Static{name, 0, text, true}; }
constexpr Static function(std::string_view name, Value (*call)(Args)) { return Static{name, 0, {}, false, call}; }
constexpr Static variable(std::string_view name, Value (*read)()) { return Static{name, 0, {}, false, nullptr, read}; }
template <auto Fn>
constexpr Static function(std::string_view name) {
    return function(name, &members::BoundFunction<Fn, decltype(Fn)>::call);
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

// Where withMembers finds the described object in an instance of the class
// (a stand-in may forward to another object); by default the instance itself.
template <class T>
struct Through {
    T& (*self)(Object&);
};
template <class T>
constexpr Through<T> through(T& (*self)(Object&)) {
    return {self};
}

namespace members {

template <class T>
struct Table {
    std::vector<Member<T>> rows;
    T& (*self)(Object&) = &itself<T, Object>;
};

template <class T>
void addPart(ClassInfo&, Table<T>& table, Through<T> through) {
    table.self = through.self;
}
template <class T, size_t N>
void addPart(ClassInfo&, Table<T>& table, const Member<T> (&rows)[N]) {
    table.rows.insert(table.rows.end(), rows, rows + N);
}
template <class T, size_t N>
void addPart(ClassInfo& info, Table<T>&, const Static (&rows)[N]) {
    bool variables = false;
    for (const Static& s : rows) {
        variables = variables || s.read;
        if (!s.read) info.statics.emplace_back(std::string(s.name), s.value());
    }
    if (!variables) return;
    info.getStatic = [rows = std::span<const Static>(rows), before = std::move(info.getStatic)](std::string_view name,
                                                                                                Value& out) {
        for (const Static& s : rows)
            if (s.read && s.name == name) {
                out = s.read();
                return true;
            }
        return before && before(name, out);
    };
}

// The described class: the T of the first instance table or through(self).
template <class Part>
struct DescribedBy {
    using type = void;
};
template <class T, size_t N>
struct DescribedBy<Member<T>[N]> { using type = T; };
template <class T>
struct DescribedBy<Through<T>> {
    using type = T;
};
template <class... Parts>
struct Described {
    using type = Object;
};
template <class First, class... Rest>
struct Described<First, Rest...> {
    using first = typename DescribedBy<std::remove_cvref_t<First>>::type;
    using type = std::conditional_t<std::is_void_v<first>, typename Described<Rest...>::type, first>;
};

}  // namespace members

// The class parts that the tables decide: the field names (in table order),
// reads, writes, bound methods and statics. Parts are instance tables of one
// class T (joined in order), static tables, and at most one through(self).
template <class... Parts>
ClassInfo withMembers(ClassInfo info, const Parts&... parts) {
    using T = typename members::Described<Parts...>::type;
    auto table = std::make_shared<members::Table<T>>();
    (members::addPart(info, *table, parts), ...);
    if (table->rows.empty()) return info;
    for (const Member<T>& m : table->rows)
        if (!m.isMethod()) info.fields.emplace_back(m.name);
    info.getField = [table](Object& o, std::string_view name, Value& out) {
        return readMember(std::span<const Member<T>>(table->rows), o, table->self, name, out);
    };
    info.setField = [table](Object& o, std::string_view name, const Value& v) {
        const Member<T>* m = findMember(std::span<const Member<T>>(table->rows), name);
        if (!m) return false;
        if (!m->write) members::notWritable(name, m->isMethod());
        m->write(table->self(o), v);
        return true;
    };
    return info;
}

}  // namespace rt
