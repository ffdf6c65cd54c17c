// Unserializer.cpp - the tagged text decoder.
//
// Error messages (rt::Error with a string value), exactly:
//   "Invalid char C at position P"     no tag at P (C empty at the end mark)
//   "Invalid string length"            "Invalid bytes length"
//   "Invalid string reference"         "Invalid reference"
//   "Invalid object"                   "Invalid object key"
//   "Invalid IntHash format"           "Invalid custom data"
//   "Class not found NAME"             "Enum not found NAME"
//   "Unknown enum index NAME@I"        "Unknown enum tag ENUM.TAG"
//   "Invalid enum format"              "Invalid bytes"
//   "Nesting too deep at position P"   "Invalid array length at position P"
//   "Invalid date at position P"
// plus the runtime's own: "Invalid field NAME" (a `c` field its class does
// not know), "Not a function TAG" (an enum member given arguments that is no
// constructor), "Class NAME cannot be created by name". Tag `x` raises the
// decoded value itself.
//
// Choices where the format leaves room:
//   - a negative `y`/`s` length is a length error; a `u` count below 1 adds
//     nothing; a character outside BASE64 in `s` is "Invalid bytes";
//   - keys (records, `c` fields, string maps) must be strings, numbers or
//     booleans: null and every by-reference value are "Invalid object key",
//     since the text of a shared graph can grow exponentially with the text;
//     for the same reason a by-reference class, enum or constructor name is
//     "not found" as "<kind>" without asking the resolver;
//   - `v` must read "YYYY-MM-DD hh:mm:ss" with month 1-12, day 1-31, hours
//     0-23, minutes and seconds 0-59;
//   - `C` looks the custom operation up as "hxUnserialize" and passes the
//     decoder (or, for a decoder no handle owns, a stand-in that forwards to
//     it only during the call);
//   - an enum member without arguments that is a constructor function is
//     called with no arguments rather than handed out as a function;
//   - a raised container whose text form would pass 64 KiB gets the text
//     "<kind>" (the raised value itself is unchanged).
#include "font/Unserializer.h"

#include "runtime/Error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

