// Value.cpp - reference counting, conversions and the heap kinds.
#include "runtime/Value.h"

#include "runtime/Numbers.h"
#include "runtime/Object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

namespace rt {

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "float";
    case Kind::Class: return "class";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Record: return "record";
    case Kind::IntMap: return "intmap";
    case Kind::StringMap: return "strmap";
    case Kind::List: return "list";
    case Kind::Bytes: return "bytes";
    case Kind::Date: return "date";
    case Kind::Instance: return "instance";
    case Kind::Enum: return "enum";
    case Kind::Function: return "function";
    }
    return "?";
}

// Reference counting ----------------------------------------------------------

namespace {
// Objects whose count reached zero wait here, so that freeing a container
// frees its children in this loop rather than by recursion.
struct ReleaseQueue {
    std::vector<HeapObj*> pending;
    bool draining = false;
};
ReleaseQueue& releaseQueue() {
    static ReleaseQueue* q = new ReleaseQueue;  // never destroyed: values may die during exit
    return *q;
}
}  // namespace

// Deleting an object releases its children, which come back here while `draining` is set and are
// only queued. With A holding B and B holding C, deleting A queues B, and the outer loop then
// deletes B and C in turn, so the stack stays flat however deep the nesting. Queue and flag are
// shared without a lock, so values must not be released on two threads at once.
void freeUnreferenced(HeapObj* p) noexcept {
    ReleaseQueue& q = releaseQueue();
    q.pending.push_back(p);
    if (q.draining) return;
    q.draining = true;
    while (!q.pending.empty()) {
        // Taken off the list before the delete, since the destructor may push to `pending` and
        // change its last element or move its storage.
        HeapObj* next = q.pending.back();
        q.pending.pop_back();
        delete next;
    }
    q.draining = false;
}

// Value -----------------------------------------------------------------------

namespace {
// `data` can be set only in the constructor body, because the String base is built before `owned`.
// A short std::string may keep its bytes inside itself, so `data` can point into this very object,
// which therefore must not be moved or copied.
struct AdoptedString : String {
    std::string owned;
    explicit AdoptedString(std::string s) : String(nullptr, 0), owned(std::move(s)) {
        data = owned.data();
        length = owned.size();
    }
};
}  // namespace

Ref<String> String::copy(std::string_view s) {
    // Without this check the sum below could wrap round to a small number, and the copy would run
    // past the block.
    if (s.size() > std::numeric_limits<size_t>::max() - sizeof(String)) throw std::bad_alloc();
    // Header and bytes share one allocation: the bytes start right after the String and go away
    // with it.
    void* block = ::operator new(sizeof(String) + s.size());
    char* bytes = static_cast<char*>(block) + sizeof(String);
    if (!s.empty()) std::memcpy(bytes, s.data(), s.size());
    return Ref<String>(new (block) String(bytes, s.size()));
}

Ref<String> String::adopt(std::string s) { return Ref<String>(new AdoptedString(std::move(s))); }

Value Value::string(std::string_view s) { return Value(String::copy(s)); }
// Copies nothing: the String points at the caller's bytes, which must outlive every value that
// shares it.
Value Value::stringView(const char* data, size_t length) { return Value(makeRef<String>(data, length)); }

// The kind check is what makes the cast valid. Any other kind gives null, so callers can test the
// result instead of asking for the kind first.
#define RT_AS(Type, K) \
    Type* Value::as##Type() const noexcept { return kind_ == Kind::K ? static_cast<Type*>(u_.p) : nullptr; }
RT_AS(Array, Array)
RT_AS(Record, Record)
RT_AS(IntMap, IntMap)
RT_AS(StringMap, StringMap)
RT_AS(List, List)
RT_AS(Bytes, Bytes)
RT_AS(Date, Date)
RT_AS(Function, Function)
#undef RT_AS
Object* Value::asObject() const noexcept { return kind_ == Kind::Instance ? static_cast<Object*>(u_.p) : nullptr; }
EnumValue* Value::asEnum() const noexcept { return kind_ == Kind::Enum ? static_cast<EnumValue*>(u_.p) : nullptr; }

