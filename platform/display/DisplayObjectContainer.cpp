// DisplayObjectContainer.cpp - the child list, its bounds and hit tests.
#include "platform/display/DisplayObjectContainer.h"

#include "platform/display/Stage.h"
#include "runtime/Error.h"
#include "runtime/Members.h"

#include <algorithm>
#include <string>

namespace nme {

DisplayObjectContainer::~DisplayObjectContainer() {
    for (const auto& child : children_) {
        child->parent_ = nullptr;
        child->setStage(nullptr);
    }
}

void DisplayObjectContainer::checkIndex(const char* operation, int index) const {
    if (index < 0 || index >= numChildren())
        throw rt::Error(std::string(operation) + ": index " + std::to_string(index) + " is out of range (" +
                        std::to_string(numChildren()) + " children)");
}

DisplayObject* DisplayObjectContainer::getChildAt(int index) const {
    checkIndex("getChildAt", index);
    return children_[static_cast<size_t>(index)].get();
}

bool DisplayObjectContainer::contains(const DisplayObject* o) const {
    for (; o; o = o->parent_)
        if (o == this) return true;
    return false;
}

DisplayObject* DisplayObjectContainer::addChild(rt::Ref<DisplayObject> child) {
    if (!child) throw rt::Error("addChild: the child is null");
    for (const DisplayObject* a = this; a; a = a->parent_)
        if (a == child.get()) throw rt::Error("Adding to self");
    if (dynamic_cast<Stage*>(child.get())) throw rt::Error("addChild: the stage cannot be a child");
    Stage* formerStage = child->stage_;
    if (formerStage && formerStage != stage_) formerStage->damageShown(*child);
    if (DisplayObjectContainer* former = child->parent_) {
        auto& list = former->children_;
        list.erase(std::find(list.begin(), list.end(), child));
    }
    children_.push_back(child);
    child->parent_ = this;
    if (formerStage != stage_) child->setStage(stage_);
    child->markChanged();  // drawn again at its new place in the list
    return child.get();
}

rt::Ref<DisplayObject> DisplayObjectContainer::removeChildAt(int index) {
    checkIndex("removeChildAt", index);
    rt::Ref<DisplayObject> child = std::move(children_[static_cast<size_t>(index)]);
    children_.erase(children_.begin() + index);
    detachChild(*child);
    return child;
}

void DisplayObjectContainer::detachChild(DisplayObject& child) {
    if (child.stage_) child.stage_->damageShown(child);
    child.parent_ = nullptr;
    child.setStage(nullptr);
}

void DisplayObjectContainer::removeChildren() {
    std::vector<rt::Ref<DisplayObject>> leaving;
    leaving.swap(children_);
    for (rt::Ref<DisplayObject>& child : leaving) {
        detachChild(*child);
        child = nullptr;  // let go in the order they leave, as one removal at a time would
    }
}

rt::Ref<DisplayObject> DisplayObjectContainer::removeChild(DisplayObject* child) {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return removeChildAt(static_cast<int>(i));
    throw rt::Error("removeChild: the object is not a child of this container");
}

void DisplayObjectContainer::setStage(Stage* s) {
    DisplayObject::setStage(s);
    for (const auto& child : children_) child->setStage(s);
}

Bounds DisplayObjectContainer::contentBounds() const {
    Bounds b = DisplayObject::contentBounds();
    for (const auto& child : children_) {
        const Bounds cb = child->bounds();
        if (cb.empty) continue;
        b.include(cb.minX, cb.minY);
        b.include(cb.maxX, cb.maxY);
    }
    return b;
}

DisplayObject* DisplayObjectContainer::hitObject(Point local, const Matrix& toDevice) {
    for (size_t i = children_.size(); i-- > 0;) {
        DisplayObject& child = *children_[i];
        const Matrix m = child.localMatrix();
        const std::optional<Matrix> toChild = inverse(m);
        if (!toChild) continue;
        const Point p{toChild->mapX(local.x, local.y), toChild->mapY(local.x, local.y)};
        if (DisplayObject* hit = child.hitObject(p, toDevice * m)) return hit;
    }
    return DisplayObject::hitObject(local, toDevice);
}

void DisplayObjectContainer::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    InteractiveObject::forEachRef(f);
    for (const auto& child : children_) f(rt::Value(child));
}

void DisplayObjectContainer::dropRefs(std::vector<rt::Value>& out) {
    InteractiveObject::dropRefs(out);
    for (auto& child : children_) {
        child->parent_ = nullptr;
        child->setStage(nullptr);
        out.emplace_back(child);
    }
    children_.clear();
}

namespace {

using Self = DisplayObjectContainer;

// The first argument as a display object, or null.
rt::Ref<DisplayObject> displayArg(rt::Args a) {
    rt::Object* obj = rt::arg(a, 0).asObject();
    if (obj && !obj->classInfo()->isSubclassOf(&DisplayObject::info())) obj = nullptr;
    return rt::Ref<DisplayObject>(static_cast<DisplayObject*>(obj));
}

rt::Value handle(DisplayObject* o) { return rt::Value(static_cast<rt::HeapObj*>(o)); }

constexpr rt::Member<Self> kMembers[] = {
    rt::field<&Self::numChildren, rt::readOnly>("numChildren"),
    rt::method<Self>("addChild", [](Self& d, rt::Args a) { return handle(d.addChild(displayArg(a))); }),
    rt::method<Self>("removeChild", [](Self& d, rt::Args a) { return rt::Value(d.removeChild(displayArg(a).get())); }),
    rt::method<Self>("removeChildAt",
                     [](Self& d, rt::Args a) { return rt::Value(d.removeChildAt(rt::arg(a, 0).toInt())); }),
    rt::method<Self>("getChildAt", [](Self& d, rt::Args a) { return handle(d.getChildAt(rt::arg(a, 0).toInt())); }),
    rt::method<Self>("contains", [](Self& d, rt::Args a) { return rt::Value(d.contains(displayArg(a).get())); }),
};

}  // namespace

rt::ClassInfo& DisplayObjectContainer::info() {
    static rt::ClassInfo c =
        rt::withMembers({.name = "nme.display.DisplayObjectContainer", .base = &InteractiveObject::info()}, kMembers);
    return c;
}

}  // namespace nme