namespace morvel::font {

using rt::Value;

rt::Value Unserializer::DEFAULT_RESOLVER;
std::optional<std::array<int8_t, 256>> Unserializer::CODES;

namespace {

// Failures. Kept out of line so that the recursive readers keep small frames.
[[noreturn, gnu::noinline, gnu::cold]] void fail(const char* message) { throw rt::Error(message); }

[[noreturn, gnu::noinline, gnu::cold]] void failAt(const char* message, int64_t position) {
    throw rt::Error(std::string(message) + " at position " + std::to_string(position));
}

[[noreturn, gnu::noinline, gnu::cold]] void failChar(int c, int32_t position) {
    std::string m = "Invalid char ";
    if (c != 0) m += static_cast<char>(c);
    failAt(m.c_str(), position);
}

[[noreturn, gnu::noinline, gnu::cold]] void failNamed(const char* prefix, std::string_view name) {
    throw rt::Error(prefix + std::string(name));
}

struct DepthScope {
    int32_t& depth;
    explicit DepthScope(int32_t& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
};

// Float text -----------------------------------------------------------------

constexpr std::array<bool, 256> makeFloatChars() {
    std::array<bool, 256> t{};
    for (char c : std::string_view("+,-./0123456789eE")) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> kFloatChar = makeFloatChars();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal number that from_chars found out of range: does its
// magnitude lie above 1 (overflow) rather than below (underflow)?
bool magnitudeAboveOne(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    int64_t exponent10 = 0;  // of the first non-zero digit
    bool seenNonZero = false, afterPoint = false;
    int64_t intDigits = 0, leadingFractionZeros = 0;
    for (; p < end && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') { afterPoint = true; continue; }
        if (!seenNonZero && *p != '0') {
            seenNonZero = true;
            exponent10 = afterPoint ? -(leadingFractionZeros + 1) : 0;
        }
        if (!afterPoint && seenNonZero) ++intDigits;
        if (afterPoint && !seenNonZero) ++leadingFractionZeros;
    }
    if (!seenNonZero) return false;
    if (intDigits > 0) exponent10 = intDigits - 1;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t e = 0;
        for (; p < end && isDigit(*p); ++p) e = std::min<int64_t>(e * 10 + (*p - '0'), 1'000'000'000);
        exponent10 += negative ? -e : e;
    }
    return exponent10 >= 0;
}

// The value of the longest leading decimal number of [p, end), else NaN.
double parseFloatTextSlow(const char* p, const char* end) {
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return std::numeric_limits<double>::quiet_NaN();  // one sign only
    }
    double d = 0;
    auto [stop, ec] = std::from_chars(p, end, d, std::chars_format::general);
    if (ec == std::errc()) return d;
    if (ec != std::errc::result_out_of_range) return std::numeric_limits<double>::quiet_NaN();
    const bool negative = *p == '-';
    const double magnitude = magnitudeAboveOne(p, stop) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the float text at [p, end): returns where its run of float
// characters ends and stores the value. Short numbers take the exact fast
// path: a mantissa below 2^53 and a power of ten up to 1e22 are both exact
// doubles, so one IEEE multiplication or division rounds correctly. Anything
// else goes to from_chars.
const char* scanFloat(const char* p, const char* end, double& value) {
    const char* start = p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && isDigit(*p); ++p, ++digits, ++fractionDigits)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    int exponent = 0;
    bool plain = digits > 0 && digits <= 19;
    if (plain && p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q < end && (*q == '-' || *q == '+')) negativeExponent = *q++ == '-';
        if (q < end && isDigit(*q)) {
            for (; q < end && isDigit(*q) && exponent < 100000; ++q) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
            p = q;
        }
    }
    while (p < end && kFloatChar[static_cast<unsigned char>(*p)]) ++p;  // the rest of the run
    const int exp10 = exponent - fractionDigits;
    if (plain && mantissa <= (uint64_t(1) << 53) && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(static_cast<int64_t>(mantissa));  // exact: at most 2^53
        d = exp10 < 0 ? d / kExactPowersOf10[-exp10] : d * kExactPowersOf10[exp10];
        value = negative ? -d : d;
    } else {
        value = parseFloatTextSlow(start, p);
    }
    return p;
}

// A decimal integer at [p, end): an optional leading "-", then digits.
const char* scanInt(const char* p, const char* end, int32_t& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint32_t k = 0;  // wraps like 32-bit signed arithmetic, without overflow
    for (; p < end && isDigit(*p); ++p) k = k * 10u + static_cast<uint32_t>(*p - '0');
    value = static_cast<int32_t>(negative ? 0u - k : k);
    return p;
}

// Strings --------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

Value unescape(const char* s, size_t n) {
    const char* end = s + n;
    if (std::find_if(s, end, [](char c) { return c == '%' || c == '+'; }) == end) return Value::string({s, n});
    std::string out;
    out.reserve(n);
    for (const char* p = s; p < end; ++p) {
        if (*p == '+') {
            out += ' ';
        } else if (*p != '%') {
            out += *p;
        } else if (end - p >= 3) {
            out += static_cast<char>(hexValue(p[1]) << 4 | hexValue(p[2]));
            p += 2;
        } else if (end - p == 2) {
            out += static_cast<char>(hexValue(p[1]) << 4);
            ++p;
        }  // a trailing "%" is dropped
    }
    return Value::string(out);
}

// Keys and names -----------------------------------------------------------

bool isPlainScalar(const Value& v) {
    return v.kind() == rt::Kind::Bool || v.kind() == rt::Kind::Int || v.kind() == rt::Kind::Double;
}

// The text of a class, enum or constructor name; false for a by-reference
// value, whose `out` is then "<kind>".
bool nameText(const Value& v, std::string& out) {
    if (v.kind() == rt::Kind::String) {
        out.assign(v.stringView());
        return true;
    }
    if (v.isNull() || isPlainScalar(v)) {
        out = v.toString();
        return true;
    }
    out = std::string("<") + rt::kindName(v.kind()) + ">";
    return false;
}

// Text of a raised value: the runtime's text form when it is short, else a
// stand-in, because a small text can build a shared graph whose written form
// is astronomically long.
struct TextBudget {
    size_t left;
    std::vector<const rt::HeapObj*> open;
    bool spend(size_t n) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
};

// Mirrors the walk of Value::toString (same cycle and depth cut-offs) and
// spends at least what it would write.
bool fitsText(const Value& v, int depth, TextBudget& b) {
    constexpr int kTextMaxDepth = 64;
    switch (v.kind()) {
    case rt::Kind::String: return b.spend(v.stringView().size());
    case rt::Kind::Bytes: return b.spend(2 * v.asBytes()->data.size());
    case rt::Kind::Instance: return b.spend(v.asObject()->classInfo()->name.size());
    case rt::Kind::Class: return b.spend(v.classValue()->name.size() + 8);
    case rt::Kind::Array: case rt::Kind::List: case rt::Kind::Record:
    case rt::Kind::IntMap: case rt::Kind::StringMap: case rt::Kind::Enum: break;
    default: return b.spend(32);
    }
    const rt::HeapObj* p = v.heap();
    if (std::find(b.open.begin(), b.open.end(), p) != b.open.end()) return b.spend(8);
    if (depth >= kTextMaxDepth) return b.spend(3);
    b.open.push_back(p);
    bool ok = b.spend(2);
    auto item = [&](size_t extra, const Value& x) { ok = ok && b.spend(extra + 2) && fitsText(x, depth + 1, b); };
    switch (v.kind()) {
    case rt::Kind::Array: for (const Value& x : v.asArray()->items) item(0, x); break;
    case rt::Kind::List: for (const Value& x : v.asList()->items) item(0, x); break;
    case rt::Kind::Record: for (const auto& kv : v.asRecord()->fields) item(kv.first.stringView().size() + 2, kv.second); break;
    case rt::Kind::IntMap: for (const auto& kv : v.asIntMap()->entries) item(15, kv.second); break;
    case rt::Kind::StringMap: for (const auto& kv : v.asStringMap()->entries) item(kv.first.stringView().size() + 4, kv.second); break;
    default: {
        const rt::EnumValue* e = v.asEnum();
        ok = ok && b.spend(e->tag.size());
        for (const Value& x : e->args) item(0, x);
    }
    }
    b.open.pop_back();
    return ok;
}

[[noreturn, gnu::noinline, gnu::cold]] void raiseValue(Value v) {
    if (!v.heap() || v.kind() == rt::Kind::String) throw rt::Error(std::move(v));
    TextBudget budget{size_t(1) << 16, {}};
    if (fitsText(v, 0, budget)) throw rt::Error(std::move(v));
    std::string text = std::string("<") + rt::kindName(v.kind()) + ">";
    throw rt::Error(std::move(v), std::move(text));
}

// Dates ----------------------------------------------------------------------

bool readField(const char* s, int n, int lo, int hi, int& out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return v >= lo && v <= hi;
}

bool parseDate(const char* s, rt::Date& d) {
    return s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
           readField(s, 4, 0, 9999, d.year) && readField(s + 5, 2, 1, 12, d.month) &&
           readField(s + 8, 2, 1, 31, d.day) && readField(s + 11, 2, 0, 23, d.hour) &&
           readField(s + 14, 2, 0, 59, d.minute) && readField(s + 17, 2, 0, 59, d.second);
}

// Resolvers ------------------------------------------------------------------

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

const rt::ClassInfo* resolve(const Value& resolver, const char* operation, const Value& name) {
    Value found = rt::callMethod(resolver, operation, std::span<const Value>(&name, 1));
    return found.classValue();
}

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

// Class-wide ---------------------------------------------------------------------

rt::ClassInfo& Unserializer::info() {
    static rt::ClassInfo c = makeInfo();
    return c;
}

Value Unserializer::defaultResolver() { return DEFAULT_RESOLVER.isNull() ? rt::registryResolver() : DEFAULT_RESOLVER; }

std::array<int8_t, 256> Unserializer::initCodes() {
    std::array<int8_t, 256> codes;
    codes.fill(-1);
    for (size_t i = 0; i < BASE64.size(); ++i) codes[static_cast<unsigned char>(BASE64[i])] = static_cast<int8_t>(i);
    return codes;
}

Value Unserializer::run(const Value& text) { return make(text)->unserialize(); }

Unserializer::Unserializer(const Value& text) {
    if (const rt::String* s = text.asString()) {
        buf = text;
        data_ = s->data;
        hasText_ = true;
        length = static_cast<int32_t>(std::min<size_t>(s->length, std::numeric_limits<int32_t>::max() - 1));
    }
    setResolver(defaultResolver());
}

rt::Ref<Unserializer> Unserializer::make(const Value& text) { return rt::makeRef<Unserializer>(text); }

void Unserializer::forEachRef(const std::function<void(const Value&)>& f) const {
    f(buf);
    for (const Value& v : cache) f(v);
    for (const Value& v : scache) f(v);
    f(resolver);
}

void Unserializer::dropRefs(std::vector<Value>& out) {
    // From here on the decoder reads as if it had no text.
    data_ = nullptr;
    hasText_ = false;
    length = 0;
    pos = 0;
    out.push_back(std::move(buf));
    for (Value& v : cache) out.push_back(std::move(v));
    for (Value& v : scache) out.push_back(std::move(v));
    out.push_back(std::move(resolver));
    buf = Value();
    resolver = Value();
    cache.clear();
    scache.clear();
}

// Operations -------------------------------------------------------------------

void Unserializer::setResolver(const Value& r) { resolver = r.isNull() ? Value(rt::makeRef<EmptyResolver>()) : r; }

Value Unserializer::getResolver() const { return resolver; }

int Unserializer::get(int32_t p) const {
    return static_cast<uint32_t>(p) < static_cast<uint32_t>(length) ? static_cast<int8_t>(data_[p]) : 0;
}

int32_t Unserializer::readDigits() {
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(length)) return 0;
    int32_t k;
    pos = static_cast<int32_t>(scanInt(data_ + pos, data_ + length, k) - data_);
    return k;
}

Value Unserializer::unserialize() {
    if (depth_ > 0) return readValue();  // a custom operation reading its data
    const size_t firstEntry = cache.size();
    try {
        Value v = readValue();
        if (mayDetach_) dropDetached(firstEntry, v);
        return v;
    } catch (const rt::Error& e) {
        dropDetached(firstEntry, e.value());
        throw;
    } catch (...) {
        dropDetached(firstEntry, Value());
        throw;
    }
}

Value Unserializer::readValue() {
    const int32_t at = pos;
    DepthScope level(depth_);
    if (depth_ > maxDepth) failAt("Nesting too deep", at);
    const int c = peek();
    if (hasText_) ++pos;
    switch (c) {
    case 'n': return Value();
    case 't': return Value(true);
    case 'f': return Value(false);
    case 'z': return Value(int32_t(0));
    case 'i': return Value(readDigits());
    case 'd': return Value(readFloat());
    case 'k': return Value(std::numeric_limits<double>::quiet_NaN());
    case 'm': return Value(-std::numeric_limits<double>::infinity());
    case 'p': return Value(std::numeric_limits<double>::infinity());
    case 'y': return readString();
    case 'R': return readStringRef();
    case 'r': return readReference();
    case 'a': return readArray();
    case 'o': return readRecord();
    case 'q': return readIntMap();
    case 'b': return readStringMap();
    case 'l': return readList();
    case 'v': return readDate(at);
    case 's': return readBytes();
    case 'c': return readInstance(false);
    case 'C': return readInstance(true);
    case 'w': return readEnumByName();
    case 'j': return readEnumByIndex();
    case 'x': raise();
    default: --pos; failChar(c, pos);
    }
}

double Unserializer::readFloat() {
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(length)) return std::numeric_limits<double>::quiet_NaN();
    const char* start = data_ + pos;
    double d;
    const char* p = scanFloat(start, data_ + length, d);
    pos += static_cast<int32_t>(p - start);
    return d;
}

