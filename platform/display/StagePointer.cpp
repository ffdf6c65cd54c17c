// StagePointer.cpp - the pointer: hit tests, mouse dispatch and drags.
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

namespace nme {

namespace {

// The stage point (x, y) in the coordinates of `space` (the stage's own when
// there is none); nothing when `space` is squashed flat.
std::optional<Point> pointIn(const DisplayObject* space, double x, double y) {
    // The matrix is worked out afresh on each call, so a parent moved or scaled during a drag is
    // taken into account.
    const Matrix toStage = space ? space->concatenatedMatrix() : Matrix{};
    const std::optional<Matrix> back = inverse(toStage);
    if (!back) return std::nullopt;
    return Point{back->mapX(x, y), back->mapY(x, y)};
}

}  // namespace

void Stage::beginDrag(Sprite& s, bool lockCenter) {
    // Without this the sprite dragged before would still point here, and its stopDrag would end
    // the new drag.
    if (drag_ && drag_.get() != &s) drag_->dragStage_ = nullptr;
    drag_ = rt::Ref<Sprite>(&s);
    s.dragStage_ = this;
    dragOffsetX_ = dragOffsetY_ = 0;
    if (lockCenter) return;
    // The offset is sprite minus pointer in the parent's coordinates: a sprite at x 30 grabbed at
    // 50 gets -20, so a pointer at 60 puts it at 40. With a flattened parent the offset stays 0.
    if (std::optional<Point> p = pointIn(s.parent(), mouseX_, mouseY_)) {
        dragOffsetX_ = s.x() - p->x;
        dragOffsetY_ = s.y() - p->y;
    }
}

void Stage::endDrag() {
    if (!drag_) return;
    // Cleared while drag_ still holds the sprite; the release below may destroy it.
    drag_->dragStage_ = nullptr;
    drag_ = nullptr;
}

void Stage::movePointer(double x, double y) {
    mouseX_ = x;
    mouseY_ = y;
    if (!drag_) return;
    // Under a flattened parent the sprite stays put, though the pointer position is still updated.
    if (std::optional<Point> p = pointIn(drag_->parent(), x, y)) {
        drag_->setX(p->x + dragOffsetX_);
        drag_->setY(p->y + dragOffsetY_);
    }
}

DisplayObject* Stage::hitTest(double x, double y) {
    const Matrix m = localMatrix();
    const std::optional<Matrix> back = inverse(m);
    return back ? hitObject({back->mapX(x, y), back->mapY(x, y)}, m) : nullptr;
}

DisplayObject* Stage::objectUnder(double x, double y) {
    DisplayObject* hit = hitTest(x, y);
    while (hit && !hit->isInteractive()) hit = hit->parent();
    return hit ? hit : this;
}

void Stage::dispatchMouse(std::string_view type, DisplayObject& target) {
    // The chain is fixed before any listener runs, and held, so listeners
    // may change the display list freely.
    std::vector<rt::Ref<DisplayObject>> chain;
    for (DisplayObject* o = &target; o; o = o->parent()) chain.emplace_back(o);
    auto event = rt::makeRef<MouseEvent>(std::string(type), mouseX_, mouseY_);
    event->target = chain.front();
    if (std::optional<Point> local = pointIn(&target, mouseX_, mouseY_)) {
        event->localX = local->x;
        event->localY = local->y;
    }
    // One event object serves the whole chain, so localX and localY stay relative to the target,
    // not to the object whose listener is running.
    const rt::Ref<Event> asEvent(event);
    for (const auto& o : chain) o->notifyListeners(asEvent);
}

// Sets overPressable_ before the event is dispatched, so a listener added or removed during
// dispatch affects pointerShape only from the next mouse call. The climb stops at the first object
// with a listener and leaves the stage out.
DisplayObject& Stage::pointerTarget(double x, double y) {
    DisplayObject& target = *objectUnder(x, y);
    overPressable_ = false;
    for (DisplayObject* o = &target; o && o != this && !overPressable_; o = o->parent())
        overPressable_ = o->hasEventListener(MouseEvent::kMouseDown);
    return target;
}

void Stage::mouseMove(double x, double y) {
    // The move comes first so that the hit test finds a dragged sprite at its new place.
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseMove, pointerTarget(x, y));
}

void Stage::mouseDown(double x, double y) {
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseDown, pointerTarget(x, y));
}

void Stage::mouseUp(double x, double y) {
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseUp, pointerTarget(x, y));
}

}  // namespace nme
