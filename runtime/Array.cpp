// Array.cpp - rt::Array: values, or runs of ints or doubles packed as they
// are, growing in place.
#include "runtime/Reclaim.h"
#include "runtime/Value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace rt {

using namespace detail;

// The object is one word after the header: a decoded text's empty arrays and
// nestings take 32 bytes of the allocator each.
static_assert(sizeof(Array) == sizeof(HeapObj) + sizeof(void*));

namespace {
size_t elementSize(Array::Form f) {
    switch (f) {
    case Array::Form::Ints: return sizeof(int32_t);
    case Array::Form::Doubles: return sizeof(double);
    case Array::Form::Values: return sizeof(Value);
    case Array::Form::Empty: break;
    }
    return 0;
}

constexpr size_t kBlockHeader = 16;

// A block's bytes for `capacity` elements of `width`; throws when that is
// more than 32-bit counts or the address space allow.
size_t blockBytes(size_t capacity, size_t width) {
    if (capacity > std::numeric_limits<uint32_t>::max() ||
        capacity > (std::numeric_limits<size_t>::max() - kBlockHeader - sizeof(Array)) / width)
        throw std::bad_alloc();
    return kBlockHeader + capacity * width;
}

Array::Form formFor(Kind k) {
    return k == Kind::Int ? Array::Form::Ints : k == Kind::Double ? Array::Form::Doubles : Array::Form::Values;
}
}  // namespace

Array::~Array() { clear(); }

Ref<Array> Array::ofPacked(Form form, const void* run, size_t count) {
    if (count == 0) return make();
    const size_t width = elementSize(form);
    void* memory = ::operator new(sizeof(Array) + blockBytes(count, width));
    Ref<Array> a(new (memory) Array());
    auto* b = reinterpret_cast<Block*>(static_cast<char*>(memory) + sizeof(Array));
    *b = Block{static_cast<uint32_t>(count), static_cast<uint32_t>(count), form, true};
    std::memcpy(b->elements(), run, count * width);
    a->data_ = reinterpret_cast<uintptr_t>(b);
    return a;
}

Ref<Array> Array::ofInts(std::span<const int32_t> run) { return ofPacked(Form::Ints, run.data(), run.size()); }
Ref<Array> Array::ofDoubles(std::span<const double> run) { return ofPacked(Form::Doubles, run.data(), run.size()); }

void Array::clear() noexcept {
    if (HeapObj* one = oneObject()) {
        data_ = 0;
        release(one);
        return;
    }
    Block* b = block();
    if (!b) return;
    data_ = 0;
    if (b->form == Form::Values) std::destroy_n(static_cast<Value*>(b->elements()), b->size);
    if (!b->inObject) std::free(b);
}

Value Array::at(size_t i) const noexcept {
    if (HeapObj* one = oneObject()) return i == 0 ? Value(one) : Value();
    const Block* b = block();
    if (!b || i >= b->size) return Value();
    switch (b->form) {
    case Form::Ints: return Value(static_cast<const int32_t*>(b->elements())[i]);
    case Form::Doubles: return Value(static_cast<const double*>(b->elements())[i]);
    case Form::Values: return static_cast<const Value*>(b->elements())[i];
    case Form::Empty: break;
    }
    return Value();
}

double Array::doubleAt(size_t i) const noexcept {
    const Block* b = block();
    if (!b || i >= b->size) return at(i).toDouble();
    switch (b->form) {
    case Form::Ints: return static_cast<const int32_t*>(b->elements())[i];
    case Form::Doubles: return static_cast<const double*>(b->elements())[i];
    case Form::Values: return static_cast<const Value*>(b->elements())[i].toDouble();
    case Form::Empty: break;
    }
    return 0.0;
}

std::span<const int32_t> Array::ints() const noexcept {
    const Block* b = block();
    if (!b || b->form != Form::Ints) return {};
    return {static_cast<const int32_t*>(b->elements()), b->size};
}

std::span<const double> Array::doubles() const noexcept {
    const Block* b = block();
    if (!b || b->form != Form::Doubles) return {};
    return {static_cast<const double*>(b->elements()), b->size};
}

