// Record.cpp - rt::Fields and rt::Record: named fields in the order they were
// set, found by a scan while few and through a hash index from kIndexFrom on.
#include "runtime/Reclaim.h"
#include "runtime/Value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace rt {

using namespace detail;

// The object is one word after the header: an empty record takes 32 bytes
// of the allocator.
static_assert(sizeof(Record) == sizeof(HeapObj) + sizeof(void*));

// Rows -------------------------------------------------------------------------

namespace {
// The heap object an item holds as its value, or null.
const HeapObj* heldObject(const Value& v) { return v.heap(); }
template <class Key>
const HeapObj* heldObject(const std::pair<Key, Value>& kv) {
    return kv.second.heap();
}
}  // namespace

template <class Item>
void Row<Item>::reserve(size_t n) {
    Head* old = data_ ? head() : nullptr;
    if (old && n <= old->capacity) return;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    const bool inObject = old && old->inObject;
    // Pairs, and the index's handle, move as their bytes.
    void* p = std::realloc(old && !inObject ? static_cast<void*>(old) : nullptr, inObjectBytes(n));
    if (!p) throw std::bad_alloc();
    Head* h = static_cast<Head*>(p);
    if (!old) {
        new (h) Head();
    } else if (inObject) {  // out of the owner's block
        std::memcpy(p, static_cast<void*>(old), inObjectBytes(old->size));
        h->inObject = false;
    }
    h->capacity = static_cast<uint32_t>(n);
    data_ = reinterpret_cast<Item*>(reinterpret_cast<char*>(h) + sizeof(Head));
}

template <class Item>
void Row<Item>::clear() noexcept {
    if (!data_) return;
    Head* h = head();
    // The values' objects are touched first all together, so that a large
    // graph freed from cold memory waits for them in parallel, not one by one.
    for (size_t i = 0; i < h->size; ++i)
        if (const HeapObj* p = heldObject(data_[i])) __builtin_prefetch(p, 1);
    std::destroy_n(data_, h->size);
    data_ = nullptr;
    const bool inObject = h->inObject;
    h->~Head();
    if (!inObject) std::free(h);
}

template <class Item>
void Row<Item>::placeInObject(void* memory, size_t n) noexcept {
    if (n == 0) return;
    Head* h = new (memory) Head();
    h->capacity = static_cast<uint32_t>(n);
    h->inObject = true;
    data_ = reinterpret_cast<Item*>(static_cast<char*>(memory) + sizeof(Head));
}

template class Row<std::pair<Value, Value>>;
template class Row<std::pair<int32_t, Value>>;
template class Row<Value>;

// Records ----------------------------------------------------------------------

Ref<Record> Record::withRoom(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Record) + (n ? Fields::inObjectBytes(n) : 0));
    Ref<Record> r(new (block) Record());
    r->fields.placeInObject(static_cast<char*>(block) + sizeof(Record), n);
    return r;
}

namespace {
uint32_t fieldHash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }
}  // namespace

uint64_t newDistinctSet() noexcept {
    static uint64_t last = 0;  // 64 bits: never wraps
    return ++last;
}

// A field whose name is another string of the key's distinct set has
// another name: no bytes to compare.
[[gnu::always_inline]] inline size_t Record::position(std::string_view name, const String* key) const {
    if (const Slots* index = fields.index(); index && !index->empty()) return indexedPosition(name);
    const uint64_t set = key ? key->distinctSet : 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Value& k = fields[i].first;
        const String* other = k.asString();
        if (key && other == key) return i;
        if (set != 0 && other && other->distinctSet == set) continue;
        if (k.stringView() == name) return i;
    }
    return npos;
}

size_t Record::indexedPosition(std::string_view name) const {
    const uint32_t hash = fieldHash(name);
    return fields.index()->find(hash, hash, [&](size_t at) { return fields[at].first.stringView() == name; });
}

[[gnu::always_inline]] inline void Record::addField(Value key, Value v) {
    fields.emplace_back(std::move(key), std::move(v));
    const size_t count = fields.size();
    if (count < kIndexFrom) return;
    Slots& index = *fields.index();
    if (index.empty()) {  // the record just reached kIndexFrom fields: index them all
        index = Slots(4 * kIndexFrom);
        for (size_t i = 0; i + 1 < count; ++i) placeEntry(fieldHash(fields[i].first.stringView()), i);
    } else if (2 * count > index.size()) {
        growIndex();
    }
    placeEntry(fieldHash(fields.back().first.stringView()), count - 1);
}

// Twice the slots; the entries carry their hashes, so no name is read again.
void Record::growIndex() {
    Slots& index = *fields.index();
    const Slots old = std::exchange(index, Slots(2 * index.size()));
    for (uint64_t entry : old)
        if (entry) placeEntry(uint32_t(entry >> 32), uint32_t(entry) - 1);
}

void Record::placeEntry(uint32_t hash, size_t position) { fields.index()->place(hash, hash, position); }

// The by-name read path, kept to a plain scan while there is no index.
const Value* Record::find(std::string_view name) const {
    if (const Slots* index = fields.index(); index && !index->empty()) {
        const size_t at = indexedPosition(name);
        return at == npos ? nullptr : &fields[at].second;
    }
    for (const auto& kv : fields)
        if (kv.first.stringView() == name) return &kv.second;
    return nullptr;
}

Value Record::get(std::string_view name) const {
    const Value* v = find(name);
    return v ? *v : Value();
}

// Field names are mostly shared string objects (a decoder's string cache
// hands out the same key for every record), so identity is tried first.
bool Record::set(const Value& key, Value v) {
    const std::string_view name = key.stringView();
    const size_t at = position(name, key.asString());
    if (at != npos) {
        fields[at].second = std::move(v);
        return true;
    }
    addField(key.kind() == Kind::String ? key : Value::string(name), std::move(v));
    return false;
}

void Record::addNew(Value key, Value v) { addField(std::move(key), std::move(v)); }

bool Record::set(std::string_view name, Value v) {
    const size_t at = position(name, nullptr);
    if (at != npos) {
        fields[at].second = std::move(v);
        return true;
    }
    addField(Value::string(name), std::move(v));
    return false;
}

void Record::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(fields, f); }
void Record::dropRefs(std::vector<Value>& out) { movePairs(fields, out); }

}  // namespace rt
