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
// graph of shared parts, as a record key. textWithin writes the same text but
// gives up as soon as it passes its limit, so a caller bounds the text it
// keeps exactly, in memory of the limit's size.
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
    size_t limit;  // writing stops once the text is longer than this
    std::string out = {};
    std::vector<const HeapObj*> open = {};  // containers being written
    bool truncated = false;

    bool full() { return truncated || (truncated = out.size() > limit); }
    // A piece of unbounded length, written only up to just past the limit.
    void piece(std::string_view s) { out.append(s.substr(0, std::min(s.size(), limit + 1 - out.size()))); }

    void number(double d) { appendDoubleText(out, d); }

    template <class Items, class Each>
    void sequence(const char* openText, const char* closeText, const Items& items, Each each, int depth) {
        out += openText;
        bool first = true;
        for (const auto& item : items) {
            if (full()) break;
            if (!first) out += ", ";
            first = false;
            each(item, depth + 1);
        }
        out += closeText;
    }

    // Writes a pair whose key is a string: the key, `separator`, the value.
    auto named(const char* separator) {
        return [this, separator](const auto& kv, int d) {
            piece(kv.first.stringView());
            out += separator;
            value(kv.second, d);
        };
    }

    void value(const Value& v, int depth) {
        if (full()) return;
        switch (v.kind()) {
        case Kind::Null: out += "null"; return;
        case Kind::Bool: out += v.boolValue() ? "true" : "false"; return;
        case Kind::Int: out += std::to_string(v.intValue()); return;
        case Kind::Double: number(v.doubleValue()); return;
        case Kind::String: piece(v.stringView()); return;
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
                if (full()) return;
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

}  // namespace

std::string Value::toString() const {
    if (kind() == Kind::String) return std::string(stringView());
    TextWriter w{kMaxLength - 1};
    w.value(*this, 0);
    if (w.truncated) w.out += "...";
    return std::move(w.out);
}

bool Value::textWithin(size_t limit, std::string& text) const {
    TextWriter w{limit};
    w.value(*this, 0);
    if (w.full()) return false;
    text = std::move(w.out);
    return true;
}

}  // namespace rt
