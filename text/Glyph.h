// Glyph.h - one display object that shows one character of the font table.
//
// A Glyph copies a glyph record's metrics and drawing commands into its own
// fields and draws the outline once into its own graphics, filled in its
// `color` or stroked as a thin black outline, optionally with the EM-square
// and bounding-box overlays. It can be dragged with the mouse on its own.
//
//     auto g = rt::makeRef<Glyph>(record, /*drawEM*/ false, /*drawBbox*/ false, /*noFill*/ true);
//     g->setScaleX(0.1); ...; parent->addChild(g);
//
// Everything is drawn in the glyph's local space, in font units with y down:
// the EM square runs from (0, 0) to (1024, 1024) and the baseline is y = 1024.
// The record's operands are already in that space.
//
// Registered as "tovan.gui.text.Glyph"; fields and methods are reachable by
// name (see Glyph.cpp for the table and the conversions).
#pragma once

#include "platform/display/Sprite.h"
#include "runtime/Object.h"

namespace tovan::gui::text {

class Glyph : public nme::Sprite {
public:
    // The flags are converted as by-name flags: null is false, any other value
    // is true when its integer conversion is non-zero.
    Glyph(const rt::Value& record, const rt::Value& drawEM = {}, const rt::Value& drawBbox = {},
          const rt::Value& noFill = {});

    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    // Copies the record's metrics and command lists; does not redraw.
    virtual void setData(const rt::Value& record);
    // Redraws the graphics from the current fields.
    virtual void render();

    // The drawing command codes the outline walk knows: the font table's
    // (font/FontTable.h), restated because text/ does not build on font/;
    // app/Scene.cpp, where the two meet, checks that they agree.
    static constexpr int32_t kMoveCode = 1, kLineCode = 2, kCurveCode = 3;

    // Fields, in declaration order.
    rt::Value glyphData;  // the record itself, shared with the font table
    rt::Value commands;  // array of ints, or null
    rt::Value data;  // array of doubles, or null
    double ascent = 0, descent = 0, leading = 0, advanceWidth = 0, leftsideBearing = 0;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double _width = 0, _height = 0;
    bool drawEM = false, drawBbox = false, noFill = false;
    int32_t color = 0;

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    struct Empty {};
    explicit Glyph(Empty);  // by-name empty creation: no record, listeners or drawing
    void drawOutline();
    void drawEMOverlay();
    void drawBboxOverlay();
};

// Flag conversion shared by the constructor and by-name writes.
bool toFlag(const rt::Value& v);
// A list of ints (shared when it already holds only ints), or null.
rt::Value toIntList(const rt::Value& v);
// A list of doubles (shared when it already holds only doubles), or null.
rt::Value toDoubleList(const rt::Value& v);

}  // namespace tovan::gui::text
