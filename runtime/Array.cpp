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

void* allocate(size_t count, size_t size) {
    if (count > std::numeric_limits<size_t>::max() / size) throw std::bad_alloc();
    void* p = std::malloc(count * size);
    if (!p) throw std::bad_alloc();
    return p;
}

Array::Form formFor(Kind k) {
    return k == Kind::Int ? Array::Form::Ints : k == Kind::Double ? Array::Form::Doubles : Array::Form::Values;
}
}  // namespace

Array::~Array() { clear(); }

Ref<Array> Array::ofPacked(Form form, const void* run, size_t count) {
    const size_t width = elementSize(form);
    if (count > (std::numeric_limits<size_t>::max() - sizeof(Array)) / width) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Array) + count * width);
    Ref<Array> a(new (block) Array());
    if (count == 0) return a;
    a->data_ = static_cast<char*>(block) + sizeof(Array);
    a->inObject_ = true;
    std::memcpy(a->data_, run, count * width);
    a->size_ = a->capacity_ = count;
    a->form_ = form;
    return a;
}

Ref<Array> Array::ofInts(std::span<const int32_t> run) { return ofPacked(Form::Ints, run.data(), run.size()); }
Ref<Array> Array::ofDoubles(std::span<const double> run) { return ofPacked(Form::Doubles, run.data(), run.size()); }

void Array::releaseData() noexcept {
    if (!inObject_) std::free(data_);
    inObject_ = false;
    data_ = nullptr;
}

void Array::clear() noexcept {
    if (form_ == Form::Values) std::destroy_n(values(), size_);
    releaseData();
    size_ = capacity_ = 0;
    form_ = Form::Empty;
}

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
    if (form_ == Form::Empty) form_ = form;
    if (capacity == capacity_ || (inObject_ && capacity < capacity_)) return;
    const size_t width = elementSize(form_);
    if (capacity > std::numeric_limits<size_t>::max() / width) throw std::bad_alloc();
    void* p = std::realloc(inObject_ ? nullptr : data_, capacity * width);
    if (!p) throw std::bad_alloc();
    if (inObject_) std::memcpy(p, data_, size_ * width);  // out of the object's block
    inObject_ = false;
    data_ = p;
    capacity_ = capacity;
}

// Packed numbers to boxed values, keeping the capacity.
void Array::boxAll() {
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
    if (form_ != form && form_ != Form::Empty && form_ != Form::Values) boxAll();
    if (size_ == capacity_) makeRoom(form, std::max<size_t>(4, 2 * capacity_));
    switch (form_) {
    case Form::Ints: static_cast<int32_t*>(data_)[size_] = v.intValue(); break;
    case Form::Doubles: static_cast<double*>(data_)[size_] = v.doubleValue(); break;
    default: new (values() + size_) Value(std::move(v)); break;
    }
    ++size_;
}

void Array::appendPacked(Form form, const void* run, size_t count) {
    if (count == 0) return;
    const size_t width = elementSize(form);
    if (size_ + count > capacity_) makeRoom(form, std::max(size_ + count, 2 * capacity_));
    std::memcpy(static_cast<char*>(data_) + size_ * width, run, count * width);
    size_ += count;
}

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
    if (form_ != Form::Values && form_ != Form::Empty) boxAll();
    if (size_ + n > capacity_) makeRoom(Form::Values, std::max(size_ + n, 2 * capacity_));
    std::uninitialized_value_construct_n(values() + size_, n);
    size_ += n;
}

void Array::shrinkToFit() {
    if (size_ == capacity_) return;
    if (size_ == 0)
        clear();
    else
        makeRoom(form_, size_);
}

void Array::forEachRef(const std::function<void(const Value&)>& f) const {
    if (form_ == Form::Values) visitAll({values(), size_}, f);
}

void Array::dropRefs(std::vector<Value>& out) {
    if (form_ == Form::Values)
        for (size_t i = 0; i < size_; ++i) moveHeld(values()[i], out);
    clear();
}

}  // namespace rt
