// Object.h - class instances and the class registry.
//
// Every class that can be found by name, own or platform, registers one
// ClassInfo under its full dotted name. A ClassInfo says how to create an
// instance (with its constructor, or empty without running it), which
// instance fields it declares (in order) and how to read and write them by
// name; classes declare those in a member table (runtime/Members.h). A name
// a class does not know is passed on to its base; at the end of the chain a
// read gives null and a write raises "Invalid field NAME".
//
// Usage:
//     rt::ClassInfo& info = ...;            // filled in by the class itself
//     rt::registerClass(info);
//     rt::Value o = rt::createInstance("pkg.Thing", {rt::Value(1)});
//     rt::setField(o, "x", rt::Value(2.0));
//     double x = rt::getField(o, "x").toDouble();
//
// Enumerations are ClassInfos with isEnum set: `constructors` lists the
// constructor names by index and `statics` holds each member by name (an enum
// value for a constructor without arguments, a Function otherwise).
#pragma once

#include "runtime/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Base of every class instance.
struct Object : HeapObj {
    Object() : HeapObj(Kind::Instance) {}
    virtual const ClassInfo* classInfo() const = 0;
};

struct ClassInfo {
    std::string name;
    const ClassInfo* base = nullptr;
    bool isEnum = false;

    // Own instance fields, in declaration order.
    std::vector<std::string> fields = {};

    // Create with the constructor, from a list of arguments (missing ones read
    // null), or empty without running it. Either may be unset: the class
    // cannot then be created that way by name.
    std::function<Value(std::span<const Value> args)> construct = {};
    std::function<Value()> createEmpty = {};

    // By-name access to this class's own members. Each returns false when the
    // name is not one of this class's, so the lookup goes on to the base.
    std::function<bool(Object& self, std::string_view name, Value& out)> getField = {};
    std::function<bool(Object& self, std::string_view name, const Value& v)> setField = {};

    // Static members by name (for enums: the members).
    std::vector<std::pair<std::string, Value>> statics = {};
    // Class-wide values that change during the run, read at each access;
    // false when the name is not one of them.
    std::function<bool(std::string_view name, Value& out)> getStatic = {};
    std::function<void()> staticInit = {};

    // Enumerations: constructor names, by index.
    std::vector<std::string> constructors = {};

    const Value* findStatic(std::string_view n) const;
    // Own fields, then the base class's.
    std::vector<std::string> instanceFields() const;
    bool isSubclassOf(const ClassInfo* other) const;
};

// Registry --------------------------------------------------------------------

// Registers `info` under info.name (a later registration of the same name
// replaces the earlier one). `info` must outlive the run.
void registerClass(ClassInfo& info);
const ClassInfo* findClass(std::string_view name);  // classes only
const ClassInfo* findEnum(std::string_view name);  // enumerations only
// Registered classes and enums, in registration order.
std::vector<const ClassInfo*> registeredClasses();
// Runs every class's static initialiser, in the reverse of registration order.
void runStaticInitializers();
// Forgets every registration (tests).
void clearRegistry();

// Raise "Class not found NAME" when the name is not registered, and
// "Class NAME cannot be created by name" when it lacks that way of creation.
Value createInstance(std::string_view className, std::span<const Value> args);
Value createEmptyInstance(std::string_view className);
Value createInstance(const ClassInfo& cls, std::span<const Value> args);
Value createEmptyInstance(const ClassInfo& cls);

// By-name access on any value: a record's fields, an instance's fields
// through its class chain, a class's or enum's statics, and the methods
// `get`, `set`, `exists` of the maps as bound functions. Reading an unknown
// name gives null; writing one raises "Invalid field NAME", and writing a
// read-only field or a method "Invalid field NAME: read-only" or
// "Invalid field NAME: a method".
Value getField(const Value& target, std::string_view name);
void setField(const Value& target, std::string_view name, const Value& v);
// getField(target, name) called with `args`; raises "Not a function NAME"
// when the member is no function.
Value callMethod(const Value& target, std::string_view name, std::span<const Value> args);

// The registry as a name resolver: an object answering `resolveClass` and
// `resolveEnum` with functions from a name to the class or enum (or null).
Value registryResolver();

// A by-name method: a Function bound to `self` that keeps it alive while the
// Function is held (visibly to rt::reclaim), and calls `fn(self, args)`.
template <class T, class Fn>
Value boundMethod(T& self, Fn fn) {
    Ref<T> keep(&self);
    return Value(Function::make([raw = &self, fn](std::span<const Value> args) -> Value { return fn(*raw, args); },
                                {Value(keep)}));
}

// Argument helper: the i-th argument or null.
inline Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

}  // namespace rt
