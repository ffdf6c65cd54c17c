// DisplayObjectContainer.cpp - the child list, its bounds and hit tests.
#include "platform/display/DisplayObjectContainer.h"

#include "platform/display/Stage.h"
#include "platform/raster/Rasterizer.h"
#include "runtime/Error.h"
#include "runtime/Members.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace nme {

namespace {

// From this many children on, a container keeps a grid over their boxes.
constexpr size_t kGridChildren = 32;

void include(DisplayObject::Reach& into, const DisplayObject::Reach& r) {
    into.cullable = into.cullable && r.cullable;
    if (r.box.empty) return;
    into.box.include(r.box.minX, r.box.minY);
    into.box.include(r.box.maxX, r.box.maxY);
}

// Room for the rounding of the matrices between a container and the
// objects below it, which test the same boxes in their own coordinates.
double slack(double a, double b) { return 1e-9 * (1 + std::fabs(a) + std::fabs(b)); }

bool within(const Bounds& b, Point p, double reach) {
    return !b.empty && p.x >= b.minX - reach - slack(p.x, b.minX) && p.x <= b.maxX + reach + slack(p.x, b.maxX) &&
           p.y >= b.minY - reach - slack(p.y, b.minY) && p.y <= b.maxY + reach + slack(p.y, b.maxY);
}

// The first lines of a child, where detaching it writes.
void prefetchChild(const DisplayObject* child) {
    const char* bytes = reinterpret_cast<const char*>(child);
    for (size_t line = 0; line < sizeof(DisplayObjectContainer); line += 64) __builtin_prefetch(bytes + line, 1);
}

}  // namespace

// The children of a container that goes are often long out of the cache (a
// text field dropped after thousands of others were made): each is fetched
// a few children ahead, so that the misses overlap instead of queuing.
DisplayObjectContainer::~DisplayObjectContainer() {
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < std::min(kAhead, children_.size()); ++i) prefetchChild(children_[i].get());
    for (size_t i = 0; i < children_.size(); ++i) {
        if (i + kAhead < children_.size()) prefetchChild(children_[i + kAhead].get());
        const auto& child = children_[i];
        child->parent_ = nullptr;
        child->inMovedList_ = false;
        child->setStage(nullptr);
    }
}

void DisplayObjectContainer::clearMoved() const {
    for (DisplayObject* o : movedChildren_) o->inMovedList_ = false;
    movedChildren_.clear();
}

void DisplayObjectContainer::childListChanged(DisplayObject* leaving) {
    clearMoved();
    grid_.reset();
    listChanged_ = true;
    reachValid_ = false;
    placedChanged();
    if (leaving && leaving->inMarkList_) {
        std::erase(markedChildren_, leaving);
        leaving->inMarkList_ = false;
    }
}

// An index equal to the count fails too: with 3 children, 0 to 2 pass. Callers need this before
// casting to size_t, where a negative index would become huge.
void DisplayObjectContainer::checkIndex(const char* operation, int index) const {
    if (index < 0 || index >= numChildren())
        throw rt::Error(std::string(operation) + ": index " + std::to_string(index) + " is out of range (" +
                        std::to_string(numChildren()) + " children)");
}

DisplayObject* DisplayObjectContainer::getChildAt(int index) const {
    checkIndex("getChildAt", index);
    return children_[static_cast<size_t>(index)].get();
}

// Climbs the parent chain from `o` instead of searching downwards, so the cost is the depth of
// `o`; null gives false.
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
        former->childListChanged(child.get());
        auto& list = former->children_;
        list.erase(std::find(list.begin(), list.end(), child));
    }
    children_.push_back(child);
    child->parent_ = this;
    childListChanged(nullptr);
    if (formerStage != stage_)
        child->setStage(stage_);
    else if (child->changed_)
        child->listMarkUp();  // marked before the move: listed again on its new way up
    child->markChanged();  // drawn again at its new place in the list
    return child.get();
}