// Clamps, because casting an out-of-range double to int is undefined. So 3e9 gives 2147483647 and
// -1.9 gives -1.
int32_t doubleToInt(double d) noexcept {
    // NaN is tested first: it fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);  // truncates toward zero, in range
}

namespace {
// Skips leading blanks and one plus sign. `end` is ignored, so text left over after a parsed
// number is not treated as an error here, and a failed parse gives 0.
double parseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = parseDouble(s.data(), s.data() + s.size(), d);
    (void)end;
    return ec == std::errc() ? d : 0.0;
}
}  // namespace

// Text goes through double, so "3.9" gives 3 and large numbers are clamped. Null and the container
// kinds give 0.
int32_t Value::toInt() const noexcept {
    switch (kind_) {
    case Kind::Int: return u_.i;
    case Kind::Double: return doubleToInt(u_.d);
    case Kind::Bool: return u_.b ? 1 : 0;
    case Kind::String: return doubleToInt(parseNumber(stringView()));
    default: return 0;
    }
}

double Value::toDouble() const noexcept {
    switch (kind_) {
    case Kind::Int: return u_.i;
    case Kind::Double: return u_.d;
    case Kind::Bool: return u_.b ? 1.0 : 0.0;
    case Kind::String: return parseNumber(stringView());
    default: return 0.0;
    }
}

// Numbers and strings are judged by their int value: 0.5 truncates to 0 and is false, and so is
// the string "true", which is no number. Heap kinds other than strings are true, even when they
// hold nothing.
bool Value::toBool() const noexcept {
    switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return u_.b;
    case Kind::Int:
    case Kind::Double:
    case Kind::String: return toInt() != 0;
    default: return true;
    }
}

// Numbers compare by value across kinds, so int 1 equals float 1.0, and NaN does not equal itself.
// Strings compare by content. Other heap kinds compare by identity: two arrays with the same
// elements are not equal.
bool Value::operator==(const Value& o) const noexcept {
    if (isNumber() && o.isNumber()) return toDouble() == o.toDouble();
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return u_.b == o.u_.b;
    case Kind::Class: return u_.cls == o.u_.cls;
    case Kind::String: return stringView() == o.stringView();
    default: return u_.p == o.u_.p;
    }
}

// Containers ------------------------------------------------------------------

namespace {
void visitAll(std::span<const Value> items, const std::function<void(const Value&)>& f) {
    for (const Value& v : items) f(v);
}
// Strings, bytes and dates hold no values, so no cycle runs through them.
bool holdsValues(Kind k) { return k != Kind::String && k != Kind::Bytes && k != Kind::Date; }
// Only values that hold a heap object can link a graph; scalars (a long run
// of nulls, say) are simply dropped with their container's storage. A
// member of the graph being cut (marked, and kept alive by cutLinks) and a
// value that holds none are let go at once: releasing them frees nothing
// that still has links to cut. Anything else waits in `out`.
void moveHeld(Value& v, std::vector<Value>& out) {
    if (!v.isHeap()) return;
    const HeapObj* p = v.heap();
    if (p->marked || !holdsValues(p->kind))
        v = Value();
    else
        out.push_back(std::move(v));
}
void moveAll(std::vector<Value>& items, std::vector<Value>& out) {
    for (Value& v : items) moveHeld(v, out);
    items.clear();
}
// Only the second half of each pair is visited. The keys that the `set` methods store are strings
// or plain ints, which hold no values and so cannot be part of a cycle.
template <class Pairs>
void visitPairs(const Pairs& items, const std::function<void(const Value&)>& f) {
    for (const auto& kv : items) f(kv.second);
}
template <class Pairs>
void movePairs(Pairs& items, std::vector<Value>& out) {
    for (auto& kv : items) moveHeld(kv.second, out);
    items.clear();
}
}  // namespace

// Array ------------------------------------------------------------------------

