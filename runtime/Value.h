// Value.h - the dynamic value of the runtime.
//
// A Value is 16 bytes: a kind tag and either an inline scalar (null, bool,
// 32-bit int, double, class handle) or a pointer to a reference-counted heap
// object (string, array, record, maps, list, bytes, date, class instance,
// enum value, function). Containers are shared by reference: copying a Value
// copies the handle, never the container, so decoded data may share parts and
// contain cycles.
//
// Usage:
//     rt::Value a = rt::Array::make();
//     a.asArray()->push(rt::Value(1));
//     a.asArray()->push(rt::Value::string("x"));
//     rt::Value r = rt::Record::make();
//     r.asRecord()->set("items", a);
//     double d = r.asRecord()->get("missing").toDouble();   // null reads as 0
//
// Memory: intrusive, non-atomic reference counts (the program is
// single-threaded). Releasing never recurses: a chain of a million nested
// containers is freed iteratively. Cycles are not collected by counting;
// whoever is done with a graph that may hold one calls rt::reclaim on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rt {

// The order is load-bearing: the inline kinds come first and every kind from
// String on is a heap object, which isHeap() tells by one comparison
// (kind_ >= Kind::String). A new inline kind goes before String, a new heap
// kind after it.
enum class Kind : uint8_t {
    Null,
    Bool,
    Int,
    Double,
    Class,  // inline
    String,
    Array,
    Record,
    IntMap,
    StringMap,
    List,
    Bytes,
    Date,
    Instance,
    Enum,
    Function,  // heap
};

const char* kindName(Kind k);

class Value;
struct ClassInfo;

// Base of every heap object. `forEachRef` and `dropRefs` let rt::reclaim walk
// and break a graph; a type that holds no Values keeps the defaults.
struct HeapObj {
    // The count and the flags fill the word after the vtable pointer (the
    // spare byte keeps a derived class's members out of it). Once the count
    // reaches zero none of them is read again, and while the object waits
    // to be deleted that word links it to the next one waiting, so that
    // releasing allocates nothing (freeUnreferenced).
    uint32_t refs = 0;
    Kind kind;
    // Held for the whole run by a registered class (its statics): releasing
    // a graph that reaches it leaves it, and what only it reaches, whole.
    bool pinned = false;
    // Set only while rt::reachableFrom walks a graph or rt::cutLinks cuts one.
    bool marked = false;
    uint8_t spare = 0;

    explicit HeapObj(Kind k) : kind(k) {}
    HeapObj(const HeapObj&) = delete;
    HeapObj& operator=(const HeapObj&) = delete;
    virtual ~HeapObj() = default;

    virtual void forEachRef(const std::function<void(const Value&)>&) const {}
    // Moves every held Value that holds a heap object into `out` (scalars
    // need not go there), leaving this object empty.
    virtual void dropRefs(std::vector<Value>&) {}
};

// Inline: every copy of a handle counts. Only the last release leaves the
// line.
inline void retain(HeapObj* p) noexcept { ++p->refs; }
// Deletes `p`, whose count reached zero, and what that leaves unreferenced.
void freeUnreferenced(HeapObj* p) noexcept;
inline void release(HeapObj* p) noexcept {
    if (--p->refs == 0) freeUnreferenced(p);
}

// Typed strong handle to a heap object.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* p) noexcept : p_(p) {
        if (p_) retain(p_);
    }
    Ref(const Ref& o) noexcept : p_(o.p_) {
        if (p_) retain(p_);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) noexcept : p_(o.get()) {
        if (p_) retain(p_);
    }
    ~Ref() {
        if (p_) release(p_);
    }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

struct String;
struct Array;
struct Record;
struct IntMap;
struct StringMap;
struct List;
struct Bytes;
struct Date;
struct Object;
struct EnumValue;
struct Function;

