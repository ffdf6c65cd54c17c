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
    uint32_t h = static_cast<uint32_t>(key);
    h ^= h >> 16;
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
    const size_t mask = index->size() - 1;
    for (size_t slot = keyHash(key) & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = (*index)[slot];
        if (entry == 0) return npos;
        if (static_cast<int32_t>(entry >> 32) == key) return uint32_t(entry) - 1;
    }
}

void IntMap::placeEntry(int32_t key, size_t position) {
    Slots& index = *entries.index();
    const size_t mask = index.size() - 1;
    size_t slot = keyHash(key) & mask;
    while (index[slot]) slot = (slot + 1) & mask;
    index[slot] = uint64_t(static_cast<uint32_t>(key)) << 32 | uint32_t(position + 1);
}

Value IntMap::get(int32_t key) const {
    const size_t at = position(key);
    return at == npos ? Value() : entries[at].second;
}

void IntMap::set(int32_t key, Value v) {
    if (const size_t at = position(key); at != npos) {
        entries[at].second = std::move(v);
        return;
    }
    entries.emplace_back(key, std::move(v));
    const size_t count = entries.size();
    if (count < kIndexFrom) return;
    Slots& index = *entries.index();
    if (2 * count > index.size()) {  // index every entry afresh, in twice the slots
        index = Slots(std::max<size_t>(4 * kIndexFrom, 2 * index.size()));
        for (size_t i = 0; i < count; ++i) placeEntry(entries[i].first, i);
    } else {
        placeEntry(key, count - 1);
    }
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
    const size_t mask = index->size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = (*index)[slot];
        if (entry == 0) return npos;
        const size_t at = uint32_t(entry) - 1;
        if (uint32_t(entry >> 32) == hash && entries[at].first.stringView() == key) return at;
    }
}

void StringMap::placeEntry(uint32_t hash, size_t position) {
    Slots& index = *entries.index();
    const size_t mask = index.size() - 1;
    size_t slot = hash & mask;
    while (index[slot]) slot = (slot + 1) & mask;
    index[slot] = uint64_t(hash) << 32 | uint32_t(position + 1);
}

Value StringMap::get(std::string_view key) const {
    const size_t at = position(key);
    return at == npos ? Value() : entries[at].second;
}

void StringMap::set(const Value& key, Value v) {
    Value k = key.kind() == Kind::String ? key : Value::string(key.toString());
    if (const size_t at = position(k.stringView()); at != npos) {
        entries[at].second = std::move(v);
        return;
    }
    entries.emplace_back(k, std::move(v));
    const size_t count = entries.size();
    if (count < kIndexFrom) return;
    Slots& index = *entries.index();
    if (2 * count > index.size()) {  // index every entry afresh, in twice the slots
        index = Slots(std::max<size_t>(4 * kIndexFrom, 2 * index.size()));
        for (size_t i = 0; i < count; ++i) placeEntry(stringHash(entries[i].first.stringView()), i);
    } else {
        placeEntry(stringHash(entries.back().first.stringView()), count - 1);
    }
}

void StringMap::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(entries, f); }
void StringMap::dropRefs(std::vector<Value>& out) { movePairs(entries, out); }

}  // namespace rt
