// tagdump.cpp - prints a value of the tagged text format as one JSON document.
//
//     tagdump [FILE]            # FILE, or standard input when absent or "-"
//     build/tagdump font/morvel.txt
//
// Decodes with Unserializer::run and the class registry of the demo (its own
// and the platform's display classes; the window module is never loaded).
// Exit status: 0 with the JSON and a line end on standard output; 1 with
// "error: MESSAGE" on standard error and nothing on standard output when
// decoding fails (MESSAGE byte for byte; a non-string raised by tag `x` as
// its JSON) or when the value cannot be printed (nested deeper than the
// printer goes, or more than 256 MiB of JSON); 2 with "tagdump: ..." on a
// usage or file error.
//
// JSON mapping, one line, ", " between items and ": " after keys:
//   null, true, false; integers as such; floats always with "." or an
//   exponent in the shortest digits that read back (0.0, 1.5, 1e+300),
//   NaN, Infinity, -Infinity, -0.0; strings with every byte one character
//   ('"' and '\' escaped, bytes below 0x20 and from 0x80 as \u00xx);
//   arrays as arrays; records as objects, fields in the order first set;
//   {"$intmap": {"KEY": V}}, {"$strmap": {...}}, {"$list": [...]},
//   {"$bytes": "lowercase hex"}, {"$date": "YYYY-MM-DD hh:mm:ss"},
//   {"$class": "dotted.Name", "$fields": {declared fields, in order}},
//   {"$enum": "Name", "$tag": "Ctor", "$args": [...]}; functions and class
//   handles (which decoding never yields by itself) as {"$function": true}
//   and {"$type": "Name"}. A container met again while it is being printed
//   prints {"$cycle": true}; a shared part that is no cycle prints in full
//   wherever it appears.
//
// The printer keeps its own stack, so depth costs heap, not machine stack.
//
// Built with TAGDUMP_NO_MAIN the file is only the printer and the tool's
// body, for tests that include it.
#include "font/Unserializer.h"
#include "runtime/Error.h"
#include "runtime/Object.h"

#if TAGDUMP_DEMO_CLASSES
#include "app/Test.h"
#include "platform/PlatformClasses.h"
#include "text/TextClasses.h"
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace tagdump {

struct JsonLimits {
    size_t maxBytes = size_t(256) << 20;
    size_t maxDepth = 100000;
};

// A value that the printer will not print; what() is the message.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json_detail {

void appendDouble(std::string& out, double d) {
    if (std::isnan(d)) { out += "NaN"; return; }
    if (std::isinf(d)) { out += d > 0 ? "Infinity" : "-Infinity"; return; }
    char buf[40];
    char* end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    out.append(buf, end);
    if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) == end) out += ".0";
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
    size_t next = 0;
    // Instances: their declared fields, read once when the frame opens.
    std::vector<std::pair<std::string, rt::Value>> fields;
};

class Writer {
public:
    explicit Writer(const JsonLimits& limits) : limits_(limits) {}

    std::string run(const rt::Value& root) {
        value(root);
        while (!stack_.empty()) step();
        return std::move(out_);
    }

private:
    const JsonLimits& limits_;
    std::string out_;
    std::vector<Frame> stack_;
    std::unordered_set<const rt::HeapObj*> open_;

