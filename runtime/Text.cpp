// Text.cpp - the text form of a value, used wherever a value becomes a string.
//
//   null "null"; bool "true"/"false"; int decimal; float in the shortest
//   digits that read back ("1.5", "1e+300", "NaN", "Infinity", "-Infinity";
//   whole numbers without a point: "3"); string itself; array and list
//   "[a, b]"; record "{a: 1, b: 2}"; int map "{1 => a}"; string map
//   "{k => a}"; bytes lowercase hex; date "YYYY-MM-DD hh:mm:ss"; instance its
//   class name; enum "Tag" or "Tag(a, b)"; function "<function>"; class
//   "[class Name]" ("[enum Name]").
//
// A container met again while it is being written gives "<cycle>", anything
// nested deeper than kMaxDepth gives "...", and the text ends in "..." at
// kMaxLength: decoded text can hand us a self-containing array, or a small
// graph of shared parts, as a record key.
#include "runtime/Numbers.h"
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <algorithm>
#include <cmath>

namespace rt {

namespace {

constexpr int kMaxDepth = 64;
// Shared parts print in full at each place, so a small graph can stand for an
// astronomically long text: writing stops at this length.
constexpr size_t kMaxLength = size_t(1) << 20;

struct TextWriter {
    std::string out;
    std::vector<const HeapObj*> open;  // containers being written
    bool truncated = false;

    void number(double d) { appendDoubleText(out, d); }

    template <class Items, class Each>
    void sequence(const char* openText, const char* closeText, const Items& items, Each each, int depth) {
        out += openText;
        bool first = true;
        for (const auto& item : items) {
            if (!first) out += ", ";
            first = false;
            each(item, depth + 1);
        }
        out += closeText;
    }

    // Writes a pair whose key is a string: the key, `separator`, the value.
    auto named(const char* separator) {
        return [this, separator](const auto& kv, int d) {
            out += kv.first.stringView();
            out += separator;
            value(kv.second, d);
        };
    }

    void value(const Value& v, int depth) {
        if (out.size() >= kMaxLength) {
            truncated = true;
            return;
        }
        switch (v.kind()) {
        case Kind::Null: out += "null"; return;
        case Kind::Bool: out += v.boolValue() ? "true" : "false"; return;
        case Kind::Int: out += std::to_string(v.intValue()); return;
        case Kind::Double: number(v.doubleValue()); return;
        case Kind::String: out += v.stringView(); return;
        case Kind::Class: {
            const ClassInfo* c = v.classValue();
            out += c->isEnum ? "[enum " : "[class ";
            out += c->name;
            out += "]";
            return;
        }
        case Kind::Bytes: {
            static const char hex[] = "0123456789abcdef";
            for (uint8_t b : v.asBytes()->data) {
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            return;
        }
        case Kind::Date: out += v.asDate()->format(); return;
        case Kind::Function: out += "<function>"; return;
        case Kind::Instance: out += v.asObject()->classInfo()->name; return;
        default: break;
        }
        container(v, depth);
    }

    void container(const Value& v, int depth) {
        const HeapObj* p = v.heap();
        if (std::find(open.begin(), open.end(), p) != open.end()) {
            out += "<cycle>";
            return;
        }
        if (depth >= kMaxDepth) {
            out += "...";
            return;
        }
        open.push_back(p);
        auto plain = [this](const Value& item, int d) { value(item, d); };
        switch (v.kind()) {
        case Kind::Array: sequence("[", "]", *v.asArray(), plain, depth); break;
        case Kind::List: sequence("[", "]", v.asList()->items, plain, depth); break;
        case Kind::Record: sequence("{", "}", v.asRecord()->fields, named(": "), depth); break;
        case Kind::IntMap:
            sequence(
                "{", "}", v.asIntMap()->entries,
                [this](const auto& kv, int d) {
                    out += std::to_string(kv.first);
                    out += " => ";
                    value(kv.second, d);
                },
                depth);
            break;
        case Kind::StringMap: sequence("{", "}", v.asStringMap()->entries, named(" => "), depth); break;
        case Kind::Enum: {
            const EnumValue* e = v.asEnum();
            out += e->tag;
            if (!e->args.empty()) sequence("(", ")", e->args, plain, depth);
            break;
        }
        default: break;
        }
        open.pop_back();
    }
};

// Mirrors TextWriter's walk (same cycle and depth cut-offs) and spends at
// least what it would write, so that a caller can tell a short text from an
// astronomically long one before writing it.
struct TextBudget {
    size_t left;
    std::vector<const HeapObj*> open;

    bool spend(size_t n) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }

    bool value(const Value& v, int depth) {
        switch (v.kind()) {
        case Kind::String: return spend(v.stringView().size());
        case Kind::Bytes: return spend(2 * v.asBytes()->data.size());
        case Kind::Instance: return spend(v.asObject()->classInfo()->name.size());
        case Kind::Class: return spend(v.classValue()->name.size() + 8);
        case Kind::Array:
        case Kind::List:
        case Kind::Record:
        case Kind::IntMap:
        case Kind::StringMap:
        case Kind::Enum: break;
        default: return spend(32);
        }
        const HeapObj* p = v.heap();
        if (std::find(open.begin(), open.end(), p) != open.end()) return spend(8);
        if (depth >= kMaxDepth) return spend(3);
        open.push_back(p);
        bool ok = spend(2);
        auto item = [&](size_t extra, const Value& x) { ok = ok && spend(extra + 2) && value(x, depth + 1); };
        switch (v.kind()) {
        case Kind::Array:
            for (const Value& x : *v.asArray()) item(0, x);
            break;
        case Kind::List:
            for (const Value& x : v.asList()->items) item(0, x);
            break;
        case Kind::Record:
            for (const auto& kv : v.asRecord()->fields) item(kv.first.stringView().size() + 2, kv.second);
            break;
        case Kind::IntMap:
            for (const auto& kv : v.asIntMap()->entries) item(15, kv.second);
            break;
        case Kind::StringMap:
            for (const auto& kv : v.asStringMap()->entries) item(kv.first.stringView().size() + 4, kv.second);
            break;
        default: {
            const EnumValue* e = v.asEnum();
            ok = ok && spend(e->tag.size());
            for (const Value& x : e->args) item(0, x);
        }
        }
        open.pop_back();
        return ok;
    }
};

}  // namespace

std::string Value::toString() const {
    TextWriter w;
    w.value(*this, 0);
    if (w.truncated) w.out += "...";
    return std::move(w.out);
}

bool Value::textFits(size_t budget) const {
    TextBudget b{budget, {}};
    return b.value(*this, 0);
}

}  // namespace rt
