// DisplayObject.cpp - transforms, bounds, own-drawing hit tests and by-name access.
#include "platform/DisplayObject.h"

#include "platform/DisplayObjectContainer.h"
#include "platform/Graphics.h"
#include "platform/InteractiveObject.h"
#include "platform/Rasterizer.h"
#include "platform/Stage.h"

#include <cmath>

namespace nme {

namespace {
// Only ever incremented, so code that kept an earlier displayRevision() detects a change by
// comparing for inequality.
uint64_t gRevision = 0;
}  // namespace

uint64_t displayRevision() { return gRevision; }
void noteDisplayChange() { ++gRevision; }

// Divides the adjugate by the determinant. With a = 2, d = 4, b = c = 0, tx = 10, ty = 20 the
// determinant is 8, giving a = 0.5, d = 0.25, tx = -5, ty = -5, so (10, 20) maps back to (0, 0).
std::optional<Matrix> inverse(const Matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    // A scale of 0 flattens the plane and cannot be undone. The finiteness test also stops NaN,
    // which compares unequal to 0.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Matrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    // The offset is carried through the inverted a to d, so these two lines must come after them.
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    return r;
}

// These setters count a change even when the new value equals the old one.
void DisplayObject::setX(double v) { x_ = v; noteDisplayChange(); }
void DisplayObject::setY(double v) { y_ = v; noteDisplayChange(); }
void DisplayObject::setScaleX(double v) { scaleX_ = v; noteDisplayChange(); }
void DisplayObject::setScaleY(double v) { scaleY_ = v; noteDisplayChange(); }

Bounds DisplayObject::contentBounds() const {
    const Graphics* g = drawing();
    return g ? localBounds(g->items()) : Bounds{};
}

// Width is turned into a scale: content 50 wide and v = 100 give scaleX 2. The content is measured
// without the current scale, so repeated calls do not compound. Content of zero width leaves scale
// and revision as they are.
void DisplayObject::setWidth(double v) {
    const double w = contentBounds().width();
    if (w != 0) setScaleX(v / w);
}

void DisplayObject::setHeight(double v) {
    const double h = contentBounds().height();
    if (h != 0) setScaleY(v / h);
}

// Each ancestor multiplies from the left, so a point passes through this object's matrix first and
// the root's last. Nothing is cached; the cost grows with the depth.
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
    // Written as a negation so that NaN is refused along with 0, by which the tolerances would be
    // divided. At a scale of 2 they halve in local units.
    if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
    const RenderOptions device;
    return hitTest(g->items(), local.x, local.y, device.minStrokeWidth / scale, device.tolerance / scale) ? this : nullptr;
}

rt::ClassInfo& DisplayObject::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.display.DisplayObject";
        i.base = &EventDispatcher::info();
        i.fields = {"x", "y", "scaleX", "scaleY", "width", "height", "parent", "stage"};
        i.getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
            auto& d = static_cast<DisplayObject&>(o);
            if (n == "x") out = rt::Value(d.x());
            else if (n == "y") out = rt::Value(d.y());
            else if (n == "scaleX") out = rt::Value(d.scaleX());
            else if (n == "scaleY") out = rt::Value(d.scaleY());
            else if (n == "width") out = rt::Value(d.width());
            else if (n == "height") out = rt::Value(d.height());
            else if (n == "parent") out = rt::Value(static_cast<rt::HeapObj*>(d.parent()));
            else if (n == "stage") out = rt::Value(static_cast<rt::HeapObj*>(d.stage()));
            else return false;
            return true;
        };
        // Width and height end up as scales here too; parent and stage can be read by name but not
        // assigned, so they return false.
        i.setField = [](rt::Object& o, std::string_view n, const rt::Value& v) {
            auto& d = static_cast<DisplayObject&>(o);
            if (n == "x") d.setX(v.toDouble());
            else if (n == "y") d.setY(v.toDouble());
            else if (n == "scaleX") d.setScaleX(v.toDouble());
            else if (n == "scaleY") d.setScaleY(v.toDouble());
            else if (n == "width") d.setWidth(v.toDouble());
            else if (n == "height") d.setHeight(v.toDouble());
            else return false;
            return true;
        };
        return i;
    }();
    return c;
}

rt::ClassInfo& InteractiveObject::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.display.InteractiveObject";
        i.base = &DisplayObject::info();
        return i;
    }();
    return c;
}

}  // namespace nme