Value Unserializer::readString() {
    const int32_t n = readDigits();
    if (peek() != ':') fail("Invalid string length");
    ++pos;
    if (n < 0 || n > length - pos) fail("Invalid string length");
    Value s = unescape(data_ + pos, static_cast<size_t>(n));
    pos += n;
    scache.push_back(s);
    return s;
}

Value Unserializer::readStringRef() {
    const int32_t i = readDigits();
    if (i < 0 || static_cast<size_t>(i) >= scache.size()) fail("Invalid string reference");
    return scache[static_cast<size_t>(i)];
}

Value Unserializer::readReference() {
    const int32_t i = readDigits();
    if (i < 0 || static_cast<size_t>(i) >= cache.size()) fail("Invalid reference");
    return cache[static_cast<size_t>(i)];
}

// The font's bulk: runs of `d` and `i` elements, read without nested calls
// and with the position in a register rather than in `pos`.
void Unserializer::readNumberRun(std::vector<Value>& items) {
    const char* p = data_ + pos;
    const char* end = data_ + length;
    while (p < end) {
        if (*p == 'd') {
            double d;
            p = scanFloat(p + 1, end, d);
            items.emplace_back(d);
        } else if (*p == 'i') {
            int32_t k;
            p = scanInt(p + 1, end, k);
            items.emplace_back(k);
        } else {
            break;
        }
    }
    pos = static_cast<int32_t>(p - data_);
}

