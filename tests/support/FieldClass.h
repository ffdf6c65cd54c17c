// FieldClass.h - a registrable test class whose instances hold any value
// under each of its field names: created empty, read and written by name.
//
//     static rt::ClassInfo& point = testsupport::makeFieldClass("test.Point", {"x", "y"});
//     rt::registerClass(point);
#pragma once

#include "runtime/Object.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

struct FieldObject : rt::Object {
    const rt::ClassInfo* cls;
    std::vector<rt::Value> values;  // one per field of cls, in order

    explicit FieldObject(const rt::ClassInfo* c) : cls(c), values(c->fields.size()) {}
    const rt::ClassInfo* classInfo() const override { return cls; }
    void forEachRef(const std::function<void(const rt::Value&)>& f) const override {
        for (const rt::Value& v : values) f(v);
    }
    void dropRefs(std::vector<rt::Value>& out) override {
        for (rt::Value& v : values) out.push_back(std::move(v));
    }
    rt::Value* slot(std::string_view name) {
        auto it = std::find(cls->fields.begin(), cls->fields.end(), name);
        return it == cls->fields.end() ? nullptr : &values[it - cls->fields.begin()];
    }
};

// A class of that name and those fields, creatable empty. It lives for the
// run, as registered classes do.
inline rt::ClassInfo& makeFieldClass(std::string name, std::vector<std::string> fields) {
    auto* c = new rt::ClassInfo;
    c->name = std::move(name);
    c->fields = std::move(fields);
    c->createEmpty = [c] { return rt::Value(rt::makeRef<FieldObject>(c)); };
    c->getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
        rt::Value* v = static_cast<FieldObject&>(o).slot(n);
        if (v) out = *v;
        return v != nullptr;
    };
    c->setField = [](rt::Object& o, std::string_view n, const rt::Value& in) {
        rt::Value* v = static_cast<FieldObject&>(o).slot(n);
        if (v) *v = in;
        return v != nullptr;
    };
    return *c;
}

}  // namespace testsupport