class Value {
public:
    Value() noexcept : kind_(Kind::Null) { u_.p = nullptr; }
    Value(std::nullptr_t) noexcept : Value() {}
    explicit Value(bool b) noexcept : kind_(Kind::Bool) {
        u_.p = nullptr;
        u_.b = b;
    }
    explicit Value(int32_t i) noexcept : kind_(Kind::Int) {
        u_.p = nullptr;
        u_.i = i;
    }
    explicit Value(double d) noexcept : kind_(Kind::Double) { u_.d = d; }
    explicit Value(const ClassInfo* c) noexcept : kind_(c ? Kind::Class : Kind::Null) { u_.cls = c; }
    template <class T>
    Value(const Ref<T>& r) noexcept : Value(static_cast<HeapObj*>(r.get())) {}
    explicit Value(HeapObj* p) noexcept : kind_(p ? p->kind : Kind::Null) {
        u_.p = p;
        if (p) retain(p);
    }

    Value(const Value& o) noexcept : kind_(o.kind_), u_(o.u_) {
        if (isHeap()) retain(u_.p);
    }
    Value(Value&& o) noexcept : kind_(o.kind_), u_(o.u_) {
        o.kind_ = Kind::Null;
        o.u_.p = nullptr;
    }
    ~Value() {
        if (isHeap()) release(u_.p);
    }
    Value& operator=(Value o) noexcept {
        std::swap(kind_, o.kind_);
        std::swap(u_, o.u_);
        return *this;
    }

    // A string copied from `s`.
    static Value string(std::string_view s);
    // A string that views bytes it does not own (they must outlive the run).
    static Value stringView(const char* data, size_t length);

    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == Kind::Null; }
    bool isHeap() const noexcept { return kind_ >= Kind::String; }
    bool isNumber() const noexcept { return kind_ == Kind::Int || kind_ == Kind::Double; }

    bool boolValue() const noexcept { return u_.b; }
    int32_t intValue() const noexcept { return u_.i; }
    double doubleValue() const noexcept { return u_.d; }
    const ClassInfo* classValue() const noexcept { return kind_ == Kind::Class ? u_.cls : nullptr; }
    HeapObj* heap() const noexcept { return isHeap() ? u_.p : nullptr; }

    // Typed access; nullptr when the value is of another kind.
    String* asString() const noexcept;
    Array* asArray() const noexcept;
    Record* asRecord() const noexcept;
    IntMap* asIntMap() const noexcept;
    StringMap* asStringMap() const noexcept;
    List* asList() const noexcept;
    Bytes* asBytes() const noexcept;
    Date* asDate() const noexcept;
    Object* asObject() const noexcept;
    EnumValue* asEnum() const noexcept;
    Function* asFunction() const noexcept;

    // Conversions. Numbers: int to double exactly; double to int truncates
    // toward zero, NaN gives 0 and out-of-range values saturate; null gives 0;
    // a bool gives 0 or 1; a string is parsed as a decimal number (0 when it is
    // none); any other kind gives 0. Flags: null and false are false, a number
    // is true when non-zero (toInt() != 0 for doubles), every other value true.
    int32_t toInt() const noexcept;
    double toDouble() const noexcept;
    bool toBool() const noexcept;
    // The text form, see Text.cpp for the form of every kind.
    std::string toString() const;
    // toString()'s text into `text` when it is at most `limit` bytes long;
    // false (and `text` untouched) when it is longer, found by writing no
    // more than limit + 1 bytes of it.
    bool textWithin(size_t limit, std::string& text) const;
    // The bytes of a string value; empty for other kinds.
    std::string_view stringView() const noexcept;

    // Identity for heap kinds, value equality for scalars and strings.
    bool operator==(const Value& o) const noexcept;

private:
    Kind kind_;
    union {
        bool b;
        int32_t i;
        double d;
        const ClassInfo* cls;
        HeapObj* p;
    } u_;
};

static_assert(sizeof(Value) == 16, "Value should stay two words");

// Saturating, UB-free double to int32 conversion (truncation toward zero).
int32_t doubleToInt(double d) noexcept;

// Heap kinds ------------------------------------------------------------------

// Bytes that never change. A copy keeps them in the object's own block (one
// allocation, 40 bytes and the text), an adopted std::string keeps its
// buffer, and a view points at storage that outlives the run.
struct String : HeapObj {
    const char* data;
    size_t length;
    // Nonzero: the string belongs to a set of pairwise different strings
    // (a decoder's first field names, say), so that two strings of one set
    // are equal only when they are the same object. Sets are numbered by
    // newDistinctSet; 0 is no set.
    uint64_t distinctSet = 0;

