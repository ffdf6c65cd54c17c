// EventDispatcher.cpp - listener lists, event objects and their by-name access.
#include "platform/display/EventDispatcher.h"

#include "runtime/Error.h"
#include "runtime/Members.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace nme {

// Event -----------------------------------------------------------------------

void Event::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    f(rt::Value(target));
    f(rt::Value(currentTarget));
}

// Each reference is copied to `out` before the member is cleared, so the last one is let go by the
// caller and not while this event is half emptied.
void Event::dropRefs(std::vector<rt::Value>& out) {
    out.emplace_back(target);
    out.emplace_back(currentTarget);
    target = nullptr;
    currentTarget = nullptr;
}

namespace {

constexpr rt::Member<Event> kEventMembers[] = {
    rt::field<&Event::type, rt::readOnly>("type"),
    rt::field<&Event::target, rt::readOnly>("target"),
    rt::field<&Event::currentTarget, rt::readOnly>("currentTarget"),
};

constexpr rt::Member<MouseEvent> kMouseEventMembers[] = {
    rt::field<&MouseEvent::stageX, rt::readOnly>("stageX"),
    rt::field<&MouseEvent::stageY, rt::readOnly>("stageY"),
    rt::field<&MouseEvent::localX, rt::readOnly>("localX"),
    rt::field<&MouseEvent::localY, rt::readOnly>("localY"),
};

constexpr rt::Static kMouseEventStatics[] = {
    rt::constant("MOUSE_DOWN", MouseEvent::kMouseDown),
    rt::constant("MOUSE_UP", MouseEvent::kMouseUp),
    rt::constant("MOUSE_MOVE", MouseEvent::kMouseMove),
};

}  // namespace

rt::ClassInfo& Event::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "nme.events.Event"}, kEventMembers);
    return c;
}

rt::ClassInfo& MouseEvent::info() {
    // Having Event as base gives mouse events the type and target fields by name, and lets them
    // pass the class check in dispatchByName.
    static rt::ClassInfo c = rt::withMembers({.name = "nme.events.MouseEvent", .base = &Event::info()},
                                             kMouseEventMembers, kMouseEventStatics);
    return c;
}

// EventDispatcher -------------------------------------------------------------

namespace {
// Beyond this many listeners of one type the duplicate rule looks in a set.
constexpr size_t kScanLimit = 8;

size_t slotOf(const rt::Function* f, size_t mask) {
    const auto h = reinterpret_cast<uintptr_t>(f);
    return size_t((h >> 4) * 0x9E3779B97F4A7C15ull >> 17) & mask;
}
}  // namespace

bool EventDispatcher::FunctionSet::contains(const rt::Function* f) const {
    if (slots.empty()) return false;
    const size_t mask = slots.size() - 1;
    for (size_t i = slotOf(f, mask);; i = (i + 1) & mask) {
        if (slots[i] == f) return true;
        if (!slots[i]) return false;
    }
}

void EventDispatcher::FunctionSet::insert(const rt::Function* f) {
    if ((count + 1) * 2 > slots.size()) {  // at most half full
        std::vector<const rt::Function*> old(std::max<size_t>(32, slots.size() * 2), nullptr);
        old.swap(slots);
        count = 0;
        for (const rt::Function* g : old)
            if (g) insert(g);
    }
    const size_t mask = slots.size() - 1;
    size_t i = slotOf(f, mask);
    while (slots[i] && slots[i] != f) i = (i + 1) & mask;
    if (!slots[i]) ++count;
    slots[i] = f;
}

bool EventDispatcher::TypeList::holds(const rt::Function* f) {
    if (fns.size() <= kScanLimit)
        return std::find_if(fns.begin(), fns.end(), [f](const rt::Ref<rt::Function>& fn) { return fn.get() == f; }) !=
               fns.end();
    for (; indexed < fns.size(); ++indexed) members.insert(fns[indexed].get());
    return members.contains(f);
}

EventDispatcher::TypeList* EventDispatcher::listOf(std::string_view type) {
    for (TypeList& l : lists_)
        if (l.type == type) return &l;
    return nullptr;
}

const EventDispatcher::TypeList* EventDispatcher::listOf(std::string_view type) const {
    return const_cast<EventDispatcher*>(this)->listOf(type);
}

