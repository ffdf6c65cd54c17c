// Unserializer.h - decoder of the tagged text format (the font resource).
//
// Every value is one tag character and its payload; strings are written once
// and later named by their index in a string cache, containers can be named
// again by their index in an object cache, so decoded graphs may share parts
// and hold cycles. The text is read once, left to right, without lookahead.
//
// Usage:
//     rt::Value table = morvel::font::Unserializer::run(text);   // text: string or null
//     ...
//     rt::reclaim(table);        // when done, if the text may have built cycles
//
//     try { Unserializer::run(text); }
//     catch (const rt::Error& e) {   // e.text(): the exact message, see Unserializer.cpp
//         rt::reclaim(e.value());    // tag `x` raises a decoded value, which may hold cycles
//     }
//
// A decoder on its own, e.g. to change its limits or read several values:
//     rt::Ref<Unserializer> u = Unserializer::make(text);   // or a plain local object
//     u->maxDepth = 64;
//     rt::Value first = u->unserialize(), second = u->unserialize();
//
// Tags `c`, `C`, `w` and `j` find classes and enumerations through a
// resolver: any value that answers `resolveClass` and `resolveEnum` by name
// with functions from a name to a class (or null). New decoders take
// startResolver, and the class registry when it is unset.
//
// Limits (each nested value is one level; the first value is level 1):
// a value deeper than `maxDepth` raises "Nesting too deep at position N", and
// the null elements that `u` runs add in one decoder are bounded in total by
// `maxNullElements` ("Invalid array length at position N"), and the text of
// keys that are containers by kMaxKeyText each and `maxKeyTextTotal` in all
// ("Object key text too long at position N"), so that a few bytes of text
// can demand neither a deep stack nor gigabytes.
//
// Failure leaves no garbage: when a top-level `unserialize` fails, whatever
// it decoded is reclaimed (cycles included) except what the raised value
// reaches and what earlier calls returned.
//
// Single-threaded: byteCodes is built lazily without a lock.
//
// Unserializer.cpp holds the grammar and the values it builds, Scanners.h the
// scanners under it, UnserializerByName.cpp the by-name face and resolvers.
#pragma once

#include "runtime/Object.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace morvel::font {

// The object cache: a word per entry, the entry's object (counted), in one
// block grown by realloc, so that it never holds two copies while it grows.
// An entry that is no heap object (what an enum constructor returned, say)
// is kept aside with its position.
class ObjectCache {
public:
    ObjectCache() = default;
    ObjectCache(const ObjectCache&) = delete;
    ObjectCache& operator=(const ObjectCache&) = delete;
    ~ObjectCache() { clear(); }

    size_t size() const noexcept { return size_; }
    rt::Value operator[](size_t i) const;
    void push_back(const rt::Value& v);
    template <class T>
    void emplace_back(const rt::Ref<T>& object) {
        push_back(rt::Value(object));
    }
    // The entries' objects, from `first` on (null for one kept aside).
    std::span<rt::HeapObj* const> objects(size_t first = 0) const noexcept { return {objects_ + first, size_ - first}; }
    template <class F>
    void forEach(F f) const {
        for (size_t i = 0; i < size_; ++i) f((*this)[i]);
    }
    // Moves every entry holding a heap object into `out`, emptying the cache.
    void moveInto(std::vector<rt::Value>& out);
    void clear() noexcept;

private:
    rt::HeapObj** objects_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    std::vector<std::pair<size_t, rt::Value>> plain_;
};

class Unserializer final : public rt::Object {
public:
    static constexpr int32_t kDefaultMaxDepth = 1000;
    static constexpr int64_t kDefaultMaxNullElements = 16777216;
    // Text of one by-reference key (a container as a field name), and of all
    // of them in one decoder.
    static constexpr size_t kMaxKeyText = size_t(1) << 16;
    static constexpr int64_t kDefaultMaxKeyTextTotal = int64_t(1) << 24;

    // Class-wide values.
    // The resolver every new decoder starts with; null means the class
    // registry (rt::registryResolver()). The entry sets it at start-up.
    static rt::Value startResolver;
    // Alphabet of byte payloads: a character stands for its index.
    static constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%:";
    // Character (as unsigned byte) to alphabet index, -1 outside it. Built on
    // the first byte payload and kept for the rest of the run.
    static std::optional<std::array<int8_t, 256>> byteCodes;