    String(const char* d, size_t n) : HeapObj(Kind::String), data(d), length(n) {}
    static Ref<String> copy(std::string_view s);
    static Ref<String> adopt(std::string s);
    std::string_view view() const noexcept { return {data, length}; }

    // Copies are larger than the type: every String is freed unsized.
    static void operator delete(void* p) { ::operator delete(p); }
};

// A number no earlier call returned, for String::distinctSet.
uint64_t newDistinctSet() noexcept;

// Inline, as the next: record fields compare names through them, field
// after field.
inline String* Value::asString() const noexcept { return kind_ == Kind::String ? static_cast<String*>(u_.p) : nullptr; }
inline std::string_view Value::stringView() const noexcept {
    return kind_ == Kind::String ? static_cast<String*>(u_.p)->view() : std::string_view();
}

// Elements in order. While every element stored is a 32-bit int, or every
// one a double, they are kept unboxed in one block (4 or 8 bytes each); the
// first element of another kind turns the array into boxed Values for good.
// Readers see the same elements and kinds in every form, so the form only
// matters to code that wants the unboxed numbers (ints(), doubles()).
//
// The object itself is one word after the header (24 bytes on 64-bit
// systems): a block holding the count, the room and the form before the
// elements, or, for the commonest arrays, none. An empty array has no
// block, and an array of one heap value (each level of a nesting) holds
// that value's object in the word itself; it reads as the Values form.
struct Array : HeapObj {
    enum class Form : uint8_t { Empty, Ints, Doubles, Values };
    class Iterator;

    Array() : HeapObj(Kind::Array) {}
    ~Array() override;
    static Ref<Array> make() { return makeRef<Array>(); }
    // An array of the numbers of `run`, kept in the object's own block (one
    // allocation); elements pushed later move them to a block of their own.
    static Ref<Array> ofInts(std::span<const int32_t> run);
    static Ref<Array> ofDoubles(std::span<const double> run);
    // Arrays of numbers are larger than the type: every Array is freed unsized.
    static void operator delete(void* p) { ::operator delete(p); }

    size_t size() const noexcept {
        const Block* b = block();
        return b ? b->size : data_ != 0;
    }
    bool empty() const noexcept { return size() == 0; }
    Form form() const noexcept {
        const Block* b = block();
        return b ? b->form : data_ ? Form::Values : Form::Empty;
    }
    // Out of range reads null.
    Value at(size_t i) const noexcept;
    // at(i).toDouble() without boxing the element.
    double doubleAt(size_t i) const noexcept;
    // The unboxed elements; empty unless the array has that form.
    std::span<const int32_t> ints() const noexcept;
    std::span<const double> doubles() const noexcept;
    Iterator begin() const noexcept;
    Iterator end() const noexcept;

    void push(Value v);
    void pushInt(int32_t i) {
        if (Block* b = block(); b && b->form == Form::Ints && b->size < b->capacity)
            static_cast<int32_t*>(b->elements())[b->size++] = i;
        else
            push(Value(i));
    }
    void pushDouble(double d) {
        if (Block* b = block(); b && b->form == Form::Doubles && b->size < b->capacity)
            static_cast<double*>(b->elements())[b->size++] = d;
        else
            push(Value(d));
    }
    // Appends a run of numbers; an empty array takes exactly their room.
    void appendInts(std::span<const int32_t> run);
    void appendDoubles(std::span<const double> run);
    void pushNulls(size_t n);
    // Gives back the room reserved for elements not stored.
    void shrinkToFit();
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;

private:
    // The elements follow the block's 16 bytes, in the block's form (never
    // Empty). 32-bit counts: 2^32 elements would take 64 GiB as values.
    struct Block {
        uint32_t size;
        uint32_t capacity;
        Form form;
        bool inObject;  // the block lies in the array's own allocation
        void* elements() noexcept { return reinterpret_cast<char*>(this) + 16; }
        const void* elements() const noexcept { return reinterpret_cast<const char*>(this) + 16; }
    };
    static constexpr uintptr_t kOneObject = 1;  // the word's low bit: one heap element, no block

