// DisplayObject.cpp - transforms, bounds, own-drawing hit tests and by-name access.
#include "platform/display/DisplayObject.h"

#include "platform/display/DisplayObjectContainer.h"
#include "platform/display/Graphics.h"
#include "platform/display/Stage.h"
#include "platform/raster/Rasterizer.h"
#include "runtime/Members.h"

#include <cmath>

namespace nme {

namespace {
// Stores `v`; true when that changes what is drawn (a NaN always counts,
// -0 for 0 does not).
bool assign(double& field, double v) {
    const bool same = field == v;
    field = v;
    return !same;
}
}  // namespace

void DisplayObject::setX(double v) {
    if (assign(x_, v)) markChanged();
}
void DisplayObject::setY(double v) {
    if (assign(y_, v)) markChanged();
}
void DisplayObject::setScaleX(double v) {
    if (assign(scaleX_, v)) markChanged();
}
void DisplayObject::setScaleY(double v) {
    if (assign(scaleY_, v)) markChanged();
}

void DisplayObject::markChanged() {
    placedChanged();
    if (!stage_ || changed_) return;  // once marked, the stage already comes this way
    changed_ = true;
    listMarkUp();
}

void DisplayObject::drawingChanged() {
    reachValid_ = false;
    markChanged();
}

void DisplayObject::listMarkUp() {
    for (DisplayObject* o = this; o->parent_ && !o->inMarkList_; o = o->parent_) {
        o->inMarkList_ = true;
        o->parent_->markedChildren_.push_back(o);
    }
}

void DisplayObject::placedChanged() {
    for (DisplayObject* o = this; o->parent_; o = o->parent_) {
        DisplayObjectContainer* p = o->parent_;
        if (!o->inMovedList_) {
            o->inMovedList_ = true;
            p->movedChildren_.push_back(o);
        }
        if (!p->reachValid_) break;  // the objects above it know already
        p->reachValid_ = false;
    }
}

void DisplayObject::setStage(Stage* s) {
    stage_ = s;
    changed_ = false;
    inMarkList_ = false;
    markedChildren_.clear();
    shown_ = {};
}

const DisplayObject::Reach& DisplayObject::reach() const {
    if (!reachValid_) {
        refreshReach();
        reachValid_ = true;
    }
    return reach_;
}

void DisplayObject::refreshReach() const {
    reach_ = {};
    const Graphics* g = drawing();
    if (!g || g->items().empty()) return;
    const Bounds& b = g->bounds();
    if (b.empty) return;
    const double grow = hitReach(g->items(), 0);  // half the widest stroke
    reach_.box = b;
    reach_.box.minX -= grow, reach_.box.minY -= grow, reach_.box.maxX += grow, reach_.box.maxY += grow;
}

DisplayObject::Reach DisplayObject::placedReach() const {
    const Reach& r = reach();
    Reach out;
    if (r.box.empty) return out;
    const Matrix m = localMatrix();
    const double xs[2] = {r.box.minX, r.box.maxX}, ys[2] = {r.box.minY, r.box.maxY};
    bool finite = true;
    for (double x : xs)
        for (double y : ys) {
            const double px = m.mapX(x, y), py = m.mapY(x, y);
            finite = finite && std::isfinite(px) && std::isfinite(py);
            out.box.include(px, py);
        }
    // Below a scale that differs along x and y, a stroke's width and the
    // hit slop do not scale with the box.
    out.cullable = r.cullable && finite && std::fabs(m.a) == std::fabs(m.d) && m.b == 0 && m.c == 0;
    return out;
}

Bounds DisplayObject::contentBounds() const {
    const Graphics* g = drawing();
    return g ? localBounds(g->items()) : Bounds{};
}

void DisplayObject::setWidth(double v) {
    const double w = contentBounds().width();
    if (w != 0) setScaleX(v / w);
}

void DisplayObject::setHeight(double v) {
    const double h = contentBounds().height();
    if (h != 0) setScaleY(v / h);
}

Matrix DisplayObject::concatenatedMatrix() const {
    Matrix m = localMatrix();
    for (const DisplayObject* p = parent_; p; p = p->parent_) m = p->localMatrix() * m;
    return m;
}

DisplayObject* DisplayObject::hitObject(Point local, const Matrix& toDevice) {
    const Graphics* g = drawing();
    if (!g || g->items().empty()) return nullptr;
    // Tolerances are set in device pixels, like the rasterizer's, and taken
    // back into local units.
    const double scale = std::sqrt(std::fabs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
    const RenderOptions device;
    const double slop = device.minStrokeWidth / scale;
    // The bounding box first, so that drawings away from the pointer cost
    // no geometry at all.
    const Bounds& box = g->bounds();
    const double reach = hitReach(g->items(), slop);
    if (box.empty || !(local.x >= box.minX - reach && local.x <= box.maxX + reach && local.y >= box.minY - reach &&
                       local.y <= box.maxY + reach))
        return nullptr;
    return hitTest(g->hitGeometry(device.tolerance / scale), local.x, local.y, slop) ? this : nullptr;
}

namespace {

// By-name members. Writing width or height sets the scale.
constexpr rt::Member<DisplayObject> kMembers[] = {
    rt::field<&DisplayObject::x, &DisplayObject::setX>("x"),
    rt::field<&DisplayObject::y, &DisplayObject::setY>("y"),
    rt::field<&DisplayObject::scaleX, &DisplayObject::setScaleX>("scaleX"),
    rt::field<&DisplayObject::scaleY, &DisplayObject::setScaleY>("scaleY"),
    rt::field<&DisplayObject::width, &DisplayObject::setWidth>("width"),
    rt::field<&DisplayObject::height, &DisplayObject::setHeight>("height"),
    rt::field<&DisplayObject::parent, rt::readOnly>("parent"),
    rt::field<&DisplayObject::stage, rt::readOnly>("stage"),
};

}  // namespace

rt::ClassInfo& DisplayObject::info() {
    static rt::ClassInfo c =
        rt::withMembers({.name = "nme.display.DisplayObject", .base = &EventDispatcher::info()}, kMembers);
    return c;
}

}  // namespace nme
