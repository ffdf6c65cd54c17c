// Sprite.cpp - own graphics, dragging, and the Sprite and MovieClip classes.
#include "platform/Sprite.h"

#include "platform/MovieClip.h"
#include "platform/Stage.h"

namespace nme {

// The drawing is created with the sprite, so graphics_ is set from the start and script code can
// draw without a setup step.
Sprite::Sprite() : graphics_(rt::makeRef<Graphics>()) {}

Sprite::~Sprite() = default;

// Does nothing for a sprite that is not on a stage, and the request is not kept for when it is
// added later.
void Sprite::startDrag(bool lockCenter) {
    if (stage_) stage_->beginDrag(*this, lockCenter);
}

// Goes through dragStage_ instead of stage_, so what counts is the stage recorded for the drag,
// not the one the sprite is on. Without such a stage the call has no effect.
void Sprite::stopDrag() {
    if (dragStage_) dragStage_->endDrag();
}

// Reports the container's references first, then the drawing. dropRefs deliberately covers less:
// it releases the former and keeps the latter.
void Sprite::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    DisplayObjectContainer::forEachRef(f);
    f(rt::Value(graphics_));
}

void Sprite::dropRefs(std::vector<rt::Value>& out) {
    DisplayObjectContainer::dropRefs(out);
    // The graphics stays: it holds no values, and `graphics` must keep
    // answering the same object.
}

namespace {
// By-name members shared by Sprite and MovieClip.
bool spriteField(rt::Object& o, std::string_view n, rt::Value& out) {
    // The unchecked cast relies on this getter being registered only for Sprite and classes
    // derived from it.
    auto& s = static_cast<Sprite&>(o);
    using Args = std::span<const rt::Value>;
    if (n == "graphics")
        out = rt::Value(static_cast<rt::HeapObj*>(&s.graphics()));
    else if (n == "startDrag")
        out = rt::boundMethod(s, [](Sprite& self, Args a) {
            self.startDrag(rt::arg(a, 0).toBool());
            return rt::Value();
        });
    else if (n == "stopDrag")
        out = rt::boundMethod(s, [](Sprite& self, Args) {
            self.stopDrag();
            return rt::Value();
        });
    else
        return false;
    return true;
}
}  // namespace

rt::ClassInfo& Sprite::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.display.Sprite";
        i.base = &DisplayObjectContainer::info();
        i.fields = {"graphics"};
        // Constructor arguments are ignored, so this and createEmpty build the same object.
        i.construct = [](std::span<const rt::Value>) { return rt::Value(rt::makeRef<Sprite>()); };
        i.createEmpty = [] { return rt::Value(rt::makeRef<Sprite>()); };
        i.getField = spriteField;
        return i;
    }();
    return c;
}

rt::ClassInfo& MovieClip::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.display.MovieClip";
        // Calling info() builds the Sprite entry on demand, so the link holds whichever class is
        // asked for first. No getField is set here; the Sprite members come from this base.
        i.base = &Sprite::info();
        i.construct = [](std::span<const rt::Value>) { return rt::Value(rt::makeRef<MovieClip>()); };
        i.createEmpty = [] { return rt::Value(rt::makeRef<MovieClip>()); };
        return i;
    }();
    return c;
}

}  // namespace nme