    // 0 (no elements), a block, or a heap object's address | kOneObject.
    uintptr_t data_ = 0;

    Block* block() const noexcept { return data_ & kOneObject ? nullptr : reinterpret_cast<Block*>(data_); }
    HeapObj* oneObject() const noexcept {
        return data_ & kOneObject ? reinterpret_cast<HeapObj*>(data_ & ~kOneObject) : nullptr;
    }
    Value* values() const noexcept { return static_cast<Value*>(block()->elements()); }
    static Ref<Array> ofPacked(Form form, const void* run, size_t count);
    Block& makeRoom(Form form, size_t capacity);
    void appendPacked(Form form, const void* run, size_t count);
    void boxAll(size_t capacity);
    void clear() noexcept;
};

class Array::Iterator {
public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const Array* a, size_t i) noexcept : a_(a), i_(i) {}
    Value operator*() const noexcept { return a_->at(i_); }
    Iterator& operator++() noexcept {
        ++i_;
        return *this;
    }
    Iterator operator++(int) noexcept {
        Iterator old = *this;
        ++i_;
        return old;
    }
    bool operator==(const Iterator& o) const noexcept { return i_ == o.i_; }

private:
    const Array* a_ = nullptr;
    size_t i_ = 0;
};

inline Array::Iterator Array::begin() const noexcept { return {this, 0}; }
inline Array::Iterator Array::end() const noexcept { return {this, size()}; }

// A power-of-two table of 64-bit slots, zeroed (0: empty), for the
// open-addressing indexes of Record and IntMap: a pointer and a count, where
// a vector would take three words in every record.
class Slots {
public:
    Slots() = default;
    explicit Slots(size_t n) : slots_(new uint64_t[n]()), size_(static_cast<uint32_t>(n)) {}
    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }
    uint64_t& operator[](size_t i) noexcept { return slots_[i]; }
    uint64_t operator[](size_t i) const noexcept { return slots_[i]; }
    const uint64_t* begin() const noexcept { return slots_.get(); }
    const uint64_t* end() const noexcept { return slots_.get() + size_; }

    // The owners' open addressing with linear probing: a slot holds a 32-bit
    // tag (a hash, or an int key itself) in its high half and a position + 1
    // in its low half. The position of the first entry from `start` on with
    // `tag` whose position `matches`; size_t(-1) when an empty slot comes first.
    template <class Matches>
    size_t find(uint32_t start, uint32_t tag, Matches matches) const {
        const size_t mask = size_ - 1;
        for (size_t slot = start & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = slots_[slot];
            if (entry == 0) return size_t(-1);
            const size_t at = uint32_t(entry) - 1;
            if (uint32_t(entry >> 32) == tag && matches(at)) return at;
        }
    }
    void place(uint32_t start, uint32_t tag, size_t position) noexcept {
        const size_t mask = size_ - 1;
        size_t slot = start & mask;
        while (slots_[slot]) slot = (slot + 1) & mask;
        slots_[slot] = uint64_t(tag) << 32 | uint32_t(position + 1);
    }
    // After entry count - 1 was added, from `from` entries on: all of them
    // afresh in twice the slots when the index would be more than half full,
    // else only the new one; place(i) places entry i.
    template <class Place>
    void afterAppend(size_t count, size_t from, Place place) {
        if (count < from) return;
        if (2 * count > size_) {
            *this = Slots(std::max<size_t>(4 * from, 2 * size_t(size_)));
            for (size_t i = 0; i < count; ++i) place(i);
        } else {
            place(count - 1);
        }
    }

private:
    std::unique_ptr<uint64_t[]> slots_;
    uint32_t size_ = 0;
};

// Items in order, read as a vector of them: a list's values, and the
// key and value pairs of a record or a map (Pairs). The object holds one
// pointer (an empty one holds no block); the count, the room and the
// owner's index of positions (made once a record or map has many pairs)
// head the items' block, which may lie in the owner's own allocation
// (Record::withRoom). Items move as their bytes when the block grows, as an
// array's values do.
template <class Item>
class Row {
public:
    Row() = default;
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() { clear(); }