namespace {
// Empty has no width and gives 0. Callers divide by the result in their overflow checks, so they
// must pass one of the other forms.
size_t elementSize(Array::Form f) {
    switch (f) {
    case Array::Form::Ints: return sizeof(int32_t);
    case Array::Form::Doubles: return sizeof(double);
    case Array::Form::Values: return sizeof(Value);
    case Array::Form::Empty: break;
    }
    return 0;
}

// Uses malloc because makeRoom may later realloc the block and releaseData frees it with free.
// `size` must not be 0.
void* allocate(size_t count, size_t size) {
    if (count > std::numeric_limits<size_t>::max() / size) throw std::bad_alloc();
    void* p = std::malloc(count * size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Only ints and floats have a packed form; null, bool and everything else need boxed elements.
Array::Form formFor(Kind k) {
    return k == Kind::Int ? Array::Form::Ints : k == Kind::Double ? Array::Form::Doubles : Array::Form::Values;
}
}  // namespace

Array::~Array() { clear(); }

// Puts the array and its elements into one block: three ints take sizeof(Array) + 12 bytes. Meant
// for Ints and Doubles, since copying Values as bytes would leave their reference counts too low.
Ref<Array> Array::ofPacked(Form form, const void* run, size_t count) {
    const size_t width = elementSize(form);
    if (count > (std::numeric_limits<size_t>::max() - sizeof(Array)) / width) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Array) + count * width);
    Ref<Array> a(new (block) Array());
    // An array of no elements stays Empty, so its first push can still choose the form.
    if (count == 0) return a;
    a->data_ = static_cast<char*>(block) + sizeof(Array);
    // Tells releaseData and makeRoom that `data_` lies inside the object's own allocation and must
    // not reach free or realloc.
    a->inObject_ = true;
    std::memcpy(a->data_, run, count * width);
    a->size_ = a->capacity_ = count;
    a->form_ = form;
    return a;
}

Ref<Array> Array::ofInts(std::span<const int32_t> run) { return ofPacked(Form::Ints, run.data(), run.size()); }
Ref<Array> Array::ofDoubles(std::span<const double> run) { return ofPacked(Form::Doubles, run.data(), run.size()); }

// Gives back storage only. Boxed elements must have been destroyed or moved out before, as clear
// does.
void Array::releaseData() noexcept {
    if (!inObject_) std::free(data_);
    inObject_ = false;
    data_ = nullptr;
}

void Array::clear() noexcept {
    // The elements must go while `data_`, `size_` and `form_` still describe them; the lines below
    // reset all three.
    if (form_ == Form::Values) std::destroy_n(values(), size_);
    releaseData();
    size_ = capacity_ = 0;
    form_ = Form::Empty;
}

// Reading past the end gives null rather than failing. Packed numbers are boxed afresh on each
// read.
Value Array::at(size_t i) const noexcept {
    if (i >= size_) return Value();
    switch (form_) {
    case Form::Ints: return Value(static_cast<const int32_t*>(data_)[i]);
    case Form::Doubles: return Value(static_cast<const double*>(data_)[i]);
    case Form::Values: return values()[i];
    case Form::Empty: break;
    }
    return Value();
}

double Array::doubleAt(size_t i) const noexcept {
    if (i >= size_) return 0.0;
    switch (form_) {
    case Form::Ints: return static_cast<const int32_t*>(data_)[i];
    case Form::Doubles: return static_cast<const double*>(data_)[i];
    case Form::Values: return values()[i].toDouble();
    case Form::Empty: break;
    }
    return 0.0;
}

// An empty span can also mean that the elements are stored in another form, so it does not prove
// the array empty. The span is valid only until the array's storage changes.
std::span<const int32_t> Array::ints() const noexcept {
    if (form_ != Form::Ints) return {};
    return {static_cast<const int32_t*>(data_), size_};
}

std::span<const double> Array::doubles() const noexcept {
    if (form_ != Form::Doubles) return {};
    return {static_cast<const double*>(data_), size_};
}

