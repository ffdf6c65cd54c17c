// Stage.cpp - the root of the display list: mouse dispatch, drags, rendering.
#include "platform/display/Stage.h"

#include "platform/display/Graphics.h"
#include "platform/display/Sprite.h"
#include "platform/raster/Composite.h"
#include "runtime/Members.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nme {

namespace {

// The stage point (x, y) in the coordinates of `space` (the stage's own when
// there is none); nothing when `space` is squashed flat.
std::optional<Point> pointIn(const DisplayObject* space, double x, double y) {
    const Matrix toStage = space ? space->concatenatedMatrix() : Matrix{};
    const std::optional<Matrix> back = inverse(toStage);
    if (!back) return std::nullopt;
    return Point{back->mapX(x, y), back->mapY(x, y)};
}

// Beyond this many separate rectangles the damage becomes their bounding box:
// each rectangle costs a pass over the display list.
constexpr size_t kMaxDamageRects = 8;

// The device pixels an object's own drawing can change under `m`.
PixelRect drawingPixels(const DisplayObject& o, const Matrix& m, const Rasterizer& raster, int width, int height) {
    const Graphics* g = o.drawing();
    if (!g || g->items().empty()) return {};
    double margin = 0;
    for (const DrawItem& item : g->items()) margin = std::max(margin, raster.deviceMargin(m, item));
    return pixelRect(transformBounds(g->bounds(), m), margin, width, height);
}

// The one walk of the display list: `o` and everything below it in drawing
// order (an object before its children, children in list order), each with
// its matrix from local to stage pixels (`outer` mapping o's parent).
// visit(object, matrix, inherited) returns what the object's children
// inherit, so a walk can pass a state down the tree.
template <class Object, class Visit>
void walkTree(Object& o, const Matrix& outer, bool inherited, const Visit& visit) {
    const Matrix m = outer * o.localMatrix();
    inherited = visit(o, m, inherited);
    for (const rt::Ref<DisplayObject>& child : o.childObjects())
        walkTree(static_cast<Object&>(*child), m, inherited, visit);
}

}  // namespace

Stage::Stage(int width, int height, double frameRate, uint32_t color)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      frameWidth_(width_),
      frameHeight_(height_),
      frameRate_(frameRate),
      color_(color & 0xFFFFFF) {
    stage_ = this;
}

int Stage::framePixels(int units, double ratio) {
    if (units <= 0) return 0;
    const double pixels = std::round(double(units) * ratio);
    return pixels < 1 ? 1 : pixels > double(INT_MAX) ? INT_MAX : static_cast<int>(pixels);
}

Stage::~Stage() { endDrag(); }

void Stage::resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    frameWidth_ = framePixels(width_, pixelRatio_);
    frameHeight_ = framePixels(height_, pixelRatio_);
    wholeStage_ = changesPending_ = true;
}

void Stage::setPixelRatio(double ratio) {
    if (!(ratio > 0) || !std::isfinite(ratio) || ratio == pixelRatio_) return;
    pixelRatio_ = ratio;
    frameWidth_ = framePixels(width_, pixelRatio_);
    frameHeight_ = framePixels(height_, pixelRatio_);
    wholeStage_ = changesPending_ = true;
}

void Stage::beginDrag(Sprite& s, bool lockCenter) {
    if (drag_ && drag_.get() != &s) drag_->dragStage_ = nullptr;
    drag_ = rt::Ref<Sprite>(&s);
    s.dragStage_ = this;
    dragOffsetX_ = dragOffsetY_ = 0;
    if (lockCenter) return;
    if (std::optional<Point> p = pointIn(s.parent(), mouseX_, mouseY_)) {
        dragOffsetX_ = s.x() - p->x;
        dragOffsetY_ = s.y() - p->y;
    }
}

void Stage::endDrag() {
    if (!drag_) return;
    drag_->dragStage_ = nullptr;
    drag_ = nullptr;
}

void Stage::movePointer(double x, double y) {
    mouseX_ = x;
    mouseY_ = y;
    if (!drag_) return;
    if (std::optional<Point> p = pointIn(drag_->parent(), x, y)) {
        drag_->setX(p->x + dragOffsetX_);
        drag_->setY(p->y + dragOffsetY_);
    }
}

