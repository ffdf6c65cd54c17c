// Unserializer.cpp - the tagged text decoder: its grammar and the values it builds.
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
//   "Invalid date at position P"       "Object key text too long at position P"
// plus the runtime's own: "Invalid field NAME" (a `c` field its class does
// not know), "Not a function TAG" (an enum member given arguments that is no
// constructor), "Class NAME cannot be created by name". Tag `x` raises the
// decoded value itself.
//
// Choices where the format leaves room:
//   - a negative `y`/`s` length is a length error; a `u` count below 1 adds
//     nothing; a character outside kBase64 in `s` is "Invalid bytes";
//   - a key (records, `c` fields, string maps) of another kind than a string
//     is its text (rt::Value::toString); only null is "Invalid object key".
//     The text of a shared graph can grow exponentially with the text, so a
//     by-reference key whose text passes kMaxKeyText bytes, or whose text
//     takes the keys of one decoder past maxKeyTextTotal bytes, raises
//     "Object key text too long at position P"; for the same reason a
//     by-reference class, enum or constructor name is "not found" as
//     "<kind>" without asking the resolver;
//   - `v` must read "YYYY-MM-DD hh:mm:ss" with month 1-12, day 1-31, hours
//     0-23, minutes and seconds 0-59;
//   - `C` looks the custom operation up as "hxUnserialize" and passes the
//     decoder (or, for a decoder no handle owns, a stand-in that forwards to
//     it only during the call);
//   - an enum member read with a count of 0 is the member itself, also when
//     it is a constructor function (not called); the member is pinned, so
//     that releasing a decoded graph leaves the enumeration's function whole;
//   - a raised container whose text form would pass 64 KiB gets the text
//     "<kind>" (the raised value itself is unchanged).
//
// Sections:
//   Nesting               the guard that counts open levels
//   Keys and names        what may stand as a key or a class, enum or tag name
//   Raised values         the text that a value raised by `x` carries
//   Construction          run, the decoder's text, the references it holds
//   Values                the top-level call and the dispatch on one tag
//   Scalars and strings   numbers, `y`, `R`, `r`
//   Containers            `a`, `o`, `q`, `b`, `l`, and field pairs
//   Dates and bytes       `v`, `s`
//   Classes and enums     `c`, `C`, `w`, `j`
//   Reclamation           dropping what a failed or finished call orphaned
//
// The scanners under the grammar are in Scanners.h; the by-name face, the
// resolvers and the custom-decoding loan in UnserializerByName.cpp.
#include "font/Unserializer.h"

#include "font/DecodeFailures.h"
#include "font/Scanners.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <unordered_set>