Value Unserializer::readArray() {
    rt::Ref<rt::Array> a = rt::Array::make();
    cache.emplace_back(a);
    std::vector<Value>& items = a->items;
    if (peek() != 'h') items.reserve(8);
    for (;;) {
        const int c = peek();
        if (c == 'h') {
            ++pos;
            return Value(a);
        }
        if ((c == 'd' || c == 'i') && depth_ < maxDepth) {
            readNumberRun(items);
            continue;
        }
        if (c != 'u') {
            items.push_back(readValue());
            continue;
        }
        const int32_t at = pos++;
        const int32_t n = readDigits();
        if (n <= 0) continue;
        if (n > maxNullElements - nullsAdded_) failAt("Invalid array length", at);
        nullsAdded_ += n;
        items.resize(items.size() + static_cast<size_t>(n));
    }
}

Value Unserializer::readKey() {
    Value k = readValue();
    if (k.kind() == rt::Kind::String) return k;
    if (!isPlainScalar(k)) fail("Invalid object key");
    return Value::string(k.toString());
}

void Unserializer::unserializeObject(const Value& o) {
    rt::Record* record = o.asRecord();
    if (!record) mayDetach_ = true;  // a class may keep a converted copy of a field, or nothing
    for (;;) {
        if (pos >= length) fail("Invalid object");
        if (peek() == 'g') {
            ++pos;
            return;
        }
        Value key = readKey();
        Value v = readValue();
        if (!record)
            rt::setField(o, key.stringView(), v);
        else if (record->set(key, std::move(v)))
            mayDetach_ = true;  // the replaced value may be orphaned
    }
}

