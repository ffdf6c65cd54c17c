// Stage.cpp - the root of the display list: its size, what it holds, its
// by-name surface. Pointer dispatch and drags are in StagePointer.cpp,
// damage tracking in StageDamage.cpp, rendering in StageRender.cpp.
#include "platform/display/Stage.h"

#include "platform/display/Sprite.h"
#include "runtime/Members.h"

#include <algorithm>

namespace nme {

Stage::Stage(int width, int height, double frameRate, uint32_t color)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), frameRate_(frameRate), color_(color & 0xFFFFFF) {
    stage_ = this;
}

Stage::~Stage() { endDrag(); }

void Stage::resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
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