namespace morvel::font {

using decode::fail;
using decode::failAt;
using decode::failChar;
using decode::failNamed;
using rt::Value;

std::optional<std::array<int8_t, 256>> Unserializer::byteCodes;

namespace {

// Keys and names --------------------------------------------------------------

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

// Raised values ---------------------------------------------------------------

// A raised container keeps its text form only while that is short: a small
// text can build a shared graph whose written form is astronomically long.
constexpr size_t kRaisedTextBudget = size_t(1) << 16;

[[noreturn, gnu::noinline, gnu::cold]] void raiseValue(Value v) {
    if (!v.heap() || v.kind() == rt::Kind::String) throw rt::Error(std::move(v));
    std::string text;
    if (!v.textWithin(kRaisedTextBudget, text)) text = std::string("<") + rt::kindName(v.kind()) + ">";
    throw rt::Error(std::move(v), std::move(text));
}

}  // namespace

// The object cache -------------------------------------------------------------

Value ObjectCache::operator[](size_t i) const {
    if (rt::HeapObj* p = objects_[i]) return Value(p);
    const auto at =
        std::lower_bound(plain_.begin(), plain_.end(), i, [](const auto& e, size_t k) { return e.first < k; });
    return at != plain_.end() && at->first == i ? at->second : Value();
}

void ObjectCache::push_back(const Value& v) {
    if (size_ == capacity_) {
        const size_t capacity = std::max<size_t>(16, 2 * capacity_);
        if (capacity > std::numeric_limits<size_t>::max() / sizeof(rt::HeapObj*)) throw std::bad_alloc();
        void* grown = std::realloc(objects_, capacity * sizeof(rt::HeapObj*));
        if (!grown) throw std::bad_alloc();
        objects_ = static_cast<rt::HeapObj**>(grown);
        capacity_ = capacity;
    }
    rt::HeapObj* p = v.heap();
    if (!p) plain_.emplace_back(size_, v);
    if (p) rt::retain(p);
    objects_[size_++] = p;
}

void ObjectCache::moveInto(std::vector<Value>& out) {
    out.reserve(out.size() + size_);
    for (size_t i = 0; i < size_; ++i)
        if (rt::HeapObj* p = objects_[i]) {
            out.emplace_back(p);
            objects_[i] = nullptr;
            rt::release(p);  // the count moved to the value
        }
    clear();
}

void ObjectCache::clear() noexcept {
    for (size_t i = 0; i < size_; ++i)
        if (rt::HeapObj* p = objects_[i]) rt::release(p);
    std::free(objects_);
    objects_ = nullptr;
    size_ = capacity_ = 0;
    plain_.clear();
}

// Construction ----------------------------------------------------------------

std::array<int8_t, 256> Unserializer::initCodes() { return base64Codes(kBase64); }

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
    cache.forEach(f);
    for (const Value& k : pendingKeys_) f(k);
    for (const rt::Ref<rt::String>& s : scache) f(Value(s));
    f(resolver);
}

void Unserializer::dropRefs(std::vector<Value>& out) {
    // From here on the decoder reads as if it had no text.
    data_ = nullptr;
    hasText_ = false;
    length = 0;
    pos = 0;
    out.push_back(std::move(buf));
    cache.moveInto(out);
    for (Value& k : pendingKeys_) out.push_back(std::move(k));
    for (rt::Ref<rt::String>& s : scache) out.emplace_back(std::move(s));
    out.push_back(std::move(resolver));
    buf = Value();
    resolver = Value();
    cache.clear();
    pendingKeys_.clear();
    scache.clear();
    distinctStrings_.clear();
    distinctSet_ = rt::newDistinctSet();  // the members dropped may live on
}

// Values ----------------------------------------------------------------------

int Unserializer::get(int32_t p) const {
    return static_cast<uint32_t>(p) < static_cast<uint32_t>(length) ? static_cast<int8_t>(data_[p]) : 0;
}

int32_t Unserializer::readDigits() {
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(length)) return 0;
    int32_t k;
    pos = static_cast<int32_t>(scanInt(data_ + pos, data_ + length, k) - data_);
    return k;
}

// A failure leaves the nesting where it was when the failed read began:
// readValue and readFields do not undo their own on the way out (see there).
Value Unserializer::unserialize() {
    const int32_t depth = depth_;
    const size_t keys = pendingKeys_.size();
    if (depth_ > 0) {  // a custom operation reading its data
        try {
            return readValue();
        } catch (...) {
            depth_ = depth;
            pendingKeys_.resize(keys);
            throw;
        }
    }
    const size_t firstEntry = cache.size();
    try {
        Value v = readValue();
        if (mayDetach_) dropDetached(firstEntry, v);
        return v;
    } catch (const rt::Error& e) {
        depth_ = depth;
        pendingKeys_.resize(keys);
        dropDetachedIfRoom(firstEntry, e.value());
        throw;
    } catch (...) {
        depth_ = depth;
        pendingKeys_.resize(keys);
        dropDetachedIfRoom(firstEntry, Value());
        throw;
    }
}

// The levels of nesting hold nothing that needs undoing when a read fails:
// under emscripten's exceptions every call made while a local waits for its
// destructor goes out to JavaScript and back, and those frames, one set per
// level, are what would fill the web's stack before the depth bound. So the
// depth is counted by hand and restored by unserialize, the value is built
// in the caller's slot, and the containers are held by the object cache.
Value Unserializer::readValue() {
    const int32_t at = pos;
    if (++depth_ > maxDepth) failAt("Nesting too deep", at);
    Value v = readTagged(at);
    --depth_;
    return v;
}

