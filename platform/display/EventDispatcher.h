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
// Costs: the listeners are kept in one list per type, so an event looks only
// at the list of its type, and delivering it costs the calls; adding one
// costs O(1) (long lists keep a set of their functions for the duplicate
// rule, brought up to date only when a duplicate is looked for: a listener
// made for the call, which nothing else holds yet, is in no list). A
// delivery works from a copy of the list: a short one on the stack, a long
// one made once and shared by the deliveries until the list changes.
//
// Registered as "nme.events.EventDispatcher": addEventListener,
// removeEventListener, hasEventListener, dispatchEvent by name.
#pragma once

#include "platform/display/Event.h"
#include "runtime/Object.h"

#include <memory>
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
    // The functions of a long list, hashed by address with open addressing
    // (no allocation per entry): the duplicate rule's index.
    struct FunctionSet {
        std::vector<const rt::Function*> slots;  // a power of two of them, or none
        size_t count = 0;
        bool contains(const rt::Function* f) const;
        void insert(const rt::Function* f);
    };
    // The listeners of one type in registration order; `frozen`, a copy of
    // a long list that deliveries share until it changes; `members` holds
    // the first `indexed` of `fns`, and is caught up with the rest when a
    // long list is asked whether it holds a function.
    struct TypeList {
        std::string type;
        std::vector<rt::Ref<rt::Function>> fns;
        std::shared_ptr<const std::vector<rt::Ref<rt::Function>>> frozen;
        FunctionSet members;
        size_t indexed = 0;
        bool holds(const rt::Function* f);
    };
    std::vector<TypeList> lists_;

    TypeList* listOf(std::string_view type);
    const TypeList* listOf(std::string_view type) const;
};

}  // namespace nme