Value Unserializer::readRecord() {
    rt::Ref<rt::Record> r = rt::Record::make();
    Value record(r);
    cache.push_back(record);
    unserializeObject(record);
    return record;
}

Value Unserializer::readIntMap() {
    rt::Ref<rt::IntMap> m = rt::IntMap::make();
    cache.emplace_back(m);
    int c = peek();
    ++pos;
    while (c == ':') {
        const int32_t key = readDigits();
        const size_t before = m->entries.size();
        m->set(key, readValue());
        if (m->entries.size() == before) mayDetach_ = true;  // replaced an entry
        c = peek();
        ++pos;
    }
    if (c != 'h') fail("Invalid IntHash format");
    return Value(m);
}

Value Unserializer::readStringMap() {
    rt::Ref<rt::StringMap> m = rt::StringMap::make();
    cache.emplace_back(m);
    while (peek() != 'h') {
        Value key = readKey();
        const size_t before = m->entries.size();
        m->set(key, readValue());
        if (m->entries.size() == before) mayDetach_ = true;
    }
    ++pos;
    return Value(m);
}

Value Unserializer::readList() {
    rt::Ref<rt::List> l = rt::List::make();
    cache.emplace_back(l);
    while (peek() != 'h') l->add(readValue());
    ++pos;
    return Value(l);
}

