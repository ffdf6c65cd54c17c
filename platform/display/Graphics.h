// Graphics.h - one display object's retained vector drawing.
//
//     Graphics& g = sprite->graphics();
//     g.beginFill(0x000000, 1);
//     g.moveTo(0, 0); g.lineTo(10, 0); g.curveTo(10, 10, 0, 10);
//     g.endFill();
//     g.lineStyle(1, 0xFF0000);        // strokes what follows
//     g.drawRect(0, 0, 10, 10);
//     const std::vector<DrawItem>& items = g.items();
//
// Calls are recorded into DrawItems (see DrawItem.h): everything drawn
// between beginFill and endFill forms one fill item (non-zero rule, every
// subpath closed implicitly); the segments drawn under one line style form
// one stroke item. A segment drawn while both a fill and a line style are on
// goes into both, the fill under the stroke. beginFill ends a fill still
// open; lineStyle and beginFill start a new stroke item, so the order of the
// items is the order in which they are seen. The pen starts at (0, 0), so a
// lineTo without a moveTo starts there. A moveTo alone draws nothing and
// does not count for bounds.
//
//   clear                          drops all drawing, the fill and the line style
//   lineStyle(thickness, rgb, a=1) strokes later segments; a NaN thickness
//                                  turns stroking off
//   beginFill(rgb, alpha=1)        fills the path drawn up to endFill
//   endFill
//   moveTo(x, y), lineTo(x, y), curveTo(cx, cy, x, y)   (quadratic)
//   drawRect(x, y, w, h)           a closed rectangle in the current fill and
//                                  line style; the pen ends at (x, y)
//
// A change to what is drawn (a segment added, a non-empty drawing cleared)
// marks the owning display object changed; the calls that only set styles
// do not. What the drawing keeps for bounds and hit tests is worked out
// again only after such a change.
//
// Test seam: setRecorder installs a callback that sees every call above, in
// order, with its name and its numeric arguments as they take effect
// (defaults filled in: lineStyle gives 3 values, beginFill 2).
//
// Registered as "nme.display.Graphics"; each call above by name.
#pragma once

#include "platform/raster/DrawItem.h"
#include "platform/raster/PathGeometry.h"
#include "runtime/Object.h"

#include <functional>
#include <string>
#include <vector>

namespace nme {

class DisplayObject;

struct GraphicsCall {
    std::string name;
    std::vector<double> args;
};

class Graphics : public rt::Object {
public:
    using Recorder = std::function<void(const GraphicsCall&)>;

    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    void setRecorder(Recorder r) { recorder_ = std::move(r); }

    void clear();
    void lineStyle(double thickness, uint32_t rgb = 0, double alpha = 1.0);
    void beginFill(uint32_t rgb, double alpha = 1.0);
    void endFill();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double cx, double cy, double x, double y);
    void drawRect(double x, double y, double width, double height);

    // A hint: each path begun from here on will be drawn with about `count`
    // calls of moveTo, lineTo and curveTo, so that it is allocated once at
    // its size (with the move that begins a path drawn without one) instead
    // of grown; a page of text holds thousands of them.
    void expectCommands(size_t count);

    const std::vector<DrawItem>& items() const { return items_; }
    // The box over every path point (see PathGeometry.h), in local units.
    const Bounds& bounds() const;
    // The items flattened for hit tests at `tolerance` local units; kept
    // while the drawing and the tolerance stay the same.
    const FlatDrawing& hitGeometry(double tolerance) const;

    // The display object this is the drawing of, told of every change (null: none).
    void setOwner(DisplayObject* owner) { owner_ = owner; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    std::vector<DrawItem> items_;
    Recorder recorder_;
    double penX_ = 0, penY_ = 0;
    size_t fill_ = kNone;  // index of the open fill item
    size_t stroke_ = kNone;  // index of the open stroke item
    bool fillMoved_ = false, strokeMoved_ = false;  // a moveTo the path has not yet taken
    bool lineOn_ = false;
    double lineThickness_ = 1, lineAlpha_ = 1;
    uint32_t lineRgb_ = 0;
    DisplayObject* owner_ = nullptr;
    size_t expected_ = 0;
    mutable Bounds bounds_;
    mutable bool boundsValid_ = false;
    mutable FlatDrawing hitGeometry_;
    mutable bool hitGeometryValid_ = false;

    void drawingChanged();

    void record(const char* name, std::initializer_list<double> args);
    void addSegment(const PathCommand& cmd);
    void extend(size_t item, bool& moved, const PathCommand& cmd);
    void closeFill();
};

}  // namespace nme