rt::Ref<DisplayObject> DisplayObjectContainer::removeChildAt(int index) {
    checkIndex("removeChildAt", index);
    rt::Ref<DisplayObject> child = std::move(children_[static_cast<size_t>(index)]);
    children_.erase(children_.begin() + index);
    childListChanged(child.get());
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
    childListChanged(nullptr);
    for (DisplayObject* o : markedChildren_) o->inMarkList_ = false;
    markedChildren_.clear();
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

void DisplayObjectContainer::refreshReach() const {
    const bool small = children_.size() < kGridChildren;
    if (listChanged_ || small || !grid_ || movedChildren_.size() * 4 > children_.size()) {
        DisplayObject::refreshReach();
        std::vector<PlacedBox> placed;
        if (!small) placed.reserve(children_.size());
        for (size_t i = 0; i < children_.size(); ++i) {
            const Reach r = children_[i]->placedReach();
            include(reach_, r);
            if (small) continue;
            placed.push_back({r.box, !r.cullable});
            children_[i]->gridSlot_ = uint32_t(i);
        }
        if (small) {
            grid_.reset();
        } else {
            if (!grid_) grid_ = std::make_unique<ChildGrid>();
            grid_->build(placed);
        }
    } else {
        // Only the moved children are looked at: the box grows to take in
        // their new places (it may stay larger than needed until the list
        // changes), and their cells in the grid follow them.
        const Reach before = reach_;
        DisplayObject::refreshReach();
        include(reach_, before);
        for (DisplayObject* child : movedChildren_) {
            const Reach r = child->placedReach();
            include(reach_, r);
            grid_->update(child->gridSlot_, {r.box, !r.cullable});
        }
    }
    clearMoved();
    listChanged_ = false;
}

const std::vector<uint32_t>* DisplayObjectContainer::childrenNear(const Bounds& area) const {
    reach();
    return grid_ ? &grid_->query(area) : nullptr;
}

DisplayObject* DisplayObjectContainer::hitObject(Point local, const Matrix& toDevice) {
    const Reach& r = reach();
    // Below a cullable box every object is scaled alike along x and y, so
    // the hit slop of each (half a device pixel at least) is the same
    // distance here.
    const double scale = std::sqrt(std::fabs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    const bool byBox = r.cullable && scale > 0 && std::isfinite(scale);
    const double slop = byBox ? 0.5 * RenderOptions{}.minStrokeWidth / scale : 0;
    if (byBox && !within(r.box, local, slop)) return nullptr;
    auto hitChild = [&](DisplayObject& child) -> DisplayObject* {
        const Matrix m = child.localMatrix();
        const std::optional<Matrix> toChild = inverse(m);
        if (!toChild) return nullptr;
        const Point p{toChild->mapX(local.x, local.y), toChild->mapY(local.x, local.y)};
        return child.hitObject(p, toDevice * m);
    };
    const double reachX = slop + slack(local.x, 0), reachY = slop + slack(local.y, 0);
    Bounds area;
    area.include(local.x - reachX, local.y - reachY);
    area.include(local.x + reachX, local.y + reachY);
    const std::vector<uint32_t>* near = byBox ? childrenNear(area) : nullptr;
    if (near) {
        for (size_t k = near->size(); k-- > 0;)
            if (DisplayObject* hit = hitChild(*children_[(*near)[k]])) return hit;
    } else {
        for (size_t i = children_.size(); i-- > 0;)
            if (DisplayObject* hit = hitChild(*children_[i])) return hit;
    }
    return DisplayObject::hitObject(local, toDevice);
}

void DisplayObjectContainer::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    InteractiveObject::forEachRef(f);
    for (const auto& child : children_) f(rt::Value(child));
}

void DisplayObjectContainer::dropRefs(std::vector<rt::Value>& out) {
    InteractiveObject::dropRefs(out);
    clearMoved();
    grid_.reset();
    listChanged_ = true;
    markedChildren_.clear();
    for (auto& child : children_) {
        child->parent_ = nullptr;
        child->inMarkList_ = false;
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
    // The class check must precede the static_cast. A wrong type becomes null, so addChild and
    // removeChild raise their errors and contains returns false.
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