Value Unserializer::readTagged(int32_t at) {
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
    default: --pos; failChar(c, pos, pos < 0 || pos >= length);
    }
}

// Scalars and strings ---------------------------------------------------------

double Unserializer::readFloat() {
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(length)) return std::numeric_limits<double>::quiet_NaN();
    const char* start = data_ + pos;
    double d;
    const char* p = scanFloat(start, data_ + length, d);
    pos += static_cast<int32_t>(p - start);
    return d;
}

namespace {
// The text of `n` bytes at `s`, URL escapes undone.
Value unescaped(const char* s, size_t n) {
    return hasUrlEscapes(s, s + n) ? Value::string(unescapeUrl(s, s + n)) : Value::string({s, n});
}
}  // namespace

Value Unserializer::readString() {
    const int32_t n = readDigits();
    if (peek() != ':') fail("Invalid string length");
    ++pos;
    if (n < 0 || n > length - pos) fail("Invalid string length");
    Value s = unescaped(data_ + pos, static_cast<size_t>(n));
    pos += n;
    if (scache.size() < kDistinctStrings) joinDistinctSet(*s.asString());
    scache.emplace_back(s.asString());
    return s;
}

// `s` is new, so no other object can know it as a member yet.
void Unserializer::joinDistinctSet(rt::String& s) {
    if (distinctStrings_.size() >= kDistinctStrings) return;
    for (const Value& member : distinctStrings_)
        if (member.stringView() == s.view()) return;
    s.distinctSet = distinctSet_;
    distinctStrings_.emplace_back(&s);
}

Value Unserializer::readStringRef() {
    const int32_t i = readDigits();
    if (i < 0 || static_cast<size_t>(i) >= scache.size()) fail("Invalid string reference");
    return Value(scache[static_cast<size_t>(i)]);
}

Value Unserializer::readReference() {
    const int32_t i = readDigits();
    if (i < 0 || static_cast<size_t>(i) >= cache.size()) fail("Invalid reference");
    return cache[static_cast<size_t>(i)];
}

// Containers ------------------------------------------------------------------

// The font's bulk: runs of `d` and `i` elements, read by the run scanners
// into a scratch buffer first, so that an array that is nothing but one run
// takes one block of exactly its size.
void Unserializer::readNumberRun(rt::Array& a) {
    const char* p = data_ + pos;
    const char* end = data_ + length;
    while (p < end) {
        if (*p == 'd') {
            doubleRun_.clear();
            p = scanFloatRun(p, end, doubleRun_);
            a.appendDoubles(doubleRun_);
        } else if (*p == 'i') {
            intRun_.clear();
            p = scanIntRun(p, end, intRun_);
            a.appendInts(intRun_);
        } else {
            break;
        }
    }
    pos = static_cast<int32_t>(p - data_);
}

// A new array. One that opens with a run of numbers (the font's every array)
// is made with that run in its own block, sized once: the run holds no
// reference, so reading it before the array enters the cache changes nothing.
rt::Ref<rt::Array> Unserializer::startArray() {
    const int c = peek();
    if ((c != 'd' && c != 'i') || depth_ >= maxDepth) return rt::Array::make();
    const char* p = data_ + pos;
    rt::Ref<rt::Array> a;
    if (c == 'd') {
        doubleRun_.clear();
        p = scanFloatRun(p, data_ + length, doubleRun_);
        a = rt::Array::ofDoubles(doubleRun_);
    } else {
        intRun_.clear();
        p = scanIntRun(p, data_ + length, intRun_);
        a = rt::Array::ofInts(intRun_);
    }
    pos = static_cast<int32_t>(p - data_);
    return a;
}