    size_t size() const noexcept { return data_ ? head()->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    const Item* begin() const noexcept { return data_; }
    const Item* end() const noexcept { return data_ + size(); }
    Item* begin() noexcept { return data_; }
    Item* end() noexcept { return data_ + size(); }
    const Item& operator[](size_t i) const noexcept { return data_[i]; }
    Item& operator[](size_t i) noexcept { return data_[i]; }
    const Item& back() const noexcept { return data_[size() - 1]; }

    void reserve(size_t n);
    template <class... Parts>
    void emplace_back(Parts&&... parts);
    void push_back(Item item) { emplace_back(std::move(item)); }
    void clear() noexcept;

    // The owner's index (empty until it makes one); null without pairs.
    Slots* index() noexcept { return data_ ? &head()->index : nullptr; }
    const Slots* index() const noexcept { return data_ ? &head()->index : nullptr; }

    // Room for `n` items in `memory`, inObjectBytes(n) bytes of the owner's
    // own allocation.
    static size_t inObjectBytes(size_t n) noexcept { return sizeof(Head) + n * sizeof(Item); }
    void placeInObject(void* memory, size_t n) noexcept;

private:
    struct Head {
        // 32-bit counts, as the indexes' positions: 2^32 items would take 64 GiB.
        uint32_t size = 0;
        uint32_t capacity = 0;
        bool inObject = false;  // the block lies in the owner's allocation
        Slots index;
    };
    Item* data_ = nullptr;  // behind its Head

    Head* head() const noexcept { return reinterpret_cast<Head*>(reinterpret_cast<char*>(data_) - sizeof(Head)); }
};

template <class Item>
template <class... Parts>
void Row<Item>::emplace_back(Parts&&... parts) {
    const size_t size = this->size();
    if (!data_ || size == head()->capacity) reserve(std::max<size_t>(4, 2 * size));
    new (data_ + size) Item(std::forward<Parts>(parts)...);
    ++head()->size;
}

template <class Key>
using Pairs = Row<std::pair<Key, Value>>;
using Fields = Pairs<Value>;

struct List : HeapObj {
    Row<Value> items;
    List() : HeapObj(Kind::List) {}
    static Ref<List> make() { return makeRef<List>(); }
    void add(Value v) { items.push_back(std::move(v)); }
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;
};

// Named fields in the order first set; a later set replaces in place.
// A few fields are found by scanning them; past kIndexFrom fields a hash
// index of their positions keeps lookups near constant time, however many
// fields a decoded record brings.
struct Record : HeapObj {
    // Read freely; change only through set, which keeps the index in step.
    Fields fields;  // key is a string Value

    static constexpr size_t kIndexFrom = 16;

    Record() : HeapObj(Kind::Record) {}
    static Ref<Record> make() { return makeRef<Record>(); }
    // A record with room for `n` fields in its own block (one allocation).
    static Ref<Record> withRoom(size_t n);
    // Records with room are larger than the type: every Record is freed unsized.
    static void operator delete(void* p) { ::operator delete(p); }
    // Absent reads null.
    Value get(std::string_view name) const;
    const Value* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // Both return true when they replaced an earlier value of the field.
    bool set(std::string_view name, Value v);
    // `key` should be a string value; it is kept as the field's name.
    bool set(const Value& key, Value v);
    // Adds the field without looking for one of that name: for a caller that
    // knows the record has none (a decoder whose field names are known
    // pairwise different).
    void addNew(Value key, Value v);
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;

private:
    static constexpr size_t npos = size_t(-1);
    // The index (fields.index()): open addressing with linear probing, at
    // most half full. A slot holds the name's 32-bit hash in its high half
    // and the field's position + 1 in its low half (0: empty); empty until
    // kIndexFrom fields exist.

    // The position of the field, or npos. `key` (may be null) is the key's
    // string object, tried before comparing bytes.
    size_t position(std::string_view name, const String* key) const;
    size_t indexedPosition(std::string_view name) const;
    void addField(Value key, Value v);
    void growIndex();
    void placeEntry(uint32_t hash, size_t position);
};

// Integer keys, kept in the order first set for deterministic iteration.
// A few entries are found by scanning them; from kIndexFrom entries on an
// open-addressing index of their positions (one block, as Record's) keeps
// lookups near constant time without a node per entry.
struct IntMap : HeapObj {
    // Read freely; change only through set, which keeps the index in step.
    Pairs<int32_t> entries;

