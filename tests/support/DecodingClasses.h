// DecodingClasses.h - registrable test classes for the decoder's `C`, `w` and
// `j` tags: an enumeration with constructors, and a class with custom data.
//
//     static rt::ClassInfo& color = testsupport::makeEnum(
//         "test.Color", {{"Red"}, {"Rgb", testsupport::Constructor::KeepsArguments}});
//     static rt::ClassInfo& custom = testsupport::makeCustomClass("test.Custom");
//     rt::registerClass(color);
//     rt::registerClass(custom);
#pragma once

#include "runtime/Members.h"
#include "runtime/Object.h"

#include <string>
#include <vector>

namespace testsupport {

// One constructor of a test enumeration.
struct Constructor {
    enum Kind { Plain, KeepsArguments, DropsArguments };
    std::string name;
    // Plain: the member is an enum value. Otherwise it is a function giving
    // a new value with the arguments it was called with, or with none.
    Kind kind = Plain;
};

// An enumeration of those constructors, in index order. It lives for the
// run, as registered classes do.
inline rt::ClassInfo& makeEnum(std::string name, std::vector<Constructor> constructors) {
    auto* c = new rt::ClassInfo{.name = std::move(name), .isEnum = true};
    for (size_t i = 0; i < constructors.size(); ++i) {
        const Constructor& k = constructors[i];
        const int index = static_cast<int>(i);
        c->constructors.push_back(k.name);
        rt::Value member;
        if (k.kind == Constructor::Plain)
            member = rt::Value(rt::makeRef<rt::EnumValue>(c, k.name, index));
        else
            member = rt::Function::make([c, k, index](rt::Args a) {
                std::vector<rt::Value> kept;
                if (k.kind == Constructor::KeepsArguments) kept.assign(a.begin(), a.end());
                return rt::Value(rt::makeRef<rt::EnumValue>(c, k.name, index, std::move(kept)));
            });
        c->statics.emplace_back(k.name, member);
    }
    return *c;
}

// An instance of a custom-data class: its own data is a count n and n
// values, which it keeps, and (when its class says so) the decoder it was
// given.
struct CustomObject : rt::Object {
    const rt::ClassInfo* cls;
    bool keepsDecoder;
    std::vector<rt::Value> items;
    rt::Value decoder;

    CustomObject(const rt::ClassInfo* c, bool keep) : cls(c), keepsDecoder(keep) {}
    const rt::ClassInfo* classInfo() const override { return cls; }
    void forEachRef(const std::function<void(const rt::Value&)>& f) const override {
        for (const rt::Value& v : items) f(v);
        f(decoder);
    }
    void dropRefs(std::vector<rt::Value>& out) override {
        for (rt::Value& v : items) out.push_back(std::move(v));
        items.clear();
        out.push_back(std::move(decoder));
    }
};

inline constexpr rt::Member<CustomObject> kCustomMembers[] = {
    rt::method<CustomObject>("hxUnserialize",
                             [](CustomObject& self, rt::Args a) {
                                 const rt::Value d = rt::arg(a, 0);
                                 if (self.keepsDecoder) self.decoder = d;
                                 const int32_t n = rt::callMethod(d, "unserialize", {}).toInt();
                                 for (int32_t k = 0; k < n; ++k)
                                     self.items.push_back(rt::callMethod(d, "unserialize", {}));
                                 return rt::Value();
                             }),
};

// A custom-data class of that name, creatable empty only. It lives for the run.
inline rt::ClassInfo& makeCustomClass(std::string name, bool keepsDecoder = true) {
    auto* c = new rt::ClassInfo(rt::withMembers({.name = std::move(name)}, kCustomMembers));
    c->createEmpty = [c, keepsDecoder] { return rt::Value(rt::makeRef<CustomObject>(c, keepsDecoder)); };
    return *c;
}

}  // namespace testsupport
