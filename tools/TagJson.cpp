// TagJson.cpp - the JSON printer of tagdump.
#include "tools/TagJson.h"

#include "runtime/Numbers.h"
#include "runtime/Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace tagdump {

namespace json_detail {

// The search for a point or exponent begins at start, so text already in out cannot hide a missing
// one: 3 becomes 3.0 even after an earlier 0.5. Non-finite values get no suffix.
void appendDouble(std::string& out, double d) {
    const size_t start = out.size();
    rt::appendDoubleText(out, d);
    // JSON readers tell a double from an integer by its point or exponent.
    if (std::isfinite(d) && out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

bool isPlainByte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

void appendString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && isPlainByte(static_cast<unsigned char>(*p))) ++p;
        out.append(run, p);
        // The run may end because the text did; without this test the next line would read past
        // the end.
        if (p == end) break;
        const auto b = static_cast<unsigned char>(*p++);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    out += '"';
}

// One container being printed: what it is and how far it has got.
struct Frame {
    rt::Value container;
    // Index of the next item to print; once it reaches itemCount, the container is closed.
    size_t next = 0;
    // Instances: their declared fields, read once when the frame opens.
    std::vector<std::pair<std::string, rt::Value>> fields;
};

// A write that `file` refused; it ends the printing.
struct WriteRefused {};

// Prints into `out_`; with a file, hands `out_` to it whenever it holds
// kChunkBytes, so memory stays near one chunk (plus the longest string).
class Writer {
public:
    static constexpr size_t kChunkBytes = size_t(1) << 20;

    // The limits are kept by reference and must outlive the writer. A null file means that the
    // whole text stays in out_.
    Writer(const JsonLimits& limits, std::FILE* file) : limits_(limits), file_(file) {}

    // Nesting is kept on stack_ instead of in recursive calls, so deep values don't use up the
    // call stack. For [1, [2]], value writes the first bracket, and the steps then write 1, the
    // inner bracket, 2 and the two closings. The result is moved out, so a writer serves one run;
    // with a file it is empty.
    std::string run(const rt::Value& root) {
        value(root);
        while (!stack_.empty()) step();
        if (file_) flush();
        return std::move(out_);
    }

private:
    const JsonLimits& limits_;
    std::FILE* file_;
    size_t written_ = 0;  // handed to file_ so far
    std::string out_;
    std::vector<Frame> stack_;
    // Holds just the containers now on stack_, by identity. A value met again inside itself is a
    // cycle, while one that two siblings share is printed in full twice.
    std::unordered_set<const rt::HeapObj*> open_;

    // Only text within the limit is ever written: the check comes first.
    void checkSize() {
        // Counts flushed and pending text together; exactly maxBytes still passes. Chunks flushed
        // earlier stay in the file when this throws.
        if (written_ + out_.size() > limits_.maxBytes)
            throw JsonError("JSON output larger than " + std::to_string(limits_.maxBytes) + " bytes");
        if (file_ && out_.size() >= kChunkBytes) flush();
    }

    void flush() {
        if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size() || std::ferror(file_)) throw WriteRefused{};
        written_ += out_.size();
        out_.clear();
    }

    // Scalars are finished here, but a non-empty container is only opened, and step prints its
    // items later. Kinds that JSON lacks become objects whose first key starts with a dollar sign.
    void value(const rt::Value& v) {
        switch (v.kind()) {
        case rt::Kind::Null: out_ += "null"; break;
        case rt::Kind::Bool: out_ += v.boolValue() ? "true" : "false"; break;
        case rt::Kind::Int: out_ += std::to_string(v.intValue()); break;
        case rt::Kind::Double: appendDouble(out_, v.doubleValue()); break;
        case rt::Kind::String: appendString(out_, v.stringView()); break;
        case rt::Kind::Class:
            out_ += "{\"$type\": ";
            appendString(out_, v.classValue()->name);
            out_ += '}';
            break;
        case rt::Kind::Function: out_ += "{\"$function\": true}"; break;
        case rt::Kind::Bytes: {
            static const char hex[] = "0123456789abcdef";
            out_ += "{\"$bytes\": \"";
            for (uint8_t b : v.asBytes()->data) {
                out_ += hex[b >> 4];
                out_ += hex[b & 15];
            }
            out_ += "\"}";
            break;
        }
        case rt::Kind::Date:
            out_ += "{\"$date\": ";
            appendString(out_, v.asDate()->format());
            out_ += '}';
            break;
        default: openContainer(v); break;
        }
        checkSize();
    }

