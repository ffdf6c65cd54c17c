// Sprite.cpp - own graphics, dragging, and the Sprite class.
#include "platform/display/Sprite.h"

#include "platform/display/Stage.h"
#include "runtime/Members.h"

namespace nme {

Sprite::Sprite() : graphics_(rt::makeRef<Graphics>()) { graphics_->setOwner(this); }

// The graphics may be held elsewhere and outlive the sprite.
Sprite::~Sprite() { graphics_->setOwner(nullptr); }

void Sprite::startDrag(bool lockCenter) {
    if (stage_) stage_->beginDrag(*this, lockCenter);
}

void Sprite::stopDrag() {
    if (dragStage_) dragStage_->endDrag();
}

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

constexpr rt::Member<Sprite> kMembers[] = {
    rt::field<&Sprite::graphics, rt::readOnly>("graphics"),  // the same object on every read
    rt::method<&Sprite::startDrag>("startDrag"),
    rt::method<&Sprite::stopDrag>("stopDrag"),
};

}  // namespace

rt::ClassInfo& Sprite::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "nme.display.Sprite",
                                              .base = &DisplayObjectContainer::info(),
                                              .construct = [](rt::Args) { return rt::Value(rt::makeRef<Sprite>()); },
                                              .createEmpty = [] { return rt::Value(rt::makeRef<Sprite>()); }},
                                             kMembers);
    return c;
}

}  // namespace nme
