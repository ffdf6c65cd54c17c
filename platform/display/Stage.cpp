// Stage.cpp - the root of the display list: its size, what it holds, its
// by-name surface. Pointer dispatch and drags are in StagePointer.cpp,
// damage tracking in StageDamage.cpp, rendering in StageRender.cpp.
#include "platform/display/Stage.h"

#include "platform/display/Sprite.h"
#include "runtime/Members.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nme {

// Negative sizes become 0 and bits above the low 24 of the colour are dropped. The frame starts at
// the stage's size because the ratio starts at 1; width_ and height_ are declared before the frame
// sizes, so they are already set when copied.
Stage::Stage(int width, int height, double frameRate, uint32_t color)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      frameWidth_(width_),
      frameHeight_(height_),
      frameRate_(frameRate),
      color_(color & 0xFFFFFF) {
    stage_ = this;
}

// Halves round away from zero: 3 units at 1.5 give 4.5, so 5 pixels; 1 unit at 0.25 rounds to 0
// and is raised to 1. The cap comes before the cast, since converting an out-of-range double to
// int is undefined.
int Stage::framePixels(int units, double ratio) {
    if (units <= 0) return 0;
    const double pixels = std::round(double(units) * ratio);
    return pixels < 1 ? 1 : pixels > double(INT_MAX) ? INT_MAX : static_cast<int>(pixels);
}

// A dragged sprite can outlive the stage, so its dragStage_ must be cleared here.
Stage::~Stage() { endDrag(); }

void Stage::resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    frameWidth_ = framePixels(width_, pixelRatio_);
    frameHeight_ = framePixels(height_, pixelRatio_);
    // wholeStage_ makes collectDamage refresh the entire tree; changesPending_ makes hasChanges
    // report it.
    wholeStage_ = changesPending_ = true;
}

void Stage::setPixelRatio(double ratio) {
    // Written as !(ratio > 0) so that NaN is refused too.
    if (!(ratio > 0) || !std::isfinite(ratio) || ratio == pixelRatio_) return;
    pixelRatio_ = ratio;
    frameWidth_ = framePixels(width_, pixelRatio_);
    frameHeight_ = framePixels(height_, pixelRatio_);
    wholeStage_ = changesPending_ = true;
}

void Stage::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    DisplayObjectContainer::forEachRef(f);
    f(rt::Value(drag_));
}

void Stage::dropRefs(std::vector<rt::Value>& out) {
    DisplayObjectContainer::dropRefs(out);
    if (drag_) {
        drag_->dragStage_ = nullptr;
        // The reference moves to the caller's list instead of being released here, after the
        // sprite's pointer back to the stage is cleared.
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
