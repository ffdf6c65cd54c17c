// StageRender.cpp - drawing the display list: whole frames, and the damage
// of one. Both skip by reach what cannot meet the pixels drawn, before any
// path is flattened.
#include "platform/display/Graphics.h"
#include "platform/display/Stage.h"
#include "platform/display/StagePixels.h"
#include "platform/raster/Composite.h"

#include <cmath>

namespace nme {

namespace {

// How far past its reach, in device pixels, a subtree can change pixels:
// half a hairline, one pixel of anti-aliasing and the rounding to whole
// pixels (a stroke's own half width is in the reach).
constexpr double kReachMargin = 3;

// A matrix that scales alike along x and y (and neither flips one way
// alone nor rotates): the reach of a cullable subtree bounds its pixels.
bool uniform(const Matrix& m) {
    return m.b == 0 && m.c == 0 && std::fabs(m.a) == std::fabs(m.d) && m.a != 0 && std::isfinite(m.a) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

// False only when nothing `o` or its descendants draw under `m` can reach
// into `clip`.
bool mayMeet(const DisplayObject& o, const Matrix& m, const PixelRect& clip) {
    const DisplayObject::Reach& r = o.reach();
    if (!r.cullable || !uniform(m)) return true;
    if (r.box.empty) return false;
    const Bounds d = transformBounds(r.box, m);
    if (d.empty || !std::isfinite(d.minX) || !std::isfinite(d.maxX) || !std::isfinite(d.minY) ||
        !std::isfinite(d.maxY))
        return true;
    return d.minX - kReachMargin < clip.x1 && d.maxX + kReachMargin > clip.x0 && d.minY - kReachMargin < clip.y1 &&
           d.maxY + kReachMargin > clip.y0;
}

// `clip` in the coordinates `m` maps from, grown by the margin.
Bounds localArea(const PixelRect& clip, const Matrix& m) {
    const std::optional<Matrix> back = inverse(m);
    if (!back) return {};
    const double grow = kReachMargin / std::fabs(m.a);
    Bounds local = transformBounds(Bounds{double(clip.x0), double(clip.y0), double(clip.x1), double(clip.y1), false}, *back);
    local.minX -= grow, local.minY -= grow, local.maxX += grow, local.maxY += grow;
    return local;
}

}  // namespace

void Stage::render(Rasterizer& raster, Frame& frame) const {
    if (frame.width != frameWidth_ || frame.height != frameHeight_)
        frame.resize(frameWidth_, frameHeight_, color_);  // made in the stage's colour
    else
        frame.clear(color_);
    renderTree(raster, frame, wholeFrame(), false);
}

// Draws the display list into `clip`. A partial render takes each object's
// pixels as the last damage pass found them, a full one works them out; both
// compute every matrix the same way, so they draw the same bytes.
void Stage::renderTree(Rasterizer& raster, Frame& frame, const PixelRect& clip, bool partial) const {
    if (clip.empty()) return;
    renderObject(raster, frame, *this, deviceMatrix() * localMatrix(), clip, partial);
}

void Stage::renderObject(Rasterizer& raster, Frame& frame, const DisplayObject& o, const Matrix& m,
                         const PixelRect& clip, bool partial) const {
    if (const Graphics* g = o.drawing(); g && !g->items().empty()) {
        const PixelRect pixels = partial ? o.shown_ : drawingPixels(o, m, raster, frameWidth_, frameHeight_);
        if (pixels.meets(clip)) raster.render(frame, m, g->items(), clip);
    }
    const std::span<const rt::Ref<DisplayObject>> children = o.childObjects();
    if (children.empty()) return;
    const std::vector<uint32_t>* near = nullptr;
    if (o.reach().cullable && uniform(m)) near = o.childrenNear(localArea(clip, m));
    auto draw = [&](const DisplayObject& child) {
        const Matrix mc = m * child.localMatrix();
        if (mayMeet(child, mc, clip)) renderObject(raster, frame, child, mc, clip, partial);
    };
    if (near)
        for (uint32_t i : *near) draw(*children[i]);
    else
        for (const rt::Ref<DisplayObject>& child : children) draw(*child);
}

const std::vector<PixelRect>& Stage::renderChanges(Rasterizer& raster, Frame& frame) {
    // A frame of a new size is made in the stage's colour: its whole-frame
    // damage needs no clearing.
    const bool madeClear = frame.width != frameWidth_ || frame.height != frameHeight_;
    if (madeClear) {
        frame.resize(frameWidth_, frameHeight_, color_);
        wholeStage_ = true;
    }
    // A whole-stage frame still finds every object's pixels, for the frames after it.
    if (hasChanges() || wholeStage_) collectDamage(raster);
    if (wholeStage_) {
        damage_.clear();
        addDamage(wholeFrame());  // none for an empty stage
    }
    wholeStage_ = changesPending_ = false;
    for (const PixelRect& r : damage_) {
        if (!madeClear) clearRect(frame, r, color_);
        renderTree(raster, frame, r, true);
    }
    drawn_.swap(damage_);
    damage_.clear();
    return drawn_;
}

}  // namespace nme
