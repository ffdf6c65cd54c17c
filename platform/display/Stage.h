// Stage.h - the root of the display list, the mouse dispatch and drags.
//
//     auto stage = rt::makeRef<nme::Stage>(1024, 768, 30.0, 0xFFFFFF);
//     stage->addChild(sprite);
//     stage->mouseDown(120, 40);    // the same path window events take
//     stage->render(raster, frame); // background, then the list in child order
//     for (const nme::PixelRect& r : stage->renderChanges(raster, frame)) show(r);
//
// Damage: the stage gathers what its next frame must draw again. An object
// marked changed (DisplayObject::markChanged: moved, rescaled, redrawn, put
// into or taken out of a child list) is listed on the way up to the stage;
// at the next frame the stage comes down those lists alone and damages the
// pixels the marked objects and their descendants covered in the last frame
// and the pixels they cover now (an object taken off the stage gives up its
// pixels at once). Each object's pixels are the device box of its own
// drawing's path points, grown by half the stroke width and one pixel of
// anti-aliasing. The first frame and a resize draw the whole stage.
// renderChanges clears the damaged rectangles to the background and draws
// in them, clipped, only the objects whose pixels meet them, going down only
// into subtrees whose reach meets them; the frame comes out byte for byte as
// a full render would draw it. A full render skips by reach too what lies
// off the stage.
//
// A mouse move goes one way: the window module and the frame loop hand it
// to the dispatch (StagePointer.cpp), which moves a dragged object and
// delivers the events; the object marks itself; the frame's render
// (StageRender.cpp) takes the damage (StageDamage.cpp) and draws it, and the
// frame loop presents the rectangles drawn.
//
// Pixel ratio: the stage renders at R device pixels per stage unit into a
// frame of its size times R (frameWidth x frameHeight, each rounded to the
// nearest pixel); at R = 2 a 1024 x 768 stage fills a 2048 x 1536 frame.
// Everything else stays in stage units: the stage's size, positions, mouse
// input, hit tests and drags. Damage rectangles and the rectangles
// renderChanges returns are frame pixels. A stroke is never thinner than
// one frame pixel. At R = 1 the frame is the stage, pixel for pixel.
//
// Mouse input: the pointer position is in stage pixels (window pixels: the
// content stays at the top left, unscaled). Every mouse call first moves the
// pointer there, which moves a dragged sprite. "mouseDown" and "mouseUp" then
// go to the deepest interactive object under the pointer (the stage where
// nothing is hit) and bubble up through its parents to the stage, so stage
// listeners hear every press and release; "mouseMove" does the same.
//
// Hit testing, topmost child first, each object in its own coordinates via
// the inverse of its accumulated matrix, passing over any subtree whose reach
// misses the point and, in a container of many children, looking only at
// those whose reach is near it (see ChildGrid.h), so a test costs about the
// same however many objects the stage holds: a point hits where the drawing would
// be filled by the non-zero rule, outline-only paths included (an outlined
// glyph is grabbed inside its outline but not inside a counter), or within
// half a stroke width (at least half a device pixel) of a stroked segment.
//
// Registered as "nme.display.Stage": stageWidth, stageHeight, frameRate,
// color, mouseX, mouseY (read).
#pragma once

#include "platform/display/DisplayObjectContainer.h"
#include "platform/raster/Rasterizer.h"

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

    // Frame pixels per stage unit (1 unless set); a new ratio redraws the
    // whole stage. Ratios that are not positive and finite are ignored.
    double pixelRatio() const { return pixelRatio_; }
    void setPixelRatio(double ratio);
    // The size of the frame the stage renders into at its pixel ratio.
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }
    // The frame size of a stage of width x height units at `ratio`: each
    // side rounded to the nearest pixel, at least one unless it is zero.
    static int framePixels(int units, double ratio);

    void mouseMove(double x, double y);
    void mouseDown(double x, double y);
    void mouseUp(double x, double y);
    // The object a press at (x, y) would go to: the deepest interactive
    // object drawn there, or the stage.
    DisplayObject* objectUnder(double x, double y);
    // The deepest object drawn at (x, y), interactive or not, or null: the
    // test alone, cheap enough for every pointer move.
    DisplayObject* hitTest(double x, double y);

    // Clears `frame` to the background colour and draws the display list.
    // Leaves the damage as it is.
    void render(Rasterizer& raster, Frame& frame) const;

    // True when something was marked since the last renderChanges (which may
    // still find nothing to draw, as for an object moved off the stage).
    bool hasChanges() const { return changesPending_ || changed_ || !markedChildren_.empty(); }
    // Brings `frame`, the one the last call drew, up to date: draws what
    // changed since then (everything the first time, after a resize, and
    // when the frame is not the stage's size) and returns the rectangles
    // drawn again, within the stage and apart from each other; none when
    // nothing changed.
    const std::vector<PixelRect>& renderChanges(Rasterizer& raster, Frame& frame);
    // The pixels `o` and its descendants covered in the last frame must be
    // drawn again.
    void damageShown(const DisplayObject& o);

    Sprite* dragTarget() const { return drag_.get(); }

    // The pointer's shape where it is, as of the last mouse call: Grabbing
    // during a drag, Grab over an object (not the stage) that a press would
    // reach with a "mouseDown" listener on its way up, Default elsewhere.
    enum class PointerShape { Default, Grab, Grabbing };
    PointerShape pointerShape() const {
        return drag_ ? PointerShape::Grabbing : overPressable_ ? PointerShape::Grab : PointerShape::Default;
    }

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    friend class Sprite;
    int width_, height_;
    double pixelRatio_ = 1;
    int frameWidth_, frameHeight_;
    double frameRate_;
    uint32_t color_;
    double mouseX_ = 0, mouseY_ = 0;
    rt::Ref<Sprite> drag_;
    double dragOffsetX_ = 0, dragOffsetY_ = 0;
    bool overPressable_ = false;  // see pointerShape
    bool changesPending_ = true;
    bool wholeStage_ = true;  // the first frame, or a resize
    std::vector<PixelRect> damage_;
    std::vector<PixelRect> drawn_;  // what the last renderChanges drew

    // Stage units to frame pixels.
    Matrix deviceMatrix() const { return Matrix{pixelRatio_, 0, 0, pixelRatio_, 0, 0}; }
    PixelRect wholeFrame() const { return {0, 0, frameWidth_, frameHeight_}; }
    void renderTree(Rasterizer& raster, Frame& frame, const PixelRect& clip, bool partial) const;
    void renderObject(Rasterizer& raster, Frame& frame, const DisplayObject& o, const Matrix& m, const PixelRect& clip,
                      bool partial) const;

    void addDamage(PixelRect r);
    void collectDamage(const Rasterizer& raster);
    void collectMarked(const Rasterizer& raster, DisplayObject& o, const Matrix& m);
    void refreshPixels(const Rasterizer& raster, DisplayObject& o, const Matrix& m);

    void beginDrag(Sprite& s, bool lockCenter);
    void endDrag();
    void movePointer(double x, double y);
    void dispatchMouse(std::string_view type, DisplayObject& target);
    // The object under (x, y) that mouse events go to, noting whether a press there has a listener.
    DisplayObject& pointerTarget(double x, double y);
};

}  // namespace nme
