// Maps.cpp - rt::IntMap and rt::StringMap: entries in the order they were
// set, found through an index.
#include "runtime/Reclaim.h"
#include "runtime/Value.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

namespace rt {

using namespace detail;

// One word after the header each, as a record (Record.cpp).
static_assert(sizeof(IntMap) == sizeof(HeapObj) + sizeof(void*));
static_assert(sizeof(StringMap) == sizeof(HeapObj) + sizeof(void*));

namespace {
// Keys that follow each other (character codes, say) spread over the slots.
uint32_t keyHash(int32_t key) {
    // Unsigned, so that a negative key shifts in zeros and the multiplication wraps instead of
    // overflowing.
    uint32_t h = static_cast<uint32_t>(key);
    h ^= h >> 16;
    // Multiplying by an odd number can be undone modulo 2^32, as can both xor-shifts, so two
    // different keys never get the same hash.
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}
}  // namespace

size_t IntMap::position(int32_t key) const {
    const Slots* index = entries.index();
    if (!index || index->empty()) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return i;
        return npos;
    }
    // The second argument is the whole key, which leaves the callback nothing to compare; strings
    // pass only a hash there and must check the text.
    return index->find(keyHash(key), static_cast<uint32_t>(key), [](size_t) { return true; });
}

void IntMap::placeEntry(int32_t key, size_t position) {
    entries.index()->place(keyHash(key), static_cast<uint32_t>(key), position);
}

// An absent key reads as null, just like a key whose stored value is null.
Value IntMap::get(int32_t key) const {
    const size_t at = position(key);
    return at == npos ? Value() : entries[at].second;
}

void IntMap::set(int32_t key, Value v) {
    // Setting a key again replaces its value in place: the entry keeps its position, so the order
    // and the index stay as they are.
    if (const size_t at = position(key); at != npos) {
        entries[at].second = std::move(v);
        return;
    }
    entries.emplace_back(key, std::move(v));
    entries.index()->afterAppend(entries.size(), kIndexFrom, [this](size_t i) { placeEntry(entries[i].first, i); });
}

void IntMap::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(entries, f); }
void IntMap::dropRefs(std::vector<Value>& out) { movePairs(entries, out); }

namespace {
uint32_t stringHash(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }
}  // namespace

size_t StringMap::position(std::string_view key) const {
    const Slots* index = entries.index();
    if (!index || index->empty()) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first.stringView() == key) return i;
        return npos;
    }
    const uint32_t hash = stringHash(key);
    // Different texts can share a 32-bit hash, so a match counts only once the text itself is
    // equal.
    return index->find(hash, hash, [&](size_t at) { return entries[at].first.stringView() == key; });
}

Value StringMap::get(std::string_view key) const {
    const size_t at = position(key);
    return at == npos ? Value() : entries[at].second;
}

void StringMap::set(const Value& key, Value v) {
    // A key of another kind is stored as its text, and so meets an entry set under that same
    // string.
    Value k = key.kind() == Kind::String ? key : Value::string(key.toString());
    if (const size_t at = position(k.stringView()); at != npos) {
        entries[at].second = std::move(v);
        return;
    }
    entries.emplace_back(k, std::move(v));
    entries.index()->afterAppend(entries.size(), kIndexFrom, [this](size_t i) {
        // Must be the hash that position() computes, or the entry could not be found again through
        // the index.
        const uint32_t hash = stringHash(entries[i].first.stringView());
        entries.index()->place(hash, hash, i);
    });
}

void StringMap::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(entries, f); }
void StringMap::dropRefs(std::vector<Value>& out) { movePairs(entries, out); }

}  // namespace rt