    void checkSize() {
        if (out_.size() > limits_.maxBytes)
            throw JsonError("JSON output larger than " + std::to_string(limits_.maxBytes) + " bytes");
    }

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
        if (stack_.size() >= limits_.maxDepth)
            throw JsonError("Value nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
        opening(v);
        stack_.push_back(std::move(f));
    }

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
        case rt::Kind::Array: return v.asArray()->items.size();
        case rt::Kind::Record: return v.asRecord()->fields.size();
        case rt::Kind::List: return v.asList()->items.size();
        case rt::Kind::IntMap: return v.asIntMap()->entries.size();
        case rt::Kind::StringMap: return v.asStringMap()->entries.size();
        case rt::Kind::Enum: return v.asEnum()->args.size();
        default: return f.fields.size();
        }
    }

    static const char* closing(rt::Kind k) {
        switch (k) {
        case rt::Kind::Array: return "]";
        case rt::Kind::Record: return "}";
        case rt::Kind::List: case rt::Kind::Enum: return "]}";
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
            open_.erase(f.container.heap());
            stack_.pop_back();
            checkSize();
            return;
        }
        ++f.next;
        if (i > 0) out_ += ", ";
        rt::Value item;  // a copy: printing it may grow the stack under `f`
        const rt::Value& v = f.container;
        switch (v.kind()) {
        case rt::Kind::Array: item = v.asArray()->items[i]; break;
        case rt::Kind::List: item = v.asList()->items[i]; break;
        case rt::Kind::Enum: item = v.asEnum()->args[i]; break;
        case rt::Kind::Record:
            key(v.asRecord()->fields[i].first.stringView());
            item = v.asRecord()->fields[i].second;
            break;
        case rt::Kind::IntMap:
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
        value(item);
    }
};

}  // namespace json_detail

std::string toJson(const rt::Value& v, const JsonLimits& limits = {}) { return json_detail::Writer(limits).run(v); }

void registerClasses() {
#if TAGDUMP_DEMO_CLASSES
    nme::registerClasses();
    tovan::gui::text::registerClasses();
    rt::registerClass(Test::info());
#endif
    morvel::font::Unserializer::DEFAULT_RESOLVER = rt::registryResolver();
}

// The text after "error: " for a failed decoding.
std::string errorMessage(const rt::Error& e, const JsonLimits& limits) {
    const rt::Value& raised = e.value();
    if (raised.kind() == rt::Kind::String) return std::string(raised.stringView());
    try {
        return toJson(raised, limits);
    } catch (const JsonError& j) {
        return j.what();
    }
}

bool readAll(std::FILE* f, std::string& out) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return !std::ferror(f);
}

void writeAll(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

int runTool(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err, const JsonLimits& limits = {}) {
    const bool fromStdin = argc < 2 || std::strcmp(argv[1], "-") == 0;
    if (argc > 2 || (!fromStdin && argv[1][0] == '-')) {
        writeAll(err, "tagdump: usage: tagdump [FILE]   (no FILE or \"-\": standard input)\n");
        return 2;
    }
    std::string text;
    if (fromStdin) {
        if (!readAll(in, text)) {
            writeAll(err, "tagdump: cannot read standard input\n");
            return 2;
        }
    } else {
        std::FILE* f = std::fopen(argv[1], "rb");
        const bool ok = f && readAll(f, text);
        const int error = errno;
        if (f) std::fclose(f);
        if (!ok) {
            writeAll(err, std::string("tagdump: cannot read ") + argv[1] + ": " + std::strerror(error) + "\n");
            return 2;
        }
    }

    rt::Value result;
    bool failed = false;
    std::string message, json;
    try {
        result = morvel::font::Unserializer::run(rt::Value::string(text));
    } catch (const rt::Error& e) {
        failed = true;
        message = errorMessage(e, limits);
        rt::reclaim(e.value());
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    }
    if (!failed) {
        try {
            json = toJson(result, limits) + "\n";
        } catch (const JsonError& j) {
            failed = true;
            message = j.what();
        }
        rt::reclaim(result);
    }
    if (failed) {
        writeAll(err, "error: " + message + "\n");
        return 1;
    }
    writeAll(out, json);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        writeAll(err, "tagdump: cannot write standard output\n");
        return 2;
    }
    return 0;
}

}  // namespace tagdump

#ifndef TAGDUMP_NO_MAIN
int main(int argc, char** argv) {
    tagdump::registerClasses();
    return tagdump::runTool(argc, argv, stdin, stdout, stderr);
}
#endif
