// UnserializerByName.cpp - the decoder's by-name face and its resolvers.
//
// A custom decoding operation (tag `C`) gets the decoder as a value and
// reaches it by name: the fields buf, pos, length, cache, scache and
// resolver (cache and scache as snapshot arrays; pos and resolver writable)
// and every operation as a function: setResolver, getResolver, get,
// readDigits, unserializeObject, unserializeEnum (an enumeration and a tag)
// and unserialize. A decoder that no handle owns is lent as a stand-in that
// forwards to it only during the call.
//
// Classes and enumerations are found through the resolver, asked by name.
#include "font/DecodeFailures.h"
#include "font/Unserializer.h"
#include "runtime/Members.h"

#include <algorithm>

namespace morvel::font {

using decode::fail;
using rt::Value;

rt::Value Unserializer::startResolver;

// Resolvers -------------------------------------------------------------------

namespace {

// The resolver of setResolver(null): finds nothing.
struct EmptyResolver : rt::Object {
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

Value findNothing(EmptyResolver&, std::span<const Value>) { return Value(); }

constexpr rt::Member<EmptyResolver> kEmptyResolverMembers[] = {
    rt::method<EmptyResolver>("resolveClass", findNothing),
    rt::method<EmptyResolver>("resolveEnum", findNothing),
};

rt::ClassInfo& EmptyResolver::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "morvel.font.EmptyResolver"}, kEmptyResolverMembers);
    return c;
}

}  // namespace

Value Unserializer::defaultResolver() { return startResolver.isNull() ? rt::registryResolver() : startResolver; }

void Unserializer::setResolver(const Value& r) { resolver = r.isNull() ? Value(rt::makeRef<EmptyResolver>()) : r; }

Value Unserializer::getResolver() const { return resolver; }

const rt::ClassInfo* Unserializer::resolve(const char* operation, const Value& name) const {
    Value found = rt::callMethod(resolver, operation, std::span<const Value>(&name, 1));
    return found.classValue();
}

// By-name access --------------------------------------------------------------

namespace {

// A stand-in for a decoder that no handle owns (a local object): it forwards
// to the decoder only while the custom operation runs. It answers by name as
// the decoder does; once the loan has ended every member raises.
struct BorrowedUnserializer : rt::Object {
    Unserializer* target = nullptr;
    const rt::ClassInfo* classInfo() const override { return &Unserializer::info(); }
};

Unserializer& liveTarget(rt::Object& holder) {
    if (auto* u = dynamic_cast<Unserializer*>(&holder)) return *u;
    Unserializer* u = static_cast<BorrowedUnserializer&>(holder).target;
    if (!u) fail("Invalid custom data");  // the stand-in outlived its call
    return *u;
}

template <class Items>
Value snapshot(const Items& items) {
    auto a = rt::Array::make();
    for (const auto& v : items) a->push(Value(v));
    return Value(a);
}

Value objectCache(const Unserializer& u) {
    auto a = rt::Array::make();
    u.cache.forEach([&](const Value& v) { a->push(v); });
    return Value(a);
}
Value stringCache(const Unserializer& u) { return snapshot(u.scache); }
void movePosition(Unserializer& u, const Value& v) { u.pos = std::clamp(v.toInt(), int32_t(0), u.length); }

// The enumeration argument of unserializeEnum by name.
const rt::ClassInfo& enumArg(const Value& e) {
    const rt::ClassInfo* c = e.classValue();
    if (!c || !c->isEnum) decode::failNamed("Enum not found ", e.toString());
    return *c;
}

Value enumByName(Unserializer& d, const Value& e, std::string_view tag) { return d.unserializeEnum(enumArg(e), tag); }

// The six fields (the caches as snapshot arrays) and every operation.
constexpr rt::Member<Unserializer> kMembers[] = {
    rt::field<&Unserializer::buf, rt::readOnly>("buf"),
    rt::field<&Unserializer::pos, movePosition>("pos"),  // kept inside the text
    rt::field<&Unserializer::length, rt::readOnly>("length"),
    rt::field<objectCache, rt::readOnly>("cache"),
    rt::field<stringCache, rt::readOnly>("scache"),
    rt::field<&Unserializer::resolver, &Unserializer::setResolver>("resolver"),
    rt::method<&Unserializer::setResolver>("setResolver"),
    rt::method<&Unserializer::getResolver>("getResolver"),
    rt::method<&Unserializer::get>("get"),
    rt::method<&Unserializer::readDigits>("readDigits"),
    rt::method<&Unserializer::unserializeObject>("unserializeObject"),
    rt::method<&enumByName>("unserializeEnum"),
    rt::method<&Unserializer::unserialize>("unserialize"),
};

// A table of character codes as an array of 256 integers.
Value codesArray(const std::array<int8_t, 256>& codes) {
    auto a = rt::Array::make();
    for (const int8_t code : codes) a->push(Value(int32_t(code)));
    return Value(a);
}

// The class-wide values: the resolver of new decoders, the alphabet and its
// table (null until a byte payload built it), and the two class functions.
constexpr rt::Static kStatics[] = {
    rt::variable("DEFAULT_RESOLVER", [] { return Unserializer::defaultResolver(); }),
    rt::constant("BASE64", Unserializer::kBase64),
    rt::variable("CODES", [] { return Unserializer::byteCodes ? codesArray(*Unserializer::byteCodes) : Value(); }),
    rt::function<&Unserializer::run>("run"),
    rt::function("initCodes", [](rt::Args) { return codesArray(Unserializer::initCodes()); }),
};

Value construct(std::span<const Value> args) { return Value(Unserializer::make(rt::arg(args, 0))); }

// Created empty, a decoder has no text and no resolver: its constructor,
// which sets the resolver, does not run.
Value createEmpty() {
    rt::Ref<Unserializer> u = Unserializer::make(Value());
    u->resolver = Value();
    return Value(u);
}

}  // namespace

rt::ClassInfo& Unserializer::info() {
    static rt::ClassInfo c =
        rt::withMembers({.name = "morvel.font.Unserializer", .construct = construct, .createEmpty = createEmpty},
                        kMembers, kStatics, rt::through(&liveTarget));
    return c;
}

// Custom decoding -------------------------------------------------------------

void Unserializer::callCustomDecoding(rt::Function& op) {
    if (refs > 0) {
        const Value self(static_cast<rt::HeapObj*>(this));
        op.call(std::span<const Value>(&self, 1));
        return;
    }
    // Nothing owns this decoder (a local object): lend a stand-in that stops
    // forwarding when the call ends, however it ends.
    auto borrowed = rt::makeRef<BorrowedUnserializer>();
    borrowed->target = this;
    struct EndLoan {
        BorrowedUnserializer& b;
        ~EndLoan() { b.target = nullptr; }
    } endLoan{*borrowed};
    const Value stand(borrowed);
    op.call(std::span<const Value>(&stand, 1));
}

}  // namespace morvel::font
