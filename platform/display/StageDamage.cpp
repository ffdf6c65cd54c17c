// StageDamage.cpp - what the next frame must draw again: the marked objects'
// old and new pixels, found by coming down the lists of marks alone.
#include "platform/display/Graphics.h"
#include "platform/display/Stage.h"
#include "platform/display/StagePixels.h"

#include <algorithm>

namespace nme {

namespace {

// Beyond this many separate rectangles the damage becomes their bounding box:
// each rectangle costs a pass over what meets it.
constexpr size_t kMaxDamageRects = 8;

// `o` and everything below it, an object before its children.
template <class Visit>
void eachBelow(const DisplayObject& o, const Visit& visit) {
    visit(o);
    for (const rt::Ref<DisplayObject>& child : o.childObjects()) eachBelow(*child, visit);
}

}  // namespace

PixelRect drawingPixels(const DisplayObject& o, const Matrix& m, const Rasterizer& raster, int width, int height) {
    const Graphics* g = o.drawing();
    if (!g || g->items().empty()) return {};
    double margin = 0;
    for (const DrawItem& item : g->items()) margin = std::max(margin, raster.deviceMargin(m, item));
    return pixelRect(transformBounds(g->bounds(), m), margin, width, height);
}

void Stage::damageShown(const DisplayObject& o) {
    changesPending_ = true;
    eachBelow(o, [this](const DisplayObject& shown) { addDamage(shown.shown_); });
}

// Keeps the rectangles apart: one that meets another is merged with it.
void Stage::addDamage(PixelRect r) {
    r = r.intersection(wholeFrame());
    if (r.empty()) return;
    for (size_t i = 0; i < damage_.size();) {
        if (damage_[i].meets(r)) {
            r = r.unionWith(damage_[i]);
            damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;  // the grown rectangle may meet one already passed
        } else {
            ++i;
        }
    }
    damage_.push_back(r);
    if (damage_.size() > kMaxDamageRects) {
        PixelRect all;
        for (const PixelRect& d : damage_) all = all.unionWith(d);
        damage_.assign(1, all);
    }
}

// Every matrix is the product from the frame's pixels down, as the renders
// take it, so the pixels found are the ones they draw.
void Stage::collectDamage(const Rasterizer& raster) {
    const Matrix m = deviceMatrix() * localMatrix();
    if (wholeStage_ || changed_)
        refreshPixels(raster, *this, m);
    else
        collectMarked(raster, *this, m);
}

// Comes down the marks below `o` (whose matrix to stage pixels is `m`).
void Stage::collectMarked(const Rasterizer& raster, DisplayObject& o, const Matrix& m) {
    for (DisplayObject* child : o.markedChildren_) {
        child->inMarkList_ = false;
        const Matrix mc = m * child->localMatrix();
        if (child->changed_)
            refreshPixels(raster, *child, mc);
        else
            collectMarked(raster, *child, mc);
    }
    o.markedChildren_.clear();
}

// `o` and everything below it moved with it: their old pixels and their new
// ones are damaged (a whole-stage frame damages everything anyway).
void Stage::refreshPixels(const Rasterizer& raster, DisplayObject& o, const Matrix& m) {
    o.changed_ = false;
    o.markedChildren_.clear();
    if (!wholeStage_) addDamage(o.shown_);
    o.shown_ = drawingPixels(o, m, raster, frameWidth_, frameHeight_);
    addDamage(o.shown_);
    for (const rt::Ref<DisplayObject>& child : o.childObjects()) {
        child->inMarkList_ = false;
        refreshPixels(raster, *child, m * child->localMatrix());
    }
}

}  // namespace nme