DisplayObject* Stage::objectUnder(double x, double y) {
    const Matrix m = localMatrix();
    DisplayObject* hit = nullptr;
    if (std::optional<Matrix> back = inverse(m)) hit = hitObject({back->mapX(x, y), back->mapY(x, y)}, m);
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
    const rt::Ref<Event> asEvent(event);
    for (const auto& o : chain) o->notifyListeners(asEvent);
}

void Stage::mouseMove(double x, double y) {
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseMove, *objectUnder(x, y));
}

void Stage::mouseDown(double x, double y) {
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseDown, *objectUnder(x, y));
}

void Stage::mouseUp(double x, double y) {
    movePointer(x, y);
    dispatchMouse(MouseEvent::kMouseUp, *objectUnder(x, y));
}

void Stage::render(Rasterizer& raster, Frame& frame) const {
    if (frame.width != frameWidth_ || frame.height != frameHeight_) frame.resize(frameWidth_, frameHeight_);
    frame.clear(color_);
    renderTree(raster, frame, wholeFrame(), false);
}

void Stage::damageShown(const DisplayObject& o) {
    changesPending_ = true;
    walkTree(o, Matrix{}, false, [this](const DisplayObject& shown, const Matrix&, bool) {
        addDamage(shown.shown_);
        return false;
    });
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

// Updates the pixels of every object that moved (it, or an ancestor, was
// marked) and damages them.
void Stage::collectDamage(const Rasterizer& raster) {
    walkTree(static_cast<DisplayObject&>(*this), deviceMatrix(), wholeStage_,
             [&](DisplayObject& o, const Matrix& m, bool moved) {
                 moved = moved || o.changed_;
                 o.changed_ = false;
                 if (moved) {
                     o.shown_ = drawingPixels(o, m, raster, frameWidth_, frameHeight_);
                     addDamage(o.shown_);
                 }
                 return moved;  // children move with their parent
             });
}

// Draws the display list into `clip`. With `cull`, objects whose pixels (as
// the last damage pass found them) miss the clip are skipped. Both ways
// compute every matrix the same way, so they draw the same bytes.
void Stage::renderTree(Rasterizer& raster, Frame& frame, const PixelRect& clip, bool cull) const {
    walkTree(static_cast<const DisplayObject&>(*this), deviceMatrix(), false,
             [&](const DisplayObject& o, const Matrix& m, bool) {
                 if (const Graphics* g = o.drawing(); g && !g->items().empty() && (!cull || o.shown_.meets(clip)))
                     raster.render(frame, m, g->items(), clip);
                 return false;
             });
}

const std::vector<PixelRect>& Stage::renderChanges(Rasterizer& raster, Frame& frame) {
    if (frame.width != frameWidth_ || frame.height != frameHeight_) {
        frame.resize(frameWidth_, frameHeight_);
        wholeStage_ = true;
    }
    // A whole-stage frame still finds every object's pixels, for the frames after it.
    if (changesPending_ || wholeStage_) collectDamage(raster);
    if (wholeStage_) {
        damage_.clear();
        addDamage(wholeFrame());  // none for an empty stage
    }
    wholeStage_ = changesPending_ = false;
    for (const PixelRect& r : damage_) {
        clearRect(frame, r, color_);
        renderTree(raster, frame, r, true);
    }
    drawn_.swap(damage_);
    damage_.clear();
    return drawn_;
}

void Stage::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    DisplayObjectContainer::forEachRef(f);
    f(rt::Value(drag_));
}

void Stage::dropRefs(std::vector<rt::Value>& out) {
    DisplayObjectContainer::dropRefs(out);
    if (drag_) {
        drag_->dragStage_ = nullptr;
        out.emplace_back(std::move(drag_));
        drag_ = nullptr;
    }
}

namespace {

constexpr rt::Member<Stage> kMembers[] = {
    rt::field<&Stage::stageWidth, rt::readOnly>("stageWidth"),
    rt::field<&Stage::stageHeight, rt::readOnly>("stageHeight"),
    rt::field<&Stage::frameRate, rt::readOnly>("frameRate"),
    rt::field<&Stage::color, rt::readOnly>("color"),
    rt::field<&Stage::mouseX, rt::readOnly>("mouseX"),
    rt::field<&Stage::mouseY, rt::readOnly>("mouseY"),
};

}  // namespace

rt::ClassInfo& Stage::info() {
    static rt::ClassInfo c =
        rt::withMembers({.name = "nme.display.Stage", .base = &DisplayObjectContainer::info()}, kMembers);
    return c;
}

}  // namespace nme