    static constexpr size_t kIndexFrom = 8;

    IntMap() : HeapObj(Kind::IntMap) {}
    static Ref<IntMap> make() { return makeRef<IntMap>(); }
    // Absent reads null.
    Value get(int32_t key) const;
    bool exists(int32_t key) const { return position(key) != npos; }
    void set(int32_t key, Value v);
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;

private:
    static constexpr size_t npos = size_t(-1);
    // The index (entries.index()) is at most half full; a slot holds the key
    // in its high half and the entry's position + 1 in its low half (0: empty).

    size_t position(int32_t key) const;
    void placeEntry(int32_t key, size_t position);
};

// String keys, kept in the order first set; found as a record's fields are,
// by a scan while few and from kIndexFrom entries on through an index of
// their hashes and positions.
struct StringMap : HeapObj {
    // Read freely; change only through set, which keeps the index in step.
    Pairs<Value> entries;  // key is a string Value

    static constexpr size_t kIndexFrom = 8;

    StringMap() : HeapObj(Kind::StringMap) {}
    static Ref<StringMap> make() { return makeRef<StringMap>(); }
    Value get(std::string_view key) const;
    bool exists(std::string_view key) const { return position(key) != npos; }
    // `key` must be a string value.
    void set(const Value& key, Value v);
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;

private:
    static constexpr size_t npos = size_t(-1);

    size_t position(std::string_view key) const;
};

struct Bytes : HeapObj {
    std::vector<uint8_t> data;
    Bytes() : HeapObj(Kind::Bytes) {}
    explicit Bytes(std::vector<uint8_t> d) : HeapObj(Kind::Bytes), data(std::move(d)) {}
};

struct Date : HeapObj {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    Date() : HeapObj(Kind::Date) {}
    std::string format() const;  // "YYYY-MM-DD hh:mm:ss"
};

struct EnumValue : HeapObj {
    const ClassInfo* type;
    std::string tag;
    int index;
    std::vector<Value> args;

    EnumValue(const ClassInfo* t, std::string tg, int idx, std::vector<Value> a = {})
        : HeapObj(Kind::Enum), type(t), tag(std::move(tg)), index(idx), args(std::move(a)) {}
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;
};

// A callable. `bound` holds what the callable keeps alive (a bound receiver,
// captured values), so that rt::reclaim can see and break it.
struct Function : HeapObj {
    using Fn = std::function<Value(std::span<const Value> args)>;
    Fn fn;
    std::vector<Value> bound;

    explicit Function(Fn f, std::vector<Value> b = {})
        : HeapObj(Kind::Function), fn(std::move(f)), bound(std::move(b)) {}
    static Ref<Function> make(Fn f, std::vector<Value> b = {}) { return makeRef<Function>(std::move(f), std::move(b)); }
    Value call(std::span<const Value> args) const;
    Value call() const { return call({}); }
    void forEachRef(const std::function<void(const Value&)>& f) const override;
    void dropRefs(std::vector<Value>& out) override;
};

// Graph reclamation -----------------------------------------------------------

// Breaks every reference inside the graph reachable from `root` and drops
// `root`, so that cycles are freed too. Whatever else still holds a part of
// that graph sees it emptied: call it only when the whole graph is done with.
// Pinned objects are not part of any graph.
void reclaim(Value root);

// The heap objects reachable from `roots`, each once, leaving out pinned
// ones, those in `outside`, and what only they reach.
std::vector<HeapObj*> reachableFrom(std::span<const Value> roots, const std::unordered_set<const HeapObj*>& outside);
// The same from objects (null ones are skipped).
std::vector<HeapObj*> reachableFrom(std::span<HeapObj* const> roots, const std::unordered_set<const HeapObj*>& outside);
// Cuts every link held by the objects of `graph` (each listed once), keeping
// them all alive until the last link is cut, then lets them go: cycles among
// them are freed, and what something else holds stays, emptied.
void cutLinks(std::span<HeapObj* const> graph);

}  // namespace rt
