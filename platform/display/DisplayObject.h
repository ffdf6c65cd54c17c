// DisplayObject.h - position, scale, measured size and place in the display list.
//
//     sprite->setX(200); sprite->setScaleX(100.0 / 1024);
//     double w = sprite->width();      // extent of what it and its children draw,
//                                      // in the parent's coordinates
//
// An object maps its local coordinates into its parent's by scale, then
// translation: local (u, v) lands at (x + scaleX * u, y + scaleY * v). Bounds take every
// point a path names, curve control points included, and are exact in double
// precision for these axis-aligned transforms; nothing drawn gives 0.
//
// The parent and stage of an object are plain back pointers: the container
// owns its children, never the other way round. Both are null while the
// object is off the display list.
//
// Every change that can alter what the stage shows (position, scale, drawing,
// a place in a child list) marks the object changed, and lists it with its
// parent, the parent with its own, up to the stage, which gathers from those
// lists alone what the next frame must draw again (see Stage.h). A write
// that leaves a value as it was marks nothing.
//
// Each object also keeps its reach: a box over what it and its descendants
// can be hit on or draw, in its own coordinates (every path point, strokes
// grown by half their width), worked out when asked for after a change. A
// change tells only the objects above it, and a container with many children
// folds in just the children that changed; so a hit test or a repaint can
// pass over a whole subtree by one box.
//
// Registered as "nme.display.DisplayObject": x, y, scaleX, scaleY, width,
// height (read and write; writing width or height sets the scale), parent,
// stage (read).
#pragma once

#include "platform/display/EventDispatcher.h"
#include "platform/raster/DrawItem.h"
#include "platform/raster/PathGeometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nme {

class DisplayObjectContainer;
class Graphics;
class Stage;

class DisplayObject : public EventDispatcher {
public:
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    double x() const { return x_; }
    double y() const { return y_; }
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }
    void setX(double v);
    void setY(double v);
    void setScaleX(double v);
    void setScaleY(double v);

    // Bounding box of what this object and its descendants draw, in its own
    // coordinates, and in its parent's.
    virtual Bounds contentBounds() const;
    Bounds bounds() const { return transformBounds(contentBounds(), localMatrix()); }
    double width() const { return bounds().width(); }
    double height() const { return bounds().height(); }
    // Scales the object so that its width (height) becomes `v`; nothing
    // happens while it draws nothing in that direction.
    void setWidth(double v);
    void setHeight(double v);

    Matrix localMatrix() const { return {scaleX_, 0, 0, scaleY_, x_, y_}; }
    // Local to the root of the display list this object is on (the stage).
    Matrix concatenatedMatrix() const;

    DisplayObjectContainer* parent() const { return parent_; }
    Stage* stage() const { return stage_; }
    // The object's own vector drawing, if its class has one.
    virtual Graphics* drawing() const { return nullptr; }
    // The objects drawn over this one, bottom first: a container's children,
    // none for any other object.
    virtual std::span<const rt::Ref<DisplayObject>> childObjects() const { return {}; }
    // The indexes into childObjects() of the children whose reach may meet
    // `area` (in this object's coordinates), ascending, in a list the next
    // call overwrites; null when every child is a candidate.
    virtual const std::vector<uint32_t>* childrenNear(const Bounds&) const { return nullptr; }
    virtual bool isInteractive() const { return false; }

    // Tells the stage that what this object (and everything below it) shows
    // may differ from the last frame (nothing more while it is off the
    // stage), and the objects above it that its box may have moved.
    void markChanged();
    // The object's own drawing changed: its reach is worked out again too.
    void drawingChanged();

    // The reach (see above). `cullable` is false when the box cannot stand
    // for the subtree: some object below is scaled differently along x and
    // y than this one, or the box overflowed; then nothing below is skipped.
    struct Reach {
        Bounds box;
        bool cullable = true;
    };
    const Reach& reach() const;
    // The reach in the parent's coordinates.
    Reach placedReach() const;

    // The deepest object drawn under `local` (a point in this object's own
    // coordinates), children topmost first; `toDevice` maps local to stage
    // pixels and sets the hit tolerances. Null when nothing is hit.
    virtual DisplayObject* hitObject(Point local, const Matrix& toDevice);

protected:
    friend class DisplayObjectContainer;
    friend class Stage;
    // Joining or leaving a stage: what the object showed belongs to no frame
    // of the new one. Calls nothing on either stage, so it is safe while one
    // is being destroyed.
    virtual void setStage(Stage* s);
    DisplayObjectContainer* parent_ = nullptr;
    Stage* stage_ = nullptr;
    // Works out reach_ from the object's own drawing and its children.
    virtual void refreshReach() const;
    // Tells the objects above that this one's box in its parent's
    // coordinates may have changed.
    void placedChanged();
    // Lists this object with its parent, and so on up, as far as one is not
    // yet listed: the way the stage's damage pass comes down.
    void listMarkUp();

    // Kept by the stage: marked since its last frame; listed in the parent's
    // markedChildren_; the children marked or with marks below them; and the
    // device pixels the object's own drawing covered in the last frame.
    bool changed_ = false;
    bool inMarkList_ = false;
    std::vector<DisplayObject*> markedChildren_;
    PixelRect shown_;

    mutable Reach reach_;
    mutable bool reachValid_ = false;
    bool inMovedList_ = false;  // listed in the parent's movedChildren_
    uint32_t gridSlot_ = 0;  // the index in the parent's ChildGrid

private:
    double x_ = 0, y_ = 0, scaleX_ = 1, scaleY_ = 1;
};

}  // namespace nme