// Moves the elements into a block of exactly `capacity` (at least size_) in
// the current form, which is not Empty. Values move as their bytes (a moved
// Value leaves nothing behind to destroy), so every form grows and shrinks
// by realloc: a large block is remapped in place rather than copied, and a
// long array never holds its old and new blocks at once.
void Array::makeRoom(Form form, size_t capacity) {
    // `form` matters only for an array that is still Empty; otherwise the present form is kept.
    if (form_ == Form::Empty) form_ = form;
    // Shrinking elements that lie in the object's block would free nothing, as that block lives as
    // long as the array.
    if (capacity == capacity_ || (inObject_ && capacity < capacity_)) return;
    const size_t width = elementSize(form_);
    if (capacity > std::numeric_limits<size_t>::max() / width) throw std::bad_alloc();
    // A pointer into the object's block cannot be given to realloc; null makes realloc act as
    // malloc, and the elements are copied below. `data_` changes only after the null check, so a
    // failed allocation leaves the old elements in place.
    void* p = std::realloc(inObject_ ? nullptr : data_, capacity * width);
    if (!p) throw std::bad_alloc();
    if (inObject_) std::memcpy(p, data_, size_ * width);  // out of the object's block
    inObject_ = false;
    data_ = p;
    capacity_ = capacity;
}

// Packed numbers to boxed values, keeping the capacity.
void Array::boxAll() {
    // The new block is filled before the old one is released, because at(i) still reads the packed
    // data through the old `form_`. If the allocation throws, the array is unchanged.
    const size_t capacity = std::max<size_t>(capacity_, 4);
    Value* fresh = static_cast<Value*>(allocate(capacity, sizeof(Value)));
    for (size_t i = 0; i < size_; ++i) new (fresh + i) Value(at(i));
    releaseData();
    data_ = fresh;
    capacity_ = capacity;
    form_ = Form::Values;
}

void Array::push(Value v) {
    const Form form = formFor(v.kind());
    // A packed array takes only its own kind. Pushing 2.5 onto the ints [1, 2] boxes all of it: 1
    // and 2 stay ints, now as Values. A boxed array never goes back to packed until it is cleared.
    if (form_ != form && form_ != Form::Empty && form_ != Form::Values) boxAll();
    // Capacity goes 4, 8, 16 and so on. An Empty array has capacity 0, so its first push passes
    // through makeRoom, which sets the form that the switch below relies on.
    if (size_ == capacity_) makeRoom(form, std::max<size_t>(4, 2 * capacity_));
    switch (form_) {
    case Form::Ints: static_cast<int32_t*>(data_)[size_] = v.intValue(); break;
    case Form::Doubles: static_cast<double*>(data_)[size_] = v.doubleValue(); break;
    default: new (values() + size_) Value(std::move(v)); break;
    }
    ++size_;
}

// The array must be Empty or already in `form`. `run` must not point into this array, as makeRoom
// may move the storage before the copy reads it.
void Array::appendPacked(Form form, const void* run, size_t count) {
    if (count == 0) return;
    const size_t width = elementSize(form);
    // Takes the larger of the exact need and double the capacity. With 10 of 10 used, adding 3
    // gives room for 20, while adding 50 gives room for exactly 60.
    if (size_ + count > capacity_) makeRoom(form, std::max(size_ + count, 2 * capacity_));
    std::memcpy(static_cast<char*>(data_) + size_ * width, run, count * width);
    size_ += count;
}

// Ints added to a Doubles array are not converted: the first push boxes the array, and each number
// keeps its own kind.
void Array::appendInts(std::span<const int32_t> run) {
    if (form_ == Form::Ints || form_ == Form::Empty)
        appendPacked(Form::Ints, run.data(), run.size());
    else
        for (int32_t i : run) push(Value(i));
}

void Array::appendDoubles(std::span<const double> run) {
    if (form_ == Form::Doubles || form_ == Form::Empty)
        appendPacked(Form::Doubles, run.data(), run.size());
    else
        for (double d : run) push(Value(d));
}

