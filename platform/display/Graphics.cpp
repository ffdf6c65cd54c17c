// Graphics.cpp - recording drawing calls into fill and stroke items.
#include "platform/display/Graphics.h"

#include "platform/display/DisplayObject.h"
#include "platform/display/EventDispatcher.h"
#include "runtime/Members.h"

#include <algorithm>
#include <cmath>

namespace nme {

namespace {
// Turns drawing calls into an ordered list of fill and stroke items, each with its own path. Each
// public drawing call is first reported to the recorder, if there is one, and then changes the
// pen, the style or the open items; lines, curves and rectangles all end in addSegment, which
// feeds one segment to the open fill and the current stroke. Both are kept as indexes into the
// list, because a push may move the items. Bounds and hit geometry are worked out on demand and
// kept until the drawing changes.
double unitAlpha(double a) { return std::isnan(a) ? 1.0 : std::clamp(a, 0.0, 1.0); }
}  // namespace

void Graphics::record(const char* name, std::initializer_list<double> args) {
    if (recorder_) recorder_(GraphicsCall{name, args});
}

// The cached results are marked stale before the owner is told, so an owner that asks for the
// bounds during its call gets new ones.
void Graphics::drawingChanged() {
    boundsValid_ = hitGeometryValid_ = false;
    if (owner_) owner_->drawingChanged();
}

const Bounds& Graphics::bounds() const {
    if (!boundsValid_) {
        bounds_ = localBounds(items_);
        boundsValid_ = true;
    }
    return bounds_;
}

// Only one tolerance is cached: asking with another flattens again and overwrites the geometry
// that earlier returned references point to.
const FlatDrawing& Graphics::hitGeometry(double tolerance) const {
    if (!hitGeometryValid_ || hitGeometry_.tolerance != tolerance) {
        hitGeometry_ = flattenForHits(items_, tolerance);
        hitGeometryValid_ = true;
    }
    return hitGeometry_;
}

void Graphics::expectCommands(size_t count) { expected_ = count; }

void Graphics::clear() {
    record("clear", {});
    const bool drewSomething = !items_.empty();
    items_.clear();
    // The indexes must go with the items, or the next segment would write past the emptied list.
    fill_ = stroke_ = kNone;
    fillMoved_ = strokeMoved_ = false;
    lineOn_ = false;
    penX_ = penY_ = 0;
    if (drewSomething) drawingChanged();
}

void Graphics::lineStyle(double thickness, uint32_t rgb, double alpha) {
    record("lineStyle", {thickness, double(rgb), alpha});
    // The next segment starts a new stroke item, so earlier ones keep their style; an open fill
    // carries on across the change.
    stroke_ = kNone;
    // NaN turns stroking off, while 0 and negative thicknesses (raised to 0) leave it on.
    lineOn_ = !std::isnan(thickness);
    lineThickness_ = std::max(thickness, 0.0);
    lineRgb_ = rgb & 0xFFFFFF;
    lineAlpha_ = unitAlpha(alpha);
}

void Graphics::beginFill(uint32_t rgb, double alpha) {
    record("beginFill", {double(rgb), alpha});
    closeFill();
    // Segments from here on are stroked after (over) the new fill.
    stroke_ = kNone;
    DrawItem fill;
    fill.isFill = true;
    fill.rgb = rgb & 0xFFFFFF;
    fill.alpha = unitAlpha(alpha);
    items_.push_back(std::move(fill));
    fill_ = items_.size() - 1;
    fillMoved_ = false;
}

void Graphics::endFill() {
    record("endFill", {});
    closeFill();
}

void Graphics::closeFill() {
    if (fill_ == kNone) return;
    // A fill that received no segment is the last item; it draws nothing.
    if (items_[fill_].path.empty()) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(fill_));
        if (stroke_ != kNone && stroke_ > fill_) --stroke_;
    }
    fill_ = kNone;
}

void Graphics::moveTo(double x, double y) {
    record("moveTo", {x, y});
    penX_ = x;
    penY_ = y;
    // Fill and stroke each have a flag, since each path must take up the move by itself at its
    // next segment.
    fillMoved_ = strokeMoved_ = true;
}

void Graphics::lineTo(double x, double y) {
    record("lineTo", {x, y});
    addSegment({PathCommand::Line, x, y, 0, 0});
}

