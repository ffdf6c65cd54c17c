// Sprite.h - a container with its own vector drawing that can be dragged.
//
//     auto s = rt::makeRef<nme::Sprite>();
//     s->graphics().beginFill(0xFF0000, 1);
//     s->graphics().drawRect(0, 0, 10, 10);
//     stage->addChild(s);
//     s->startDrag();                  // follows the pointer from where it is
//     s->stopDrag();
//
// The sprite takes mouse events over what it draws (see Stage.h for hit
// testing). startDrag keeps the offset between the pointer and the sprite's
// position (or, with lockCenter, puts the sprite's origin on the pointer) and
// from then on moves the sprite with the pointer in its parent's
// coordinates, unbounded, until stopDrag. One sprite is dragged at a time per
// stage; a new startDrag takes the drag over. stopDrag on a sprite that is
// not being dragged does nothing. A sprite off the display list cannot be
// dragged.
//
// Registered as "nme.display.Sprite" (creatable by name, with or without
// the constructor): graphics (read), startDrag, stopDrag by name.
#pragma once

#include "platform/display/DisplayObjectContainer.h"
#include "platform/display/Graphics.h"

namespace nme {

class Sprite : public DisplayObjectContainer {
public:
    Sprite();
    ~Sprite() override;
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    // The same object on every call.
    Graphics& graphics() const { return *graphics_; }
    Graphics* drawing() const override { return graphics_.get(); }

    void startDrag(bool lockCenter = false);
    void stopDrag();
    bool isDragged() const { return dragStage_ != nullptr; }

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    friend class Stage;
    rt::Ref<Graphics> graphics_;
    Stage* dragStage_ = nullptr;  // the stage dragging this sprite; it holds the sprite
};

}  // namespace nme