void Array::pushNulls(size_t n) {
    if (n == 0) return;
    // Null has no packed form, so numbers already stored must be boxed before the nulls follow.
    if (form_ != Form::Values && form_ != Form::Empty) boxAll();
    if (size_ + n > capacity_) makeRoom(Form::Values, std::max(size_ + n, 2 * capacity_));
    std::uninitialized_value_construct_n(values() + size_, n);
    size_ += n;
}

void Array::shrinkToFit() {
    if (size_ == capacity_) return;
    // Clearing avoids a realloc to zero bytes, which may return null and would look like a failed
    // allocation.
    if (size_ == 0)
        clear();
    else
        makeRoom(form_, size_);
}

// Packed numbers refer to no heap objects, so the other forms have nothing to report.
void Array::forEachRef(const std::function<void(const Value&)>& f) const {
    if (form_ == Form::Values) visitAll({values(), size_}, f);
}

void Array::dropRefs(std::vector<Value>& out) {
    if (form_ == Form::Values)
        for (size_t i = 0; i < size_; ++i) moveHeld(values()[i], out);
    clear();
}

void List::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(items, f); }
void List::dropRefs(std::vector<Value>& out) { moveAll(items, out); }

// Fields -----------------------------------------------------------------------

void Fields::reserve(size_t n) {
    if (n <= capacity_) return;
    // Size and capacity are kept in 32 bits, so a larger request is refused rather than cut short.
    if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* p = std::realloc(inObject_ ? nullptr : static_cast<void*>(data_),
                           n * sizeof(Field));  // pairs of Values move as bytes
    if (!p) throw std::bad_alloc();
    // Fields made by Record::withRoom lie in the record's own block and were not passed to
    // realloc, so they are copied out here.
    if (inObject_ && size_ > 0) std::memcpy(p, static_cast<void*>(data_), size_ * sizeof(Field));
    inObject_ = false;
    data_ = static_cast<Field*>(p);
    capacity_ = static_cast<uint32_t>(n);
}

// Key and value are taken by value, so arguments copied from one of these fields survive the move
// of the storage in reserve.
void Fields::emplace_back(Value key, Value v) {
    // The doubling is done in size_t: in 32 bits, 2 * 2147483648 would wrap to 0 and no room would
    // be added. This way reserve sees 4294967296 and refuses it.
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

// Allocates the record and room for `n` fields together. Adding more than `n` is allowed: reserve
// then moves the fields to a block of their own, and the room here stays unused until the record
// is freed.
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
// Cut to 32 bits so that hash and position fit together into one 64-bit index slot.
uint32_t fieldHash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }
}  // namespace

// The first set is number 1, because Record::position takes 0 to mean that a string belongs to no
// set.
uint64_t newDistinctSet() noexcept {
    static uint64_t last = 0;  // 64 bits: never wraps
    return ++last;
}

// A field whose name is another string of the key's distinct set has
// another name: no bytes to compare.
[[gnu::always_inline]] inline size_t Record::position(std::string_view name, const String* key) const {
    if (!index_.empty()) return indexedPosition(name);
    // Without a key object, or with one outside any set, the scan has to compare names.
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

// Probes from the hash's slot onwards until it meets the name or an empty slot. This ends because
// addField keeps at least half of the slots empty. `mask` works only if the slot count is a power
// of two.
size_t Record::indexedPosition(std::string_view name) const {
    const uint32_t hash = fieldHash(name);
    const size_t mask = index_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = index_[slot];
        if (entry == 0) return npos;
        const size_t at = uint32_t(entry) - 1;
        // The hash is compared first, so the name's bytes are read only for a likely match.
        if (uint32_t(entry >> 32) == hash && fields[at].first.stringView() == name) return at;
    }
}

