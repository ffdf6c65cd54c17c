// EventDispatcher.cpp - listener lists, event objects and their by-name access.
#include "platform/display/EventDispatcher.h"

#include "runtime/Error.h"
#include "runtime/Members.h"

#include <algorithm>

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

void EventDispatcher::addEventListener(std::string_view type, rt::Ref<rt::Function> listener) {
    if (!listener) throw rt::Error("addEventListener: the listener is null");
    // Duplicates are matched by type and function together: one function under both mouseDown and
    // mouseUp makes two entries. Adding again keeps the first entry's place in the order.
    for (const Listener& l : listeners_)
        if (l.type == type && l.fn == listener) return;
    listeners_.push_back({std::string(type), std::move(listener)});
}

// At most one entry matches, since addEventListener refuses duplicates; an unknown type or
// function changes nothing.
void EventDispatcher::removeEventListener(std::string_view type, const rt::Function* listener) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.type == type && l.fn.get() == listener; });
}

bool EventDispatcher::hasEventListener(std::string_view type) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; });
}

// A null event is ignored here, while dispatchEvent called by name raises an error for it. The
// target is set first because notifyListeners leaves it alone.
void EventDispatcher::dispatchEvent(const rt::Ref<Event>& event) {
    if (!event) return;
    event->target = rt::Ref<EventDispatcher>(this);
    notifyListeners(event);
}

void EventDispatcher::notifyListeners(const rt::Ref<Event>& event) {
    if (!event || !hasEventListener(event->type)) return;
    // A listener may add or remove listeners, or drop the last other
    // reference to this object: work from a copy and keep this alive.
    rt::Ref<EventDispatcher> keep(this);
    // Holding references to the functions means a listener removed during delivery still runs for
    // this event and cannot be destroyed while it runs.
    std::vector<rt::Ref<rt::Function>> due;
    for (const Listener& l : listeners_)
        if (l.type == event->type) due.push_back(l.fn);
    event->currentTarget = keep;
    // One value serves all the calls, so what one listener changes on the event, the next one
    // sees. If a call throws, the remaining listeners do not run.
    const rt::Value arg(event);
    for (const auto& fn : due) fn->call(std::span<const rt::Value>(&arg, 1));
}

void EventDispatcher::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    for (const Listener& l : listeners_) f(rt::Value(l.fn));
}

void EventDispatcher::dropRefs(std::vector<rt::Value>& out) {
    // A function may hold the last reference to other objects; passing it out first leaves the
    // list empty before any is released.
    for (Listener& l : listeners_) out.emplace_back(l.fn);
    listeners_.clear();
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
