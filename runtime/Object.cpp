// Object.cpp - the class registry and by-name access.
#include "runtime/Object.h"

#include "runtime/Error.h"
#include "runtime/Members.h"

#include <algorithm>

namespace rt {

// Looks at this class only, so a caller that wants inherited statics has to walk `base` itself, as
// getField does. If a name occurs twice the first entry wins. The pointer refers into `statics`,
// so adding entries to that vector can leave it dangling.
const Value* ClassInfo::findStatic(std::string_view n) const {
    for (const auto& kv : statics)
        if (kv.first == n) return &kv.second;
    return nullptr;
}

// A name declared by both a class and its base is listed twice: fields {x, y} over a base with {x}
// give x, y, x.
std::vector<std::string> ClassInfo::instanceFields() const {
    std::vector<std::string> all;
    for (const ClassInfo* c = this; c; c = c->base) all.insert(all.end(), c->fields.begin(), c->fields.end());
    return all;
}

// A class counts as a subclass of itself. A null `other` gives false, since the walk stops at null
// before comparing it.
bool ClassInfo::isSubclassOf(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c; c = c->base)
        if (c == other) return true;
    return false;
}

// Registry --------------------------------------------------------------------

namespace {
std::vector<ClassInfo*>& registry() {
    // Built on first use, so a registration made while other globals are still being constructed
    // finds a usable list.
    static std::vector<ClassInfo*> r;
    return r;
}
}  // namespace

void registerClass(ClassInfo& info) {
    for (const auto& [name, v] : info.statics)
        if (HeapObj* p = v.heap()) p->pinned = true;  // a member handed out in decoded data stays whole
    auto& r = registry();
    // Classes and enums share one set of names here, though the lookups filter by isEnum: an enum
    // registered under a class's name takes its place, and findClass then returns null for it.
    auto same = std::find_if(r.begin(), r.end(), [&](const ClassInfo* c) { return c->name == info.name; });
    if (same != r.end())
        *same = &info;
    else
        r.push_back(&info);
}

const ClassInfo* findClass(std::string_view name) {
    for (const ClassInfo* c : registry())
        if (!c->isEnum && c->name == name) return c;
    return nullptr;
}

const ClassInfo* findEnum(std::string_view name) {
    for (const ClassInfo* c : registry())
        if (c->isEnum && c->name == name) return c;
    return nullptr;
}

std::vector<const ClassInfo*> registeredClasses() { return {registry().begin(), registry().end()}; }

void runStaticInitializers() {
    // Iterating over a copy also keeps the iterators valid when a registration makes the real
    // vector reallocate.
    auto r = registry();  // an initialiser may register more; they are not run
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if ((*it)->staticInit) (*it)->staticInit();
}

void clearRegistry() { registry().clear(); }

namespace {
// Goes through findClass, so the name of an enum raises the same error as an unknown name.
const ClassInfo& requireClass(std::string_view name) {
    const ClassInfo* c = findClass(name);
    if (!c) throw Error("Class not found " + std::string(name));
    return *c;
}
}  // namespace

Value createInstance(const ClassInfo& cls, std::span<const Value> args) {
    if (!cls.construct) throw Error("Class " + cls.name + " cannot be created by name");
    return cls.construct(args);
}

Value createEmptyInstance(const ClassInfo& cls) {
    if (!cls.createEmpty) throw Error("Class " + cls.name + " cannot be created by name");
    return cls.createEmpty();
}

Value createInstance(std::string_view className, std::span<const Value> args) {
    return createInstance(requireClass(className), args);
}

Value createEmptyInstance(std::string_view className) { return createEmptyInstance(requireClass(className)); }

// By-name access --------------------------------------------------------------