// The name must not be in the record yet: callers look it up with position first, and nothing here
// checks for a duplicate.
[[gnu::always_inline]] inline void Record::addField(Value key, Value v) {
    fields.emplace_back(std::move(key), std::move(v));
    const size_t count = fields.size();
    if (count < kIndexFrom) return;
    if (index_.empty()) {  // the record just reached kIndexFrom fields: index them all
        index_ = Slots(4 * kIndexFrom);
        // Leaves out the newest field, which the last line places in every case.
        for (size_t i = 0; i + 1 < count; ++i) placeEntry(fieldHash(fields[i].first.stringView()), i);
    } else if (2 * count > index_.size()) {
        // Done before the new entry goes in, once fields outnumber half the slots. The index
        // starts with 4 * kIndexFrom slots, so it first grows when the field count passes 2 *
        // kIndexFrom.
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

// A slot holds the hash in its upper half and position + 1 in its lower half, so 0 can mean empty.
// Position 5 with hash 0x12 becomes 0x0000001200000006. A taken slot sends the entry on to the
// next free one.
void Record::placeEntry(uint32_t hash, size_t position) {
    const size_t mask = index_.size() - 1;
    size_t slot = hash & mask;
    while (index_[slot]) slot = (slot + 1) & mask;
    index_[slot] = uint64_t(hash) << 32 | uint32_t(position + 1);
}

// The by-name read path, kept to a plain scan while there is no index.
const Value* Record::find(std::string_view name) const {
    // The pointer returned goes into `fields` and may dangle once a field is added, since that can
    // move the storage.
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
    // A string key is stored as the same object, not as a copy, so a later set with that key is
    // matched by identity. The result is false for an added field and true for a replaced value.
    addField(key.kind() == Kind::String ? key : Value::string(name), std::move(v));
    return false;
}

bool Record::set(std::string_view name, Value v) {
    const size_t at = position(name, nullptr);
    if (at != npos) {
        fields[at].second = std::move(v);
        return true;
    }
    // A string object is created only when the field is new; replacing a value allocates no key.
    addField(Value::string(name), std::move(v));
    return false;
}

void Record::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(fields, f); }
void Record::dropRefs(std::vector<Value>& out) {
    movePairs(fields, out);
    // The index refers to fields by position and would point at removed ones if it were kept.
    index_ = Slots();
}

namespace {
// Keys that follow each other (character codes, say) spread over the slots.
uint32_t keyHash(int32_t key) {
    // Unsigned, so that negative keys shift in zeros and the multiplication wraps with a defined
    // result.
    uint32_t h = static_cast<uint32_t>(key);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}
}  // namespace

// Scans the entries while there is no index, then probes it. A slot carries the key itself rather
// than its hash, so a match needs no look at `entries`.
size_t IntMap::position(int32_t key) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return i;
        return npos;
    }
    const size_t mask = index_.size() - 1;
    for (size_t slot = keyHash(key) & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = index_[slot];
        if (entry == 0) return npos;
        if (static_cast<int32_t>(entry >> 32) == key) return uint32_t(entry) - 1;
    }
}

void IntMap::placeEntry(int32_t key, size_t position) {
    const size_t mask = index_.size() - 1;
    size_t slot = keyHash(key) & mask;
    while (index_[slot]) slot = (slot + 1) & mask;
    // Position + 1 keeps a used slot from being 0: key 0 at position 0 is stored as 1.
    index_[slot] = uint64_t(static_cast<uint32_t>(key)) << 32 | uint32_t(position + 1);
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
    // Also true when the count first reaches kIndexFrom, as the index then has size 0; max
    // supplies the starting size of 4 * kIndexFrom. The loop covers the new entry too, so only the
    // other branch places it singly.
    if (2 * count > index_.size()) {  // index every entry afresh, in twice the slots
        index_ = Slots(std::max<size_t>(4 * kIndexFrom, 2 * index_.size()));
        for (size_t i = 0; i < count; ++i) placeEntry(entries[i].first, i);
    } else {
        placeEntry(key, count - 1);
    }
}

void IntMap::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(entries, f); }
void IntMap::dropRefs(std::vector<Value>& out) {
    movePairs(entries, out);
    index_ = Slots();
}

Value StringMap::get(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? Value() : entries[it->second].second;
}