// A block of exactly `capacity` (at least size()) elements in the current
// form, or in `form` for an array without one; the one object of an array
// that holds only that becomes its first boxed value. Values move as their
// bytes (a moved Value leaves nothing behind to destroy), so every form
// grows and shrinks by realloc: a large block is remapped in place rather
// than copied, and a long array never holds its old and new blocks at once.
Array::Block& Array::makeRoom(Form form, size_t capacity) {
    Block* b = block();
    if (b && (capacity == b->capacity || (b->inObject && capacity < b->capacity))) return *b;
    HeapObj* one = oneObject();
    if (one) form = Form::Values;
    if (b) form = b->form;
    const size_t width = elementSize(form);
    const size_t bytes = blockBytes(capacity, width);
    const bool inObject = b && b->inObject;
    void* p = std::realloc(b && !inObject ? b : nullptr, bytes);
    if (!p) throw std::bad_alloc();
    auto* fresh = static_cast<Block*>(p);
    if (!b) {
        *fresh = Block{0, 0, form, false};
        if (one) {  // the element's count moves to the boxed value
            new (fresh->elements()) Value(one);
            release(one);
            fresh->size = 1;
        }
    } else if (inObject) {  // out of the object's block
        std::memcpy(fresh, b, kBlockHeader + b->size * width);
        fresh->inObject = false;
    }
    fresh->capacity = static_cast<uint32_t>(capacity);
    data_ = reinterpret_cast<uintptr_t>(fresh);
    return *fresh;
}

// Packed numbers to boxed values, with room for `capacity`.
void Array::boxAll(size_t capacity) {
    const Block* b = block();
    const size_t size = b->size;
    auto* fresh = static_cast<Block*>(std::malloc(blockBytes(capacity, sizeof(Value))));
    if (!fresh) throw std::bad_alloc();
    *fresh = Block{static_cast<uint32_t>(size), static_cast<uint32_t>(capacity), Form::Values, false};
    auto* boxed = static_cast<Value*>(fresh->elements());
    for (size_t i = 0; i < size; ++i) new (boxed + i) Value(at(i));
    if (!b->inObject) std::free(const_cast<Block*>(b));
    data_ = reinterpret_cast<uintptr_t>(fresh);
}

void Array::push(Value v) {
    if (!data_ && v.isHeap()) {  // one heap value: held in the word itself
        HeapObj* p = v.heap();
        retain(p);
        data_ = reinterpret_cast<uintptr_t>(p) | kOneObject;
        return;
    }
    const Form form = formFor(v.kind());
    const size_t size = this->size();
    const size_t room = std::max<size_t>(4, 2 * size);
    Block* b = block();
    if (b && b->form != form && b->form != Form::Values) {
        boxAll(size == b->capacity ? room : b->capacity);
        b = block();
    }
    if (!b || b->size == b->capacity) b = &makeRoom(form, room);
    switch (b->form) {
    case Form::Ints: static_cast<int32_t*>(b->elements())[b->size] = v.intValue(); break;
    case Form::Doubles: static_cast<double*>(b->elements())[b->size] = v.doubleValue(); break;
    default: new (static_cast<Value*>(b->elements()) + b->size) Value(std::move(v)); break;
    }
    ++b->size;
}

void Array::appendPacked(Form form, const void* run, size_t count) {
    if (count == 0) return;
    const size_t width = elementSize(form);
    const size_t size = this->size();
    Block* b = block();
    if (!b || size + count > b->capacity) b = &makeRoom(form, std::max(size + count, 2 * size));
    std::memcpy(static_cast<char*>(b->elements()) + size * width, run, count * width);
    b->size = static_cast<uint32_t>(size + count);
}

void Array::appendInts(std::span<const int32_t> run) {
    const Form f = form();
    if (f == Form::Ints || (f == Form::Empty && !data_))
        appendPacked(Form::Ints, run.data(), run.size());
    else
        for (int32_t i : run) push(Value(i));
}

void Array::appendDoubles(std::span<const double> run) {
    const Form f = form();
    if (f == Form::Doubles || (f == Form::Empty && !data_))
        appendPacked(Form::Doubles, run.data(), run.size());
    else
        for (double d : run) push(Value(d));
}

void Array::pushNulls(size_t n) {
    if (n == 0) return;
    const size_t size = this->size();
    Block* b = block();
    if (b && b->form != Form::Values) boxAll(std::max(size + n, size_t(b->capacity)));
    b = block();
    if (!b || size + n > b->capacity) b = &makeRoom(Form::Values, std::max(size + n, 2 * size));
    std::uninitialized_value_construct_n(static_cast<Value*>(b->elements()) + size, n);
    b->size = static_cast<uint32_t>(size + n);
}

void Array::shrinkToFit() {
    Block* b = block();
    if (!b || b->size == b->capacity) return;
    if (b->size == 0)
        clear();
    else
        makeRoom(b->form, b->size);
}

void Array::forEachRef(const std::function<void(const Value&)>& f) const {
    if (HeapObj* one = oneObject()) {
        f(Value(one));
        return;
    }
    if (form() == Form::Values) visitAll({values(), size()}, f);
}

void Array::dropRefs(std::vector<Value>& out) {
    if (HeapObj* one = oneObject()) {
        Value v(one);
        clear();
        moveHeld(v, out);
        return;
    }
    if (form() == Form::Values)
        for (size_t i = 0, n = size(); i < n; ++i) moveHeld(values()[i], out);
    clear();
}

}  // namespace rt