Value Unserializer::readArray() {
    rt::Ref<rt::Array> a = startArray();
    cache.emplace_back(a);
    for (;;) {
        const int c = peek();
        if (c == 'h') {
            ++pos;
            a->shrinkToFit();
            return Value(a);
        }
        if ((c == 'd' || c == 'i') && depth_ < maxDepth) {
            readNumberRun(*a);
            continue;
        }
        if (c != 'u') {
            a->push(readValue());
            continue;
        }
        const int32_t at = pos++;
        const int32_t n = readDigits();
        if (n <= 0) continue;
        if (n > maxNullElements - nullsAdded_) failAt("Invalid array length", at);
        nullsAdded_ += n;
        a->pushNulls(static_cast<size_t>(n));
    }
}

// `slot` is set to the string cache's slot holding the key's string object
// where that is known, else to -1.
Value Unserializer::readKey(int32_t& slot) {
    slot = -1;
    if (peek() == 'R' && depth_ < maxDepth) {  // the usual key, without the general dispatch
        ++pos;
        const int32_t i = readDigits();
        if (i < 0 || static_cast<size_t>(i) >= scache.size()) fail("Invalid string reference");
        slot = i;
        return Value(scache[static_cast<size_t>(i)]);
    }
    const int32_t at = pos;
    Value k = readValue();
    if (k.kind() == rt::Kind::String) {
        if (!scache.empty() && scache.back().get() == k.asString()) slot = static_cast<int32_t>(scache.size() - 1);
        return k;
    }
    if (k.isNull()) fail("Invalid object key");
    if (isPlainScalar(k)) return Value::string(k.toString());
    mayDetach_ = true;  // only its text is kept: the key itself may be orphaned, in a cycle
    // A by-reference key: a small text can share parts into a graph whose
    // text is astronomically long, so each key's text and all of them
    // together are bounded.
    std::string text;
    if (!k.textWithin(kMaxKeyText, text)) failAt("Object key text too long", at);
    keyTextWritten_ += static_cast<int64_t>(text.size());
    if (keyTextWritten_ > maxKeyTextTotal) failAt("Object key text too long", at);
    return Value::string(text);
}

void Unserializer::unserializeObject(const Value& o) { readFields(&o, 0); }

// The object is `*object`, or without one the cache's entry `entry` (looked
// up anew after each value, as reading may grow the cache). Each key waits
// in pendingKeys_ while its value is read, not in a local (see readValue).
//
// Two members of the distinct set name the same field only when they are the
// same string object, and each object has its own string cache slot: while a
// record holds only the fields read here, all named by members, a bit per
// slot tells a repeated name, and a new one is added without a search.
void Unserializer::readFields(const Value* object, size_t entry) {
    static_assert(kDistinctStrings <= 64, "a bit per member's slot");
    rt::Record* record = (object ? *object : cache[entry]).asRecord();
    if (!record) mayDetach_ = true;  // a class may keep a converted copy of a field, or nothing
    const uint64_t set = distinctSet_;
    uint64_t slotsNamed = 0;
    size_t fieldsAdded = 0;
    bool membersOnly = record && record->fields.empty();
    for (;;) {
        if (pos >= length) fail("Invalid object");
        if (peek() == 'g') {
            ++pos;
            return;
        }
        int32_t slot;
        pendingKeys_.push_back(readKey(slot));
        Value v = readValue();
        Value key = std::move(pendingKeys_.back());
        pendingKeys_.pop_back();
        if (!record) {
            rt::setField(object ? *object : cache[entry], key.stringView(), v);
            continue;
        }
        const rt::String* name = key.asString();
        membersOnly = membersOnly && record->fields.size() == fieldsAdded && slot >= 0 &&
                      static_cast<size_t>(slot) < std::min(scache.size(), kDistinctStrings) &&
                      scache[static_cast<size_t>(slot)].get() == name && name->distinctSet == set;
        const uint64_t bit = uint64_t(1) << (slot & 63);
        if (membersOnly && !(slotsNamed & bit)) {
            slotsNamed |= bit;
            ++fieldsAdded;
            record->addNew(std::move(key), std::move(v));
        } else if (record->set(key, std::move(v))) {
            mayDetach_ = true;  // the replaced value may be orphaned
        }
    }
}