Value Unserializer::readDate(int32_t at) {
    constexpr int32_t kDateLength = 19;
    auto d = rt::makeRef<rt::Date>();
    if (pos < 0 || length - pos < kDateLength || !parseDate(data_ + pos, *d)) failAt("Invalid date", at);
    pos += kDateLength;
    cache.emplace_back(d);
    return Value(d);
}

Value Unserializer::readBytes() {
    const int32_t n = readDigits();
    if (peek() != ':') fail("Invalid bytes length");
    ++pos;
    if (n < 0 || n > length - pos) fail("Invalid bytes length");
    if (!CODES) CODES = initCodes();
    const std::array<int8_t, 256>& codes = *CODES;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data_ + pos);
    const size_t count = static_cast<size_t>(n);
    const size_t tail = count % 4;
    std::vector<uint8_t> out;
    out.reserve(count / 4 * 3 + (tail > 1 ? tail - 1 : 0));
    int8_t c[4];
    for (size_t i = 0; i < count; i += 4) {
        const size_t group = std::min<size_t>(4, count - i);
        for (size_t k = 0; k < 4; ++k) {
            c[k] = k < group ? codes[s[i + k]] : 0;
            if (c[k] < 0) fail("Invalid bytes");
        }
        if (group >= 2) out.push_back(static_cast<uint8_t>(c[0] << 2 | c[1] >> 4));
        if (group >= 3) out.push_back(static_cast<uint8_t>((c[1] & 15) << 4 | c[2] >> 2));
        if (group == 4) out.push_back(static_cast<uint8_t>((c[2] & 3) << 6 | c[3]));
    }
    pos += n;
    auto bytes = rt::makeRef<rt::Bytes>(std::move(out));
    cache.emplace_back(bytes);
    return Value(bytes);
}

Value Unserializer::readInstance(bool custom) {
    Value nameValue = readValue();
    std::string name;
    const rt::ClassInfo* cls = nullptr;
    if (nameText(nameValue, name)) {
        Value key = nameValue.kind() == rt::Kind::String ? nameValue : Value::string(name);
        cls = resolve(resolver, "resolveClass", key);
    }
    if (!cls) failNamed("Class not found ", name);
    Value instance = rt::createEmptyInstance(*cls);
    cache.push_back(instance);
    if (!custom) {
        unserializeObject(instance);
        return instance;
    }
    mayDetach_ = true;
    Value op = rt::getField(instance, "hxUnserialize");
    rt::Function* f = op.asFunction();
    if (!f) fail("Invalid custom data");
    callCustomDecoding(*f);
    if (peek() != 'g') fail("Invalid custom data");
    ++pos;
    return instance;
}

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

