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

// Fields -----------------------------------------------------------------------

void Fields::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* p = std::realloc(inObject_ ? nullptr : static_cast<void*>(data_),
                           n * sizeof(Field));  // pairs of Values move as bytes
    if (!p) throw std::bad_alloc();
    if (inObject_ && size_ > 0) std::memcpy(p, static_cast<void*>(data_), size_ * sizeof(Field));
    inObject_ = false;
    data_ = static_cast<Field*>(p);
    capacity_ = static_cast<uint32_t>(n);
}

void Fields::emplace_back(Value key, Value v) {
    if (size_ == capacity_) reserve(std::max<size_t>(4, 2 * size_t(capacity_)));
    new (data_ + size_) Field(std::move(key), std::move(v));
    ++size_;
}

void Fields::clear() noexcept {
    std::destroy_n(data_, size_);
    if (!inObject_) std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    inObject_ = false;
}

Ref<Record> Record::withRoom(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Record) + n * sizeof(Fields::Field));
    Ref<Record> r(new (block) Record());
    if (n == 0) return r;
    r->fields.data_ = reinterpret_cast<Fields::Field*>(static_cast<char*>(block) + sizeof(Record));
    r->fields.capacity_ = static_cast<uint32_t>(n);
    r->fields.inObject_ = true;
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
    if (!index_.empty()) return indexedPosition(name);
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
    const size_t mask = index_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = index_[slot];
        if (entry == 0) return npos;
        const size_t at = uint32_t(entry) - 1;
        if (uint32_t(entry >> 32) == hash && fields[at].first.stringView() == name) return at;
    }
}

[[gnu::always_inline]] inline void Record::addField(Value key, Value v) {
    fields.emplace_back(std::move(key), std::move(v));
    const size_t count = fields.size();
    if (count < kIndexFrom) return;
    if (index_.empty()) {  // the record just reached kIndexFrom fields: index them all
        index_ = Slots(4 * kIndexFrom);
        for (size_t i = 0; i + 1 < count; ++i) placeEntry(fieldHash(fields[i].first.stringView()), i);
    } else if (2 * count > index_.size()) {
        growIndex();
    }
    placeEntry(fieldHash(fields.back().first.stringView()), count - 1);
}

// Twice the slots; the entries carry their hashes, so no name is read again.
void Record::growIndex() {
    const Slots old = std::exchange(index_, Slots(2 * index_.size()));
    for (uint64_t entry : old)
        if (entry) placeEntry(uint32_t(entry >> 32), uint32_t(entry) - 1);
}

void Record::placeEntry(uint32_t hash, size_t position) {
    const size_t mask = index_.size() - 1;
    size_t slot = hash & mask;
    while (index_[slot]) slot = (slot + 1) & mask;
    index_[slot] = uint64_t(hash) << 32 | uint32_t(position + 1);
}

// The by-name read path, kept to a plain scan while there is no index.
const Value* Record::find(std::string_view name) const {
    if (!index_.empty()) {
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
void Record::dropRefs(std::vector<Value>& out) {
    movePairs(fields, out);
    index_ = Slots();
}

}  // namespace rt
