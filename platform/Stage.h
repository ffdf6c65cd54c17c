// Stage.h - the root of the display list, the mouse dispatch and drags.
//
//     auto stage = rt::makeRef<nme::Stage>(1024, 768, 30.0, 0xFFFFFF);
//     stage->addChild(sprite);
//     stage->mouseDown(120, 40);    // the same path window events take
//     stage->render(raster, frame); // background, then the list in child order
//
// Mouse input: the pointer position is in stage pixels (window pixels: the
// content stays at the top left, unscaled). Every mouse call first moves the
// pointer there, which moves a dragged sprite. "mouseDown" and "mouseUp" then
// go to the deepest interactive object under the pointer (the stage where
// nothing is hit) and bubble up through its parents to the stage, so stage
// listeners hear every press and release; "mouseMove" does the same.
//
// Hit testing, topmost child first, each object in its own coordinates via
// the inverse of its accumulated matrix: a point hits where the drawing would
// be filled by the non-zero rule, outline-only paths included (an outlined
// glyph is grabbed inside its outline but not inside a counter), or within
// half a stroke width (at least half a device pixel) of a stroked segment.
//
// Registered as "nme.display.Stage": stageWidth, stageHeight, frameRate,
// color, mouseX, mouseY (read).
#pragma once

#include "platform/DisplayObjectContainer.h"
#include "platform/Rasterizer.h"

#include <string_view>

namespace nme {

class Sprite;

class Stage : public DisplayObjectContainer {
public:
    Stage(int width, int height, double frameRate, uint32_t color);
    ~Stage() override;
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    int stageWidth() const { return width_; }
    int stageHeight() const { return height_; }
    double frameRate() const { return frameRate_; }
    uint32_t color() const { return color_; }
    double mouseX() const { return mouseX_; }
    double mouseY() const { return mouseY_; }
    // A new window size; the content keeps its place and scale.
    void resize(int width, int height);

    void mouseMove(double x, double y);
    void mouseDown(double x, double y);
    void mouseUp(double x, double y);
    // The object a press at (x, y) would go to: the deepest interactive
    // object drawn there, or the stage.
    DisplayObject* objectUnder(double x, double y);

    // Clears `frame` to the background colour and draws the display list.
    void render(Rasterizer& raster, Frame& frame) const;

    Sprite* dragTarget() const { return drag_.get(); }

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    friend class Sprite;
    int width_, height_;
    double frameRate_;
    uint32_t color_;
    double mouseX_ = 0, mouseY_ = 0;
    rt::Ref<Sprite> drag_;
    double dragOffsetX_ = 0, dragOffsetY_ = 0;

    void beginDrag(Sprite& s, bool lockCenter);
    void endDrag();
    void movePointer(double x, double y);
    void dispatchMouse(std::string_view type, DisplayObject& target);
};

}  // namespace nme
