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
    if (!stage_ || changed_) return;  // once marked, what it showed is already damaged
    changed_ = true;
    stage_->damageShown(*this);
}

void DisplayObject::setStage(Stage* s) {
    stage_ = s;
    changed_ = false;
    shown_ = {};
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