void Graphics::curveTo(double cx, double cy, double x, double y) {
    record("curveTo", {cx, cy, x, y});
    // The end point comes first and the control point last: curveTo(5, 10, 10, 0) stores 10, 0, 5,
    // 10, so addSegment finds the new pen position in x and y for lines and curves alike.
    addSegment({PathCommand::Curve, x, y, cx, cy});
}

void Graphics::drawRect(double x, double y, double width, double height) {
    record("drawRect", {x, y, width, height});
    penX_ = x;
    penY_ = y;
    fillMoved_ = strokeMoved_ = true;
    // Going through addSegment rather than lineTo keeps the recorder at one drawRect call. The
    // last side brings the pen back to x, y.
    addSegment({PathCommand::Line, x + width, y, 0, 0});
    addSegment({PathCommand::Line, x + width, y + height, 0, 0});
    addSegment({PathCommand::Line, x, y + height, 0, 0});
    addSegment({PathCommand::Line, x, y, 0, 0});
}

void Graphics::addSegment(const PathCommand& cmd) {
    const bool drawn = fill_ != kNone || lineOn_;
    if (fill_ != kNone) extend(fill_, fillMoved_, cmd);
    if (lineOn_) {
        if (stroke_ == kNone) {
            DrawItem stroke;
            stroke.isFill = false;
            stroke.rgb = lineRgb_;
            stroke.alpha = lineAlpha_;
            stroke.thickness = lineThickness_;
            items_.push_back(std::move(stroke));
            stroke_ = items_.size() - 1;
            // A stroke begun in the middle of a path starts at the pen: after lineTo(10, 0)
            // without a line, lineStyle and lineTo(10, 10) give a move to 10, 0 and then the line.
            strokeMoved_ = true;
        }
        extend(stroke_, strokeMoved_, cmd);
    }
    // The pen moves only after both paths are extended, as each may need the old position for its
    // starting move. It moves even when nothing is drawn.
    penX_ = cmd.x;
    penY_ = cmd.y;
    if (drawn) drawingChanged();
}

// A path takes the pen position as its start point when it begins and after
// each moveTo, so that a lone moveTo never shows up in a path.
void Graphics::extend(size_t item, bool& moved, const PathCommand& cmd) {
    items_[item].revision = newDrawRevision();
    std::vector<PathCommand>& path = items_[item].path;
    // With 4 segments expected and no moveTo, a fill reserves 5 entries; after a moveTo the
    // expected count already includes the move.
    if (path.empty()) path.reserve(std::max<size_t>(expected_ + (moved ? 0 : 1), 2));  // the pen's move, if not given
    if (moved || path.empty()) path.push_back({PathCommand::Move, penX_, penY_, 0, 0});
    moved = false;
    path.push_back(cmd);
}

namespace {

// By name an absent alpha is 1, and a null thickness turns stroking off.
double alphaOrOpaque(const rt::Value& alpha) { return alpha.isNull() ? 1.0 : alpha.toDouble(); }

// Null is passed on as NaN, which lineStyle takes as no line; a thickness of 0 would keep stroking
// on.
void lineStyleByName(Graphics& g, const rt::Value& thickness, uint32_t rgb, const rt::Value& alpha) {
    g.lineStyle(thickness.isNull() ? std::nan("") : thickness.toDouble(), rgb, alphaOrOpaque(alpha));
}

void beginFillByName(Graphics& g, uint32_t rgb, const rt::Value& alpha) { g.beginFill(rgb, alphaOrOpaque(alpha)); }

// Each drawing call by name; numbers as doubles, colours as integers.
constexpr rt::Member<Graphics> kMembers[] = {
    rt::method<&Graphics::clear>("clear"),     rt::method<&lineStyleByName>("lineStyle"),
    rt::method<&beginFillByName>("beginFill"), rt::method<&Graphics::endFill>("endFill"),
    rt::method<&Graphics::moveTo>("moveTo"),   rt::method<&Graphics::lineTo>("lineTo"),
    rt::method<&Graphics::curveTo>("curveTo"), rt::method<&Graphics::drawRect>("drawRect"),
};

}  // namespace

rt::ClassInfo& Graphics::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "nme.display.Graphics"}, kMembers);
    return c;
}

}  // namespace nme
