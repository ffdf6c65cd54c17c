// DisplayObjectContainer.h - an ordered list of child display objects.
//
//     parent->addChild(child);         // on top; taken from a former parent
//     parent->removeChildAt(0);        // later children move down by one
//
// The container holds its children by rt::Ref and is their only owner on the
// display list. addChild raises rt::Error("Adding to self") when the child is
// the container or one of its ancestors (the list would become a loop), and
// an rt::Error for a null child or the stage. removeChildAt and getChildAt
// raise an rt::Error naming the index and the number of children when the
// index is out of range. A container that goes away detaches the children
// it still has, so those kept elsewhere see no parent and no stage.
//
// Registered as "nme.display.DisplayObjectContainer": numChildren (read),
// addChild, removeChild, removeChildAt, getChildAt, contains by name.
#pragma once

#include "platform/display/ChildGrid.h"
#include "platform/display/InteractiveObject.h"

#include <memory>
#include <vector>

namespace nme {

class DisplayObjectContainer : public InteractiveObject {
public:
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
    ~DisplayObjectContainer() override;

    int numChildren() const { return static_cast<int>(children_.size()); }
    DisplayObject* getChildAt(int index) const;
    const std::vector<rt::Ref<DisplayObject>>& children() const { return children_; }
    std::span<const rt::Ref<DisplayObject>> childObjects() const override { return children_; }
    // True for this object and everything below it.
    bool contains(const DisplayObject* o) const;

    DisplayObject* addChild(rt::Ref<DisplayObject> child);
    rt::Ref<DisplayObject> removeChildAt(int index);
    // Raises an rt::Error when `child` is not a child of this container.
    rt::Ref<DisplayObject> removeChild(DisplayObject* child);
    // Takes every child out, first to last, each as removeChildAt(0) would,
    // in time linear in their number.
    void removeChildren();
    // Room for `n` more children, so that adding that many known in advance
    // allocates the list once.
    void reserveChildren(size_t n) { children_.reserve(children_.size() + n); }

    Bounds contentBounds() const override;
    DisplayObject* hitObject(Point local, const Matrix& toDevice) override;

    // From a grid over the children, when there are many.
    const std::vector<uint32_t>* childrenNear(const Bounds& area) const override;

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

protected:
    void setStage(Stage* s) override;
    void refreshReach() const override;

private:
    friend class DisplayObject;
    std::vector<rt::Ref<DisplayObject>> children_;
    // Children whose placed reach changed since reach_ was worked out, and
    // whether the list itself changed since then (all are looked at again).
    mutable std::vector<DisplayObject*> movedChildren_;
    mutable bool listChanged_ = true;
    mutable std::unique_ptr<ChildGrid> grid_;  // with many children

    void checkIndex(const char* operation, int index) const;
    // What taking `child` out of the list does to it and to the stage.
    void detachChild(DisplayObject& child);
    // The list changes: `child` (when given) leaves it, or a child joins.
    void childListChanged(DisplayObject* leaving);
    // Clears the moved list, and its children's note of being on it.
    void clearMoved() const;
};

}  // namespace nme