void StringMap::set(const Value& key, Value v) {
    // Keys are kept as text, so the int 5 and the string "5" name the same entry.
    Value k = key.kind() == Kind::String ? key : Value::string(key.toString());
    auto it = index_.find(k.stringView());
    if (it != index_.end()) {
        entries[it->second].second = std::move(v);
        return;
    }
    entries.emplace_back(k, std::move(v));
    // The index key is a view of the stored key's bytes. Those belong to the String object, which
    // stays where it is when `entries` grows.
    index_.emplace(entries.back().first.stringView(), entries.size() - 1);
}

void StringMap::forEachRef(const std::function<void(const Value&)>& f) const { visitPairs(entries, f); }
void StringMap::dropRefs(std::vector<Value>& out) {
    // The index goes first, because its views point into the key strings that movePairs lets go.
    index_.clear();
    movePairs(entries, out);
}

// Pads with zeros, as in "2024-03-05 07:08:09". Fields with absurdly many digits are cut off at
// the buffer's size, not written past it.
std::string Date::format() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

void EnumValue::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(args, f); }
void EnumValue::dropRefs(std::vector<Value>& out) { moveAll(args, out); }

// A function emptied by dropRefs returns null when called, instead of throwing as an empty
// std::function would.
Value Function::call(std::span<const Value> args) const { return fn ? fn(args) : Value(); }
// Only values listed in `bound` are seen by the walk; one captured only inside the lambda is not.
// This is why rt::boundMethod lists its object there.
void Function::forEachRef(const std::function<void(const Value&)>& f) const { visitAll(bound, f); }
void Function::dropRefs(std::vector<Value>& out) {
    moveAll(bound, out);
    fn = nullptr;  // a lambda may capture Values too
}

// Reclamation -----------------------------------------------------------------

// Objects seen are marked in place: a graph of millions of decoded values
// costs one pointer each here, not a hash set's node. Strings, bytes and
// dates stay off the list: they are freed when their holders' links are cut.
std::vector<HeapObj*> reachableFrom(std::span<const Value> roots, const std::unordered_set<const HeapObj*>& outside) {
    std::vector<HeapObj*> graph;
    const std::function<void(const Value&)> visit = [&](const Value& v) {
        HeapObj* p = v.heap();
        // Scalars have no heap pointer and stop here. Pinned objects and those in `outside` are
        // neither listed nor walked through, so what is reachable only through them is left out
        // too.
        if (!p || p->marked || p->pinned || !holdsValues(p->kind) || outside.count(p)) return;
        p->marked = true;
        graph.push_back(p);
    };
    // Marks must be off between walks: visit passes over a marked object, and moveHeld drops links
    // to one at once.
    struct Unmark {
        std::vector<HeapObj*>& graph;
        ~Unmark() {
            for (HeapObj* p : graph) p->marked = false;
        }
    } unmark{graph};
    for (const Value& r : roots) visit(r);
    // `graph` is both the result and the list of work still to do. It is walked by index because
    // visit appends to it and may move its storage.
    for (size_t i = 0; i < graph.size(); ++i) graph[i]->forEachRef(visit);  // grows as it goes
    return graph;
}

// Breaks cycles by emptying each member. If A and B hold only each other, both have count 1;
// retain makes it 2, cutting the links brings it back to 1, and the final release frees them. A
// member that something else still holds survives, but without its contents.
void cutLinks(std::span<HeapObj* const> graph) {
    for (HeapObj* p : graph) {
        // The extra reference keeps every member alive until all have been emptied, so no pointer
        // in `graph` dangles during the loops below.
        retain(p);
        p->marked = true;  // links to members are dropped at once (moveHeld)
    }
    std::vector<Value> cut;
    for (HeapObj* p : graph) p->dropRefs(cut);
    // Values from outside the graph are let go only now, when no dropRefs is running and the
    // members are still held.
    cut.clear();
    // Must come before the releases, since a release may free the object.
    for (HeapObj* p : graph) p->marked = false;
    for (HeapObj* p : graph) release(p);
}

// Nothing is declared outside, so everything reachable from `root` except pinned objects is
// emptied, even if other code still holds part of it. Call it only when the whole graph is
// finished with.
void reclaim(Value root) { cutLinks(reachableFrom(std::span<const Value>(&root, 1), {})); }

}  // namespace rt