    // The order of the tests matters: empty containers return before the cycle and depth tests,
    // and a cycle is reported before depth can throw.
    void openContainer(const rt::Value& v) {
        Frame f{v, 0, {}};
        if (v.kind() == rt::Kind::Instance)
            for (std::string& name : v.asObject()->classInfo()->instanceFields()) {
                rt::Value field = rt::getField(v, name);
                f.fields.emplace_back(std::move(name), std::move(field));
            }
        if (itemCount(f) == 0) {  // holds nothing, so no cycle either: no frame needed
            opening(v);
            out_ += closing(v.kind());
            return;
        }
        if (!open_.insert(v.heap()).second) {
            out_ += "{\"$cycle\": true}";
            return;
        }
        // With maxDepth 2, [[[1]]] throws at the third bracket, but [[[]]] passes because the
        // empty innermost array needs no frame.
        if (stack_.size() >= limits_.maxDepth)
            throw JsonError("Value nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
        opening(v);
        stack_.push_back(std::move(f));
    }

    // Each bracket left open here must be matched by closing for the same kind; a new kind has to
    // be added to both and to itemCount and step.
    void opening(const rt::Value& v) {
        switch (v.kind()) {
        case rt::Kind::Array: out_ += '['; break;
        case rt::Kind::Record: out_ += '{'; break;
        case rt::Kind::List: out_ += "{\"$list\": ["; break;
        case rt::Kind::IntMap: out_ += "{\"$intmap\": {"; break;
        case rt::Kind::StringMap: out_ += "{\"$strmap\": {"; break;
        case rt::Kind::Enum: {
            const rt::EnumValue* e = v.asEnum();
            out_ += "{\"$enum\": ";
            // An enum value without a type prints an empty name.
            appendString(out_, e->type ? std::string_view(e->type->name) : std::string_view());
            out_ += ", \"$tag\": ";
            appendString(out_, e->tag);
            out_ += ", \"$args\": [";
            break;
        }
        default:  // instance
            out_ += "{\"$class\": ";
            appendString(out_, v.asObject()->classInfo()->name);
            out_ += ", \"$fields\": {";
            break;
        }
    }

    static size_t itemCount(const Frame& f) {
        const rt::Value& v = f.container;
        switch (v.kind()) {
        case rt::Kind::Array: return v.asArray()->size();
        case rt::Kind::Record: return v.asRecord()->fields.size();
        case rt::Kind::List: return v.asList()->items.size();
        case rt::Kind::IntMap: return v.asIntMap()->entries.size();
        case rt::Kind::StringMap: return v.asStringMap()->entries.size();
        case rt::Kind::Enum: return v.asEnum()->args.size();
        default: return f.fields.size();
        }
    }

    // Lists and enums close their item array and then the wrapping object; the default covers both
    // map kinds and instances, which close two objects.
    static const char* closing(rt::Kind k) {
        switch (k) {
        case rt::Kind::Array: return "]";
        case rt::Kind::Record: return "}";
        case rt::Kind::List:
        case rt::Kind::Enum: return "]}";
        default: return "}}";
        }
    }

    void key(std::string_view k) {
        appendString(out_, k);
        out_ += ": ";
    }

    // Prints the next item of the innermost container, or closes it.
    void step() {
        Frame& f = stack_.back();
        const size_t i = f.next;
        if (i >= itemCount(f)) {
            out_ += closing(f.container.kind());
            // Once closed, the container may appear again later in the output without being taken
            // for a cycle.
            open_.erase(f.container.heap());
            stack_.pop_back();
            checkSize();
            return;
        }
        // Advanced before the item is printed, since value may push a frame and move the stack's
        // storage, after which f must not be used.
        ++f.next;
        if (i > 0) out_ += ", ";
        rt::Value item;  // a copy: printing it may grow the stack under `f`
        const rt::Value& v = f.container;
        switch (v.kind()) {
        case rt::Kind::Array: item = v.asArray()->at(i); break;
        case rt::Kind::List: item = v.asList()->items[i]; break;
        case rt::Kind::Enum: item = v.asEnum()->args[i]; break;
        case rt::Kind::Record:
            key(v.asRecord()->fields[i].first.stringView());
            item = v.asRecord()->fields[i].second;
            break;
        case rt::Kind::IntMap:
            // JSON keys must be strings, so the integer key 5 is printed as "5".
            key(std::to_string(v.asIntMap()->entries[i].first));
            item = v.asIntMap()->entries[i].second;
            break;
        case rt::Kind::StringMap:
            key(v.asStringMap()->entries[i].first.stringView());
            item = v.asStringMap()->entries[i].second;
            break;
        default:
            key(f.fields[i].first);
            item = f.fields[i].second;
            break;
        }
        // If this opens a container, its frame is now innermost, and the following steps finish it
        // before this one goes on.
        value(item);
    }
};

}  // namespace json_detail

std::string toJson(const rt::Value& v, const JsonLimits& limits) { return json_detail::Writer(limits, nullptr).run(v); }

// False means that the file refused a write. A JsonError for size or depth is not caught here and
// reaches the caller, possibly after part of the text was written.
bool writeJson(std::FILE* out, const rt::Value& v, const JsonLimits& limits) {
    try {
        json_detail::Writer(limits, out).run(v);
        return true;
    } catch (const json_detail::WriteRefused&) {
        return false;
    }
}

// The text after "error: " for a failed decoding.
std::string errorMessage(const rt::Error& e, const JsonLimits& limits) {
    const rt::Value& raised = e.value();
    // A raised string is returned as it is, without quotes or escapes; any other value is shown as
    // JSON.
    if (raised.kind() == rt::Kind::String) return std::string(raised.stringView());
    try {
        return toJson(raised, limits);
    } catch (const JsonError& j) {
        // A value too large or too deep to print is replaced by the message that says which limit
        // it broke.
        return j.what();
    }
}

}  // namespace tagdump