void EventDispatcher::addEventListener(std::string_view type, rt::Ref<rt::Function> listener) {
    if (!listener) throw rt::Error("addEventListener: the listener is null");
    TypeList* list = listOf(type);
    if (!list) {
        lists_.push_back({std::string(type), {}, nullptr, {}});
        list = &lists_.back();
    }
    // Held only by this call, the listener is in no list (each holds its
    // functions counted): nothing to look for. A page of text adds each
    // glyph's fresh listener to the stage's long list this way, without
    // touching the set.
    if (listener->refs > 1 && list->holds(listener.get())) return;
    list->frozen = nullptr;  // a delivery under way keeps the copy it holds
    list->fns.push_back(std::move(listener));
}

void EventDispatcher::removeEventListener(std::string_view type, const rt::Function* listener) {
    TypeList* list = listOf(type);
    if (!list || !list->holds(listener)) return;
    list->frozen = nullptr;
    std::erase_if(list->fns, [&](const rt::Ref<rt::Function>& fn) { return fn.get() == listener; });
    // Removal is rare: the index is made again from what is left, when next asked.
    list->members = {};
    list->indexed = 0;
}

bool EventDispatcher::hasEventListener(std::string_view type) const {
    const TypeList* list = listOf(type);
    return list && !list->fns.empty();
}

// A null event is ignored here, while dispatchEvent called by name raises an error for it. The
// target is set first because notifyListeners leaves it alone.
void EventDispatcher::dispatchEvent(const rt::Ref<Event>& event) {
    if (!event) return;
    event->target = rt::Ref<EventDispatcher>(this);
    notifyListeners(event);
}

void EventDispatcher::notifyListeners(const rt::Ref<Event>& event) {
    if (!event) return;
    TypeList* list = listOf(event->type);
    if (!list || list->fns.empty()) return;
    // A listener may add or remove listeners, or drop the last other
    // reference to this object: deliver from the list as it is now, held
    // here (a short one copied, a long one frozen once and shared until it
    // changes), and keep this alive.
    rt::Ref<EventDispatcher> keep(this);
    event->currentTarget = keep;
    const rt::Value arg(event);
    const std::span<const rt::Value> args(&arg, 1);
    if (list->fns.size() <= kScanLimit) {
        std::array<rt::Ref<rt::Function>, kScanLimit> due;
        const size_t n = list->fns.size();
        std::copy(list->fns.begin(), list->fns.end(), due.begin());
        for (size_t i = 0; i < n; ++i) due[i]->call(args);
        return;
    }
    if (!list->frozen) list->frozen = std::make_shared<const std::vector<rt::Ref<rt::Function>>>(list->fns);
    const std::shared_ptr<const std::vector<rt::Ref<rt::Function>>> due = list->frozen;
    for (const auto& fn : *due) fn->call(args);
}

void EventDispatcher::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    for (const TypeList& l : lists_)
        for (const auto& fn : l.fns) f(rt::Value(fn));
}

void EventDispatcher::dropRefs(std::vector<rt::Value>& out) {
    for (TypeList& l : lists_)
        for (const auto& fn : l.fns) out.emplace_back(fn);
    lists_.clear();
}

namespace {

// By name, the argument may be any value: only events are dispatched.
void dispatchByName(EventDispatcher& d, const rt::Value& event) {
    rt::Object* o = event.asObject();
    // Null is caught first, so classInfo is not called on it; the class check must precede the
    // static_cast, which tests nothing itself.
    if (!o || !o->classInfo()->isSubclassOf(&Event::info()))
        throw rt::Error("dispatchEvent: the argument is not an event");
    d.dispatchEvent(rt::Ref<Event>(static_cast<Event*>(o)));
}

// notifyListeners has no entry here: by name, delivery starts in dispatchByName, which ends in
// dispatchEvent and so sets the target.
constexpr rt::Member<EventDispatcher> kDispatcherMembers[] = {
    rt::method<&EventDispatcher::addEventListener>("addEventListener"),
    rt::method<&EventDispatcher::removeEventListener>("removeEventListener"),
    rt::method<&EventDispatcher::hasEventListener>("hasEventListener"),
    rt::method<&dispatchByName>("dispatchEvent"),
};

}  // namespace

rt::ClassInfo& EventDispatcher::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "nme.events.EventDispatcher"}, kDispatcherMembers);
    return c;
}

}  // namespace nme