    // Decodes the first value of `text` (a string; any other value counts as
    // absent text). Errors pass to the caller as rt::Error.
    static rt::Value run(const rt::Value& text);
    static std::array<int8_t, 256> initCodes();
    // startResolver, or the class registry when it is unset.
    static rt::Value defaultResolver();

    // A decoder on `text` (see run). Texts beyond 2^31 - 2 bytes are read
    // only up to that length, which `length` must hold.
    explicit Unserializer(const rt::Value& text);
    static rt::Ref<Unserializer> make(const rt::Value& text);

    // Fields, in declaration order.
    rt::Value buf;  // the text, or null
    int32_t pos = 0;  // next character to read
    int32_t length = 0;  // fixed at construction
    ObjectCache cache;  // object cache
    std::vector<rt::Ref<rt::String>> scache;  // string cache, a word per string
    rt::Value resolver;

    // Limits, see the notes at the top.
    int32_t maxDepth = kDefaultMaxDepth;
    int64_t maxNullElements = kDefaultMaxNullElements;
    int64_t maxKeyTextTotal = kDefaultMaxKeyTextTotal;

    // Null installs a resolver that finds nothing.
    void setResolver(const rt::Value& r);
    rt::Value getResolver() const;
    // The byte at `p` as a signed 8-bit number; 0 (the end mark) outside the text.
    int get(int32_t p) const;
    int32_t readDigits();
    // Reads field pairs into the record or instance `o`, up to and including "g".
    void unserializeObject(const rt::Value& o);
    rt::Value unserializeEnum(const rt::ClassInfo& e, std::string_view tag);
    rt::Value unserialize();

    // By-name access: the six fields (cache and scache as snapshot arrays;
    // `pos` and `resolver` writable) and the operations above as functions,
    // for the custom-decoding operations of `C`; as a class (registered as
    // "morvel.font.Unserializer") DEFAULT_RESOLVER, BASE64 and CODES (an
    // array of 256 integers, null until a byte payload built it) and the
    // functions run and initCodes.
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    const char* data_ = nullptr;  // bytes of buf
    bool hasText_ = false;
    int32_t depth_ = 0;  // levels of readValue now open
    std::vector<rt::Value> pendingKeys_;  // keys whose values are being read, outermost first
    int64_t nullsAdded_ = 0;
    int64_t keyTextWritten_ = 0;
    bool mayDetach_ = false;  // something decoded may have become unreachable
    std::vector<double> doubleRun_;  // scratch of readNumberRun
    std::vector<int32_t> intRun_;
    // Room a new record reserves: the field count of the record read last
    // (the records of a table mostly share their fields), capped.
    static constexpr size_t kMaxRecordFieldsGuess = 32;
    size_t recordFieldsGuess_ = 0;
    // The strings read first that differ from all before them form a
    // distinct set (rt::String::distinctSet), so that records compare
    // field names that the string cache hands out by identity. A string
    // joins after a compare with every member, so the set stays small.
    static constexpr size_t kDistinctStrings = 64;
    uint64_t distinctSet_ = rt::newDistinctSet();
    std::vector<rt::Value> distinctStrings_;

    int peek() const noexcept {
        return static_cast<uint32_t>(pos) < static_cast<uint32_t>(length) ? static_cast<int8_t>(data_[pos]) : 0;
    }

    rt::Value readValue();
    rt::Value readTagged(int32_t at);  // readValue's work, one level in
    void readFields(const rt::Value* object, size_t entry);
    const rt::ClassInfo& readClass();
    double readFloat();
    void readNumberRun(rt::Array& a);
    rt::Value readString();
    void joinDistinctSet(rt::String& s);
    rt::Value readStringRef();
    rt::Value readReference();
    rt::Ref<rt::Array> startArray();
    rt::Value readArray();
    rt::Value readRecord();
    rt::Value readIntMap();
    rt::Value readStringMap();
    rt::Value readList();
    rt::Value readDate(int32_t at);
    rt::Value readBytes();
    rt::Value readInstance(bool custom);
    rt::Value readEnumByName();
    rt::Value readEnumByIndex();
    [[noreturn]] void raise();
    rt::Value readKey(int32_t& slot);
    const rt::ClassInfo* readEnumType(std::string& name);
    // The class or enumeration that the resolver's `operation` finds for
    // `name`, or null.
    const rt::ClassInfo* resolve(const char* operation, const rt::Value& name) const;
    void callCustomDecoding(rt::Function& op);
    void dropDetached(size_t firstEntry, const rt::Value& keep);
    void dropDetachedIfRoom(size_t firstEntry, const rt::Value& keep) noexcept;
};

}  // namespace morvel::font