Value Unserializer::readRecord() {
    const size_t entry = cache.size();
    cache.emplace_back(rt::Record::withRoom(recordFieldsGuess_));
    readFields(nullptr, entry);
    const Value& record = cache[entry];
    recordFieldsGuess_ = std::min<size_t>(record.asRecord()->fields.size(), kMaxRecordFieldsGuess);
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
        int32_t slot;
        Value key = readKey(slot);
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

// Dates and bytes -------------------------------------------------------------

Value Unserializer::readDate(int32_t at) {
    auto d = rt::makeRef<rt::Date>();
    if (pos < 0 || pos > length || !scanDate(data_ + pos, data_ + length, *d)) failAt("Invalid date", at);
    pos += kDateLength;
    cache.emplace_back(d);
    return Value(d);
}

Value Unserializer::readBytes() {
    const int32_t n = readDigits();
    if (peek() != ':') fail("Invalid bytes length");
    ++pos;
    if (n < 0 || n > length - pos) fail("Invalid bytes length");
    if (!byteCodes) byteCodes = initCodes();
    const std::array<int8_t, 256>& codes = *byteCodes;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data_ + pos);
    std::vector<uint8_t> out;
    if (!decodeBase64(s, s + n, codes, out)) fail("Invalid bytes");
    pos += n;
    auto bytes = rt::makeRef<rt::Bytes>(std::move(out));
    cache.emplace_back(bytes);
    return Value(bytes);
}

// Classes and enums -----------------------------------------------------------

const rt::ClassInfo& Unserializer::readClass() {
    Value nameValue = readValue();
    std::string name;
    const rt::ClassInfo* cls = nullptr;
    if (nameText(nameValue, name)) {
        Value key = nameValue.kind() == rt::Kind::String ? nameValue : Value::string(name);
        cls = resolve("resolveClass", key);
    }
    if (!cls) failNamed("Class not found ", name);
    return *cls;
}

// An instance's fields are read with nothing of it in locals (see readValue).
Value Unserializer::readInstance(bool custom) {
    const rt::ClassInfo& cls = readClass();
    const size_t entry = cache.size();
    cache.push_back(rt::createEmptyInstance(cls));
    if (!custom) {
        readFields(nullptr, entry);
        return cache[entry];
    }
    Value instance = cache[entry];
    mayDetach_ = true;
    Value op = rt::getField(instance, "hxUnserialize");
    rt::Function* f = op.asFunction();
    if (!f) fail("Invalid custom data");
    callCustomDecoding(*f);
    if (peek() != 'g') fail("Invalid custom data");
    ++pos;
    return instance;
}

const rt::ClassInfo* Unserializer::readEnumType(std::string& name) {
    Value nameValue = readValue();
    const rt::ClassInfo* e = nullptr;
    if (nameText(nameValue, name)) {
        Value key = nameValue.kind() == rt::Kind::String ? nameValue : Value::string(name);
        e = resolve("resolveEnum", key);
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
        // The member itself, a constructor function too. It is shared for the
        // run: releasing the decoded graph must not empty it.
        if (rt::HeapObj* p = member.heap()) p->pinned = true;
        result = member;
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

// Reclamation -----------------------------------------------------------------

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

    rt::cutLinks(rt::reachableFrom(cache.objects(firstEntry), kept));
}

// On the way out of a failure the walk needs memory of its own: when there
// is none (the failure may be that), the cycles among what the failed call
// made stay uncut, and the failure goes on as it was. All else is freed as
// its holders let go, without allocating.
void Unserializer::dropDetachedIfRoom(size_t firstEntry, const Value& keep) noexcept {
    try {
        dropDetached(firstEntry, keep);
    } catch (const std::bad_alloc&) {
        mayDetach_ = false;
    }
}

}  // namespace morvel::font
