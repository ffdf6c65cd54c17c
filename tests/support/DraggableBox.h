// DraggableBox.h - a filled box on the root clip that drags the way glyphs
// do, for the tests and the real-window test programs: a press on it starts
// the drag, any release on the stage ends it, and then `released` runs.
//
//     nme::Sprite* box = testsupport::addDraggableBox(5, 5, 20, 20, 0xFF0000);
#pragma once

#include "platform/display/Graphics.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "tests/support/Listener.h"

#include <cstdint>
#include <functional>

namespace testsupport {

inline nme::Sprite* addDraggableBox(double x, double y, double width, double height, uint32_t color,
                                    std::function<void(const nme::Sprite&)> released = {}) {
    auto box = rt::makeRef<nme::Sprite>();
    box->graphics().beginFill(color, 1);
    box->graphics().drawRect(0, 0, width, height);
    box->graphics().endFill();
    box->setX(x);
    box->setY(y);
    nme::Lib::current()->addChild(box);

    // The box owns its own listener, so that one holds it by plain pointer;
    // the stage's holds it as a bound value, which rt::reclaim can see.
    nme::Sprite* raw = box.get();
    box->addEventListener("mouseDown", listener([raw] { raw->startDrag(); }));
    nme::Lib::stage()->addEventListener("mouseUp", listener(
                                                       [raw, released] {
                                                           raw->stopDrag();
                                                           if (released) released(*raw);
                                                       },
                                                       {rt::Value(box)}));
    return raw;
}

}  // namespace testsupport
