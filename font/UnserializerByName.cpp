// UnserializerByName.cpp - the decoder's by-name face and its resolvers.
//
// A custom decoding operation (tag `C`) gets the decoder as a value and
// reaches it by name: the fields buf, pos, length, cache, scache and
// resolver (cache and scache as snapshot arrays; pos and resolver writable)
// and the operations unserialize, readDigits, get, getResolver and
// setResolver as functions. A decoder that no handle owns is lent as a
// stand-in that forwards to it only during the call.
//
// Classes and enumerations are found through the resolver, asked by name.
#include "font/DecodeFailures.h"
#include "font/Unserializer.h"

#include <algorithm>

namespace morvel::font {

using rt::Value;
using decode::fail;

rt::Value Unserializer::DEFAULT_RESOLVER;

// Resolvers -------------------------------------------------------------------

namespace {

// The resolver of setResolver(null): finds nothing.
struct EmptyResolver : rt::Object {
    static rt::ClassInfo& info() {
        static rt::ClassInfo c = [] {
            rt::ClassInfo i;
            i.name = "morvel.font.EmptyResolver";
            i.getField = [](rt::Object&, std::string_view name, Value& out) {
                if (name != "resolveClass" && name != "resolveEnum") return false;
                out = rt::Function::make([](std::span<const Value>) { return Value(); });
                return true;
            };
            return i;
        }();
        return c;
    }
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

}  // namespace

Value Unserializer::defaultResolver() { return DEFAULT_RESOLVER.isNull() ? rt::registryResolver() : DEFAULT_RESOLVER; }

void Unserializer::setResolver(const Value& r) { resolver = r.isNull() ? Value(rt::makeRef<EmptyResolver>()) : r; }

Value Unserializer::getResolver() const { return resolver; }

const rt::ClassInfo* Unserializer::resolve(const char* operation, const Value& name) const {
    Value found = rt::callMethod(resolver, operation, std::span<const Value>(&name, 1));
    return found.classValue();
}

// By-name access --------------------------------------------------------------

namespace {

// A stand-in for a decoder that no handle owns (a local object): it forwards
// to the decoder only while the custom operation runs.
struct BorrowedUnserializer : rt::Object {
    Unserializer* target = nullptr;
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

Unserializer* targetOf(rt::Object& holder) {
    if (auto* u = dynamic_cast<Unserializer*>(&holder)) return u;
    return static_cast<BorrowedUnserializer&>(holder).target;
}

Unserializer& liveTarget(rt::Object* holder) {
    Unserializer* u = targetOf(*holder);
    if (!u) fail("Invalid custom data");  // the stand-in outlived its call
    return *u;
}

Value snapshot(const std::vector<Value>& items) {
    auto a = rt::Array::make();
    a->items = items;
    return Value(a);
}

Value method(rt::Object& holder, Value (*body)(Unserializer&, std::span<const Value>)) {
    rt::Object* h = &holder;
    return rt::Function::make([h, body](std::span<const Value> args) { return body(liveTarget(h), args); },
                              {Value(static_cast<rt::HeapObj*>(h))});
}

bool getField(const Unserializer& u, std::string_view name, Value& out) {
    if (name == "buf") out = u.buf;
    else if (name == "pos") out = Value(u.pos);
    else if (name == "length") out = Value(u.length);
    else if (name == "cache") out = snapshot(u.cache);
    else if (name == "scache") out = snapshot(u.scache);
    else if (name == "resolver") out = u.resolver;
    else return false;
    return true;
}

// Methods answer even on a stand-in whose loan has ended; calling them then
// fails.
bool getMember(rt::Object& holder, std::string_view name, Value& out) {
    if (const Unserializer* u = targetOf(holder); u && getField(*u, name, out)) return true;
    if (name == "unserialize")
        out = method(holder, [](Unserializer& d, std::span<const Value>) { return d.unserialize(); });
    else if (name == "readDigits")
        out = method(holder, [](Unserializer& d, std::span<const Value>) { return Value(d.readDigits()); });
    else if (name == "get")
        out = method(holder, [](Unserializer& d, std::span<const Value> a) {
            return Value(static_cast<int32_t>(d.get(rt::arg(a, 0).toInt())));
        });
    else if (name == "getResolver")
        out = method(holder, [](Unserializer& d, std::span<const Value>) { return d.getResolver(); });
    else if (name == "setResolver")
        out = method(holder, [](Unserializer& d, std::span<const Value> a) {
            d.setResolver(rt::arg(a, 0));
            return Value();
        });
    else return false;
    return true;
}

bool setMember(rt::Object& holder, std::string_view name, const Value& v) {
    Unserializer* u = targetOf(holder);
    if (!u) return false;
    if (name == "pos") u->pos = std::clamp(v.toInt(), int32_t(0), u->length);  // reads stay inside the text
    else if (name == "resolver") u->setResolver(v);
    else return false;
    return true;
}

rt::ClassInfo makeInfo() {
    rt::ClassInfo i;
    i.name = "morvel.font.Unserializer";
    i.fields = {"buf", "pos", "length", "cache", "scache", "resolver"};
    i.getField = getMember;
    i.setField = setMember;
    return i;
}

rt::ClassInfo& BorrowedUnserializer::info() {
    static rt::ClassInfo c = makeInfo();
    return c;
}

}  // namespace

rt::ClassInfo& Unserializer::info() {
    static rt::ClassInfo c = makeInfo();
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