const rt::ClassInfo* Unserializer::readEnumType(std::string& name) {
    Value nameValue = readValue();
    const rt::ClassInfo* e = nullptr;
    if (nameText(nameValue, name)) {
        Value key = nameValue.kind() == rt::Kind::String ? nameValue : Value::string(name);
        e = resolve(resolver, "resolveEnum", key);
    }
    if (!e) failNamed("Enum not found ", name);
    return e;
}

Value Unserializer::readEnumByName() {
    std::string name;
    const rt::ClassInfo* e = readEnumType(name);
    Value tagValue = readValue();
    std::string tag;
    if (!nameText(tagValue, tag)) failNamed("Unknown enum tag ", e->name + "." + tag);
    return unserializeEnum(*e, tag);
}

Value Unserializer::readEnumByIndex() {
    std::string name;
    const rt::ClassInfo* e = readEnumType(name);
    ++pos;  // the separator, unread
    const int32_t index = readDigits();
    if (index < 0 || static_cast<size_t>(index) >= e->constructors.size())
        failNamed("Unknown enum index ", name + "@" + std::to_string(index));
    const std::string tag = e->constructors[static_cast<size_t>(index)];
    return unserializeEnum(*e, tag);
}

Value Unserializer::unserializeEnum(const rt::ClassInfo& e, std::string_view tag) {
    const Value* found = e.findStatic(tag);
    if (!found) failNamed("Unknown enum tag ", e.name + "." + std::string(tag));
    const Value member = *found;
    if (peek() != ':') fail("Invalid enum format");
    ++pos;
    const int32_t count = readDigits();
    Value result;
    if (count == 0) {
        // A constructor with arguments given none is still called, so that no
        // shared function of the enumeration becomes part of decoded data.
        rt::Function* f = member.asFunction();
        result = f ? f->call() : member;
    } else {
        std::vector<Value> args;
        for (int32_t i = 0; i < count; ++i) args.push_back(readValue());
        rt::Function* f = member.asFunction();
        if (!f) failNamed("Not a function ", tag);
        mayDetach_ = true;  // the constructor may keep only part of its arguments
        result = f->call(args);
    }
    cache.push_back(result);
    return result;
}

void Unserializer::raise() { raiseValue(readValue()); }

// Reclamation ------------------------------------------------------------------

// Breaks the links of everything cached since `firstEntry` that neither
// `keep`, nor an earlier entry, nor the resolver reaches (the decoder itself
// does not count), so that cycles among values nobody can reach any more are
// freed.
void Unserializer::dropDetached(size_t firstEntry, const Value& keep) {
    mayDetach_ = false;
    if (firstEntry >= cache.size()) return;
    std::unordered_set<const rt::HeapObj*> kept{this};
    std::vector<const rt::HeapObj*> todo;
    const std::function<void(const Value&)> mark = [&](const Value& v) {
        if (const rt::HeapObj* p = v.heap(); p && kept.insert(p).second) todo.push_back(p);
    };
    for (size_t i = 0; i < firstEntry; ++i) mark(cache[i]);
    mark(keep);
    mark(resolver);
    mark(buf);
    while (!todo.empty()) {
        const rt::HeapObj* p = todo.back();
        todo.pop_back();
        p->forEachRef(mark);
    }

    std::vector<rt::HeapObj*> doomed;
    std::unordered_set<const rt::HeapObj*> seen;
    const std::function<void(const Value&)> collect = [&](const Value& v) {
        rt::HeapObj* p = v.heap();
        if (p && !kept.count(p) && seen.insert(p).second) doomed.push_back(p);
    };
    for (size_t i = firstEntry; i < cache.size(); ++i) collect(cache[i]);
    for (size_t i = 0; i < doomed.size(); ++i) doomed[i]->forEachRef(collect);

    for (rt::HeapObj* p : doomed) rt::retain(p);  // keeps every member alive until all links are cut
    std::vector<Value> cut;
    for (rt::HeapObj* p : doomed) p->dropRefs(cut);
    cut.clear();
    for (rt::HeapObj* p : doomed) rt::release(p);
}

}  // namespace morvel::font
