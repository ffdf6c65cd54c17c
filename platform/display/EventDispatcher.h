// EventDispatcher.h - listeners by event type, the root of the display classes.
//
//     obj->addEventListener("mouseUp", rt::Function::make(fn, {captured...}));
//     obj->removeEventListener("mouseUp", fn.get());
//
// An object owns the listeners registered on it (rt::Ref<rt::Function>);
// whatever a listener captures through its `bound` values stays alive as long
// as the listener is registered. A listener that captures the object it is
// registered on must hold it by plain pointer, or the two keep each other
// alive. Listeners run in registration order, with no capture phase and no
// priorities; adding the same function twice for a type keeps one entry.
// Listeners added or removed while an event is delivered take effect from
// the next event on.
//
// Registered as "nme.events.EventDispatcher": addEventListener,
// removeEventListener, hasEventListener, dispatchEvent by name.
#pragma once

#include "platform/display/Event.h"
#include "runtime/Object.h"

#include <string>
#include <string_view>
#include <vector>

namespace nme {

class EventDispatcher : public rt::Object {
public:
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    void addEventListener(std::string_view type, rt::Ref<rt::Function> listener);
    void removeEventListener(std::string_view type, const rt::Function* listener);
    bool hasEventListener(std::string_view type) const;

    // Delivers `event` to this object's own listeners for its type, with
    // target and currentTarget set to this object (no bubbling).
    void dispatchEvent(const rt::Ref<Event>& event);
    // Calls this object's listeners for event->type with currentTarget set
    // to this object; the caller sets the target. Bubbling calls it on each
    // object of the chain in turn.
    void notifyListeners(const rt::Ref<Event>& event);

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    struct Listener {
        std::string type;
        rt::Ref<rt::Function> fn;
    };
    std::vector<Listener> listeners_;
};

}  // namespace nme
