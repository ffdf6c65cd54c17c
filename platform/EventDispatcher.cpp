// EventDispatcher.cpp - listener lists, event objects and their by-name access.
#include "platform/EventDispatcher.h"

#include "runtime/Error.h"

#include <algorithm>

namespace nme {

// Event -----------------------------------------------------------------------

void Event::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    f(rt::Value(target));
    f(rt::Value(currentTarget));
}

// The references are copied to `out` before the fields are cleared, so clearing them cannot
// release the last reference while this object is still being taken apart.
void Event::dropRefs(std::vector<rt::Value>& out) {
    out.emplace_back(target);
    out.emplace_back(currentTarget);
    target = nullptr;
    currentTarget = nullptr;
}

// There is no setField: by name, the three fields can only be read.
rt::ClassInfo& Event::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.events.Event";
        i.fields = {"type", "target", "currentTarget"};
        i.getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
            auto& e = static_cast<Event&>(o);
            if (n == "type") out = rt::Value::string(e.type);
            else if (n == "target") out = rt::Value(e.target);
            else if (n == "currentTarget") out = rt::Value(e.currentTarget);
            else return false;
            return true;
        };
        return i;
    }();
    return c;
}

rt::ClassInfo& MouseEvent::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.events.MouseEvent";
        i.base = &Event::info();
        i.fields = {"stageX", "stageY", "localX", "localY"};
        // Answers just the coordinates this class adds. For names such as "type" it returns false;
        // those are handled by Event, linked as the base.
        i.getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
            auto& e = static_cast<MouseEvent&>(o);
            if (n == "stageX") out = rt::Value(e.stageX);
            else if (n == "stageY") out = rt::Value(e.stageY);
            else if (n == "localX") out = rt::Value(e.localX);
            else if (n == "localY") out = rt::Value(e.localY);
            else return false;
            return true;
        };
        i.statics = {{"MOUSE_DOWN", rt::Value::string(MOUSE_DOWN)},
                     {"MOUSE_UP", rt::Value::string(MOUSE_UP)},
                     {"MOUSE_MOVE", rt::Value::string(MOUSE_MOVE)}};
        return i;
    }();
    return c;
}

// EventDispatcher -------------------------------------------------------------

void EventDispatcher::addEventListener(std::string_view type, rt::Ref<rt::Function> listener) {
    // Refused before the list is touched, so notifyListeners can call its entries without a null
    // check.
    if (!listener) throw rt::Error("addEventListener: the listener is null");
    // A type and listener pair is kept once. Adding it again changes nothing, and it keeps its
    // earlier place in the calling order.
    for (const Listener& l : listeners_)
        if (l.type == type && l.fn == listener) return;
    listeners_.push_back({std::string(type), std::move(listener)});
}

// Both type and function identity must match, so the same function stays registered under other
// types. A pair that is not in the list is ignored.
void EventDispatcher::removeEventListener(std::string_view type, const rt::Function* listener) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.type == type && l.fn.get() == listener; });
}

bool EventDispatcher::hasEventListener(std::string_view type) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; });
}

// Marks this object as the origin and then notifies. notifyListeners itself leaves `target` alone,
// so an event can be passed to the listeners of further dispatchers while still naming where it
// began.
void EventDispatcher::dispatchEvent(const rt::Ref<Event>& event) {
    if (!event) return;
    event->target = rt::Ref<EventDispatcher>(this);
    notifyListeners(event);
}

// Calls the listeners of the event's type in the order they were added. Without a match it returns
// before copying anything, and currentTarget keeps its former value.
void EventDispatcher::notifyListeners(const rt::Ref<Event>& event) {
    if (!event || !hasEventListener(event->type)) return;
    // A listener may add or remove listeners, or drop the last other
    // reference to this object: work from a copy and keep this alive.
    rt::Ref<EventDispatcher> keep(this);
    // Holds its own references, so a function removed during the loop stays alive. If listener A
    // removes B and adds C, B is still called this time and C waits for the next event.
    std::vector<rt::Ref<rt::Function>> due;
    for (const Listener& l : listeners_)
        if (l.type == event->type) due.push_back(l.fn);
    // Set once before the loop and not reset afterwards, so the event goes on referring to this
    // dispatcher until the field is overwritten or dropped.
    event->currentTarget = keep;
    const rt::Value arg(event);
    // All listeners receive the same event object, so what one changes in it the next one sees. An
    // error thrown by a listener leaves the loop, and those after it are not called.
    for (const auto& fn : due) fn->call(std::span<const rt::Value>(&arg, 1));
}

// Listeners are reported because a function may itself refer back to this dispatcher, forming a
// cycle that reference counts alone cannot free.
void EventDispatcher::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    for (const Listener& l : listeners_) f(rt::Value(l.fn));
}

// As in Event::dropRefs, `out` takes its references first; afterwards the dispatcher has no
// listeners and events pass without a call.
void EventDispatcher::dropRefs(std::vector<rt::Value>& out) {
    for (Listener& l : listeners_) out.emplace_back(l.fn);
    listeners_.clear();
}

rt::ClassInfo& EventDispatcher::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.events.EventDispatcher";
        // The operations are handed out as functions bound to this dispatcher, created when the
        // name is read. Other names return false.
        i.getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
            auto& d = static_cast<EventDispatcher&>(o);
            if (n == "addEventListener") {
                out = rt::boundMethod(d, [](EventDispatcher& self, std::span<const rt::Value> a) {
                    self.addEventListener(rt::arg(a, 0).toString(), rt::Ref<rt::Function>(rt::arg(a, 1).asFunction()));
                    return rt::Value();
                });
            } else if (n == "removeEventListener") {
                out = rt::boundMethod(d, [](EventDispatcher& self, std::span<const rt::Value> a) {
                    // A plain pointer is enough here, since removal only compares it and keeps
                    // nothing.
                    self.removeEventListener(rt::arg(a, 0).toString(), rt::arg(a, 1).asFunction());
                    return rt::Value();
                });
            } else if (n == "hasEventListener") {
                out = rt::boundMethod(d, [](EventDispatcher& self, std::span<const rt::Value> a) {
                    return rt::Value(self.hasEventListener(rt::arg(a, 0).toString()));
                });
            } else if (n == "dispatchEvent") {
                out = rt::boundMethod(d, [](EventDispatcher& self, std::span<const rt::Value> a) {
                    rt::Object* o = rt::arg(a, 0).asObject();
                    // The static_cast below is valid only for Event and classes derived from it,
                    // so the class is checked first. A MouseEvent passes through its base link; a
                    // null or unrelated object raises an error.
                    if (!o || !o->classInfo()->isSubclassOf(&Event::info()))
                        throw rt::Error("dispatchEvent: the argument is not an event");
                    self.dispatchEvent(rt::Ref<Event>(static_cast<Event*>(o)));
                    return rt::Value();
                });
            } else
                return false;
            return true;
        };
        return i;
    }();
    return c;
}

}  // namespace nme