namespace {

constexpr Member<IntMap> kIntMapMembers[] = {
    method<&IntMap::get>("get"),
    method<&IntMap::exists>("exists"),
    method<&IntMap::set>("set"),
};

// By name, a key of any kind is its text.
void setByText(StringMap& m, std::string_view key, Value v) { m.set(Value::string(key), std::move(v)); }

constexpr Member<StringMap> kStringMapMembers[] = {
    method<&StringMap::get>("get"),
    method<&StringMap::exists>("exists"),
    method<&setByText>("set"),
};

// A map's by-name method, or null.
template <class Map, size_t N>
Value mapMethod(const Member<Map> (&table)[N], Map& map, std::string_view name) {
    // Starts as null, which is what the caller gets if no table entry fills it in.
    Value out;
    readMember(std::span<const Member<Map>>(table), map, &itself<Map, Map>, name, out);
    return out;
}

[[noreturn]] void invalidField(std::string_view name) { throw Error("Invalid field " + std::string(name)); }

}  // namespace

void members::notWritable(std::string_view name, bool isMethod) {
    throw Error("Invalid field " + std::string(name) + (isMethod ? ": a method" : ": read-only"));
}

Value getField(const Value& target, std::string_view name) {
    switch (target.kind()) {
    case Kind::Record: return target.asRecord()->get(name);
    case Kind::Instance: {
        Object& self = *target.asObject();
        Value out;
        // Starts at the object's own class, so a derived member hides a base member of the same
        // name.
        for (const ClassInfo* c = self.classInfo(); c; c = c->base)
            if (c->getField && c->getField(self, name, out)) return out;
        return Value();
    }
    case Kind::Class: {
        Value out;
        for (const ClassInfo* c = target.classValue(); c; c = c->base) {
            // Both sources of one class are tried before its base, so a derived class's getStatic
            // value hides a fixed static of the base.
            if (const Value* s = c->findStatic(name)) return *s;
            if (c->getStatic && c->getStatic(name, out)) return out;
        }
        return Value();
    }
    case Kind::IntMap: return mapMethod(kIntMapMembers, *target.asIntMap(), name);
    case Kind::StringMap: return mapMethod(kStringMapMembers, *target.asStringMap(), name);
    default: return Value();
    }
}

void setField(const Value& target, std::string_view name, const Value& v) {
    switch (target.kind()) {
    case Kind::Record: target.asRecord()->set(name, v); return;
    case Kind::Instance: {
        Object& self = *target.asObject();
        // A setter that returns false hands the name on to the base, while one that throws, as
        // notWritable does, ends the walk there.
        for (const ClassInfo* c = self.classInfo(); c; c = c->base)
            if (c->setField && c->setField(self, name, v)) return;
        invalidField(name);
    }
    // Classes, enums and maps end up here too, so statics and map methods cannot be replaced by
    // name.
    default: invalidField(name);
    }
}

Value callMethod(const Value& target, std::string_view name, std::span<const Value> args) {
    // `f` is a plain pointer to what `m` holds, so `m` has to stay in scope until the call
    // returns. An unknown name reads as null and ends in the error below.
    Value m = getField(target, name);
    Function* f = m.asFunction();
    if (!f) throw Error("Not a function " + std::string(name));
    return f->call(args);
}

// Resolver --------------------------------------------------------------------

namespace {

// Holds no state: its methods search the registry at each call, so classes registered after the
// resolver was created are found as well.
struct RegistryResolver : Object {
    static ClassInfo& info();
    const ClassInfo* classInfo() const override { return &info(); }
};

constexpr Member<RegistryResolver> kResolverMembers[] = {
    method<RegistryResolver>("resolveClass",
                             [](RegistryResolver&, Args a) { return Value(findClass(arg(a, 0).toString())); }),
    method<RegistryResolver>("resolveEnum",
                             [](RegistryResolver&, Args a) { return Value(findEnum(arg(a, 0).toString())); }),
};

ClassInfo& RegistryResolver::info() {
    // Shared by all resolvers and never put in the registry, so findClass does not find this name.
    static ClassInfo c = withMembers({.name = "rt.RegistryResolver"}, kResolverMembers);
    return c;
}

}  // namespace

Value registryResolver() { return Value(makeRef<RegistryResolver>()); }

}  // namespace rt
