// Event.h - the event objects that listeners receive.
//
// A listener is an rt::Function called with one argument, the event:
//
//     sprite->addEventListener("mouseDown", rt::Function::make([](std::span<const rt::Value> a) {
//         rt::Value ev = rt::arg(a, 0);
//         double x = rt::getField(ev, "stageX").toDouble();
//         rt::Value target = rt::getField(ev, "target");   // the deepest object hit
//         return rt::Value();
//     }));
//
// Readable by name: type, target, currentTarget (the object whose listener
// runs now, changing as the event bubbles), and for mouse events stageX,
// stageY (stage pixels) and localX, localY (the point in the target's own
// coordinates). Registered as "nme.events.Event" and "nme.events.MouseEvent";
// the latter has the statics MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE.
#pragma once

#include "runtime/Object.h"

#include <string>

namespace nme {

class EventDispatcher;

struct Event : rt::Object {
    std::string type;
    rt::Ref<EventDispatcher> target;
    rt::Ref<EventDispatcher> currentTarget;

    explicit Event(std::string t) : type(std::move(t)) {}
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;
};

struct MouseEvent : Event {
    static constexpr const char* kMouseDown = "mouseDown";
    static constexpr const char* kMouseUp = "mouseUp";
    static constexpr const char* kMouseMove = "mouseMove";

    double stageX = 0, stageY = 0;
    double localX = 0, localY = 0;

    MouseEvent(std::string t, double x, double y) : Event(std::move(t)), stageX(x), stageY(y) {}
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

}  // namespace nme
