// FuzzUnserializer.cpp - libFuzzer target for Unserializer::run.
//
//     tools/fuzz.sh          # builds preset fuzz (clang-16, ASan + UBSan) and runs 60 s
//
// Every input must end in a value or an rt::Error from the decoder, with no
// sanitizer report and no leak: the decoded value and a raised value are
// reclaimed, as they may hold cycles. The value is then printed by tagdump's
// printer (with a small output limit), which must not fail otherwise either.
//
// A few classes and one enumeration are registered so that `c`, `C`, `w`
// and `j` get past the lookup: fuzz.Point (fields x, y hold any value),
// fuzz.Number (field n keeps only the number, so the value set becomes
// unreachable), fuzz.Custom (custom data: a count, then that many values)
// and fuzz.Shape (Dot; Box(...) keeps its arguments; Drop(...) drops them).
#include "font/Unserializer.h"
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "tools/TagJson.h"

#include <cstddef>
#include <cstdint>

#include "tests/support/FieldClass.h"

using rt::Value;

namespace {

rt::ClassInfo& pointClass() {
    static rt::ClassInfo& c = testsupport::makeFieldClass("fuzz.Point", {"x", "y"});
    return c;
}

struct Number : rt::Object {
    double n = 0;
    static rt::ClassInfo& info() {
        static rt::ClassInfo c = [] {
            rt::ClassInfo i;
            i.name = "fuzz.Number";
            i.fields = {"n"};
            i.createEmpty = [] { return Value(rt::makeRef<Number>()); };
            i.getField = [](rt::Object& o, std::string_view name, Value& out) {
                if (name != "n") return false;
                out = Value(static_cast<Number&>(o).n);
                return true;
            };
            i.setField = [](rt::Object& o, std::string_view name, const Value& v) {
                if (name != "n") return false;
                static_cast<Number&>(o).n = v.toDouble();
                return true;
            };
            return i;
        }();
        return c;
    }
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

struct Custom : rt::Object {
    std::vector<Value> items;
    static rt::ClassInfo& info() {
        static rt::ClassInfo c = [] {
            rt::ClassInfo i;
            i.name = "fuzz.Custom";
            i.createEmpty = [] { return Value(rt::makeRef<Custom>()); };
            i.getField = [](rt::Object& o, std::string_view name, Value& out) {
                if (name != "hxUnserialize") return false;
                auto* self = static_cast<Custom*>(&o);
                out = rt::Function::make([self](std::span<const Value> a) {
                    const Value d = rt::arg(a, 0);
                    const int32_t n = rt::callMethod(d, "unserialize", {}).toInt();
                    for (int32_t k = 0; k < n; ++k) self->items.push_back(rt::callMethod(d, "unserialize", {}));
                    return Value();
                }, {Value(static_cast<rt::HeapObj*>(self))});
                return true;
            };
            return i;
        }();
        return c;
    }
    const rt::ClassInfo* classInfo() const override { return &info(); }
    void forEachRef(const std::function<void(const Value&)>& f) const override {
        for (const Value& v : items) f(v);
    }
    void dropRefs(std::vector<Value>& out) override {
        for (Value& v : items) out.push_back(std::move(v));
        items.clear();
    }
};

rt::ClassInfo& shapeInfo() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "fuzz.Shape";
        i.isEnum = true;
        i.constructors = {"Dot", "Box", "Drop"};
        return i;
    }();
    static const bool filled = [] {
        c.statics = {
            {"Dot", Value(rt::makeRef<rt::EnumValue>(&c, "Dot", 0))},
            {"Box", Value(rt::Function::make([](std::span<const Value> a) {
                 return Value(rt::makeRef<rt::EnumValue>(&c, "Box", 1, std::vector<Value>(a.begin(), a.end())));
             }))},
            {"Drop", Value(rt::Function::make([](std::span<const Value>) {
                 return Value(rt::makeRef<rt::EnumValue>(&c, "Drop", 2));
             }))},
        };
        return true;
    }();
    (void)filled;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt::registerClass(pointClass());
    rt::registerClass(Number::info());
    rt::registerClass(Custom::info());
    rt::registerClass(shapeInfo());
    morvel::font::Unserializer::DEFAULT_RESOLVER = rt::registryResolver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Value text = Value::string(std::string_view(reinterpret_cast<const char*>(data), size));
    const tagdump::JsonLimits limits{.maxBytes = size_t(1) << 20, .maxDepth = 10000};
    Value result;
    try {
        result = morvel::font::Unserializer::run(text);
    } catch (const rt::Error& e) {
        (void)tagdump::errorMessage(e, limits);
        rt::reclaim(e.value());
        return 0;
    }
    try {
        (void)tagdump::toJson(result, limits);
    } catch (const tagdump::JsonError&) {
    }
    rt::reclaim(result);
    return 0;
}
