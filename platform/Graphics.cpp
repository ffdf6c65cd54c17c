// Graphics.cpp - recording drawing calls into fill and stroke items.
#include "platform/Graphics.h"

#include "platform/DisplayObject.h"
#include "platform/EventDispatcher.h"

#include <algorithm>
#include <cmath>

namespace nme {

namespace {
// NaN is tested first because std::clamp would hand it back unchanged, and it counts as fully
// opaque. Other values are limited to 0..1, so 1.5 gives 1 and -0.2 gives 0.
double unitAlpha(double a) { return std::isnan(a) ? 1.0 : std::clamp(a, 0.0, 1.0); }
}  // namespace

// The recorder gets the arguments as the caller passed them, before any masking or clamping.
// Compound calls stay whole: drawRect reports a single "drawRect", since it feeds addSegment
// directly instead of going through lineTo.
void Graphics::record(const char* name, std::initializer_list<double> args) {
    if (recorder_) recorder_(GraphicsCall{name, args});
}

void Graphics::clear() {
    record("clear", {});
    items_.clear();
    // Both are indices into items_, so they must not outlive the list just emptied.
    fill_ = stroke_ = kNone;
    fillMoved_ = strokeMoved_ = false;
    lineOn_ = false;
    penX_ = penY_ = 0;
    noteDisplayChange();
}

void Graphics::lineStyle(double thickness, uint32_t rgb, double alpha) {
    record("lineStyle", {thickness, double(rgb), alpha});
    // Dropping the index leaves finished strokes in their old style and makes the next segment
    // open a new item. No item is added here, so a style that is never drawn with leaves nothing
    // in the list.
    stroke_ = kNone;
    // A NaN thickness switches stroking off. Zero and negative values keep it on, with negatives
    // stored as 0, so -3 still produces stroke items.
    lineOn_ = !std::isnan(thickness);
    lineThickness_ = std::max(thickness, 0.0);
    lineRgb_ = rgb & 0xFFFFFF;
    lineAlpha_ = unitAlpha(alpha);
}

void Graphics::beginFill(uint32_t rgb, double alpha) {
    record("beginFill", {double(rgb), alpha});
    // This must run before the new item is pushed: it may erase the previous fill if that stayed
    // empty, and the index taken below has to count the list after that.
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

// Shared by endFill and beginFill. With no open fill it does nothing, so a repeated endFill is
// harmless. A path that does not return to its start is kept as it is; no closing line is
// appended.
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
    // Fill and stroke have separate flags because each path takes up the move at its own next
    // segment. With the line off, the stroke's flag stays set while the fill's is used up.
    fillMoved_ = strokeMoved_ = true;
}

void Graphics::lineTo(double x, double y) {
    record("lineTo", {x, y});
    addSegment({PathCommand::Line, x, y, 0, 0});
}

void Graphics::curveTo(double cx, double cy, double x, double y) {
    record("curveTo", {cx, cy, x, y});
    // PathCommand holds the end point first and the control point second, the reverse of the
    // parameter order here.
    addSegment({PathCommand::Curve, x, y, cx, cy});
}

// Starts a new subpath at (x, y) and returns to it, so the pen ends where the rectangle began.
// drawRect(10, 20, 30, 40) records a move to (10, 20), then lines to (40, 20), (40, 60), (10, 60)
// and (10, 20).
void Graphics::drawRect(double x, double y, double width, double height) {
    record("drawRect", {x, y, width, height});
    penX_ = x;
    penY_ = y;
    fillMoved_ = strokeMoved_ = true;
    addSegment({PathCommand::Line, x + width, y, 0, 0});
    addSegment({PathCommand::Line, x + width, y + height, 0, 0});
    addSegment({PathCommand::Line, x, y + height, 0, 0});
    addSegment({PathCommand::Line, x, y, 0, 0});
}

// Every line and curve passes through here and may be stored twice, once in the open fill and once
// in the current stroke. The stroke item is created at its first segment, hence after the open
// fill in the list, which puts the outline on top.
void Graphics::addSegment(const PathCommand& cmd) {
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
            strokeMoved_ = true;
        }
        extend(stroke_, strokeMoved_, cmd);
    }
    // The pen moves only after both paths are extended, because extend reads the old position as
    // the start point. From (0, 0), a first lineTo(5, 5) stores a move to (0, 0) and a line to (5,
    // 5).
    penX_ = cmd.x;
    penY_ = cmd.y;
    noteDisplayChange();
}

// A path takes the pen position as its start point when it begins and after
// each moveTo, so that a lone moveTo never shows up in a path.
void Graphics::extend(size_t item, bool& moved, const PathCommand& cmd) {
    std::vector<PathCommand>& path = items_[item].path;
    if (moved || path.empty()) path.push_back({PathCommand::Move, penX_, penY_, 0, 0});
    // `moved` refers to the caller's flag, so this clears the pending move for this one path and
    // leaves the other's alone.
    moved = false;
    path.push_back(cmd);
}

rt::ClassInfo& Graphics::info() {
    static rt::ClassInfo c = [] {
        rt::ClassInfo i;
        i.name = "nme.display.Graphics";
        i.getField = [](rt::Object& o, std::string_view n, rt::Value& out) {
            // The cast is unchecked: this getter may be called only with a Graphics object.
            auto& g = static_cast<Graphics&>(o);
            using Args = std::span<const rt::Value>;
            auto num = [](Args a, size_t k) { return rt::arg(a, k).toDouble(); };
            auto rgb = [](Args a, size_t k) { return static_cast<uint32_t>(rt::arg(a, k).toInt()); };
            // A null alpha means opaque, matching what unitAlpha does with NaN.
            auto alpha = [](Args a, size_t k) { return rt::arg(a, k).isNull() ? 1.0 : rt::arg(a, k).toDouble(); };
            if (n == "clear")
                out = rt::boundMethod(g, [](Graphics& s, Args) { s.clear(); return rt::Value(); });
            else if (n == "lineStyle")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) {
                    // Null becomes NaN, the value by which lineStyle recognises "no line".
                    s.lineStyle(rt::arg(a, 0).isNull() ? std::nan("") : num(a, 0), rgb(a, 1), alpha(a, 2));
                    return rt::Value();
                });
            else if (n == "beginFill")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) { s.beginFill(rgb(a, 0), alpha(a, 1)); return rt::Value(); });
            else if (n == "endFill")
                out = rt::boundMethod(g, [](Graphics& s, Args) { s.endFill(); return rt::Value(); });
            else if (n == "moveTo")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) { s.moveTo(num(a, 0), num(a, 1)); return rt::Value(); });
            else if (n == "lineTo")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) { s.lineTo(num(a, 0), num(a, 1)); return rt::Value(); });
            else if (n == "curveTo")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) {
                    s.curveTo(num(a, 0), num(a, 1), num(a, 2), num(a, 3));
                    return rt::Value();
                });
            else if (n == "drawRect")
                out = rt::boundMethod(g, [=](Graphics& s, Args a) {
                    s.drawRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3));
                    return rt::Value();
                });
            else return false;
            return true;
        };
        return i;
    }();
    return c;
}

}  // namespace nme
