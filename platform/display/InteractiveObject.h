// InteractiveObject.h - a display object that can be the target of mouse
// events. Every concrete display class here is one; a hit on anything else
// goes to its nearest interactive ancestor.
//
// Registered as "nme.display.InteractiveObject" (no members of its own).
#pragma once

#include "platform/display/DisplayObject.h"

namespace nme {

class InteractiveObject : public DisplayObject {
public:
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
    bool isInteractive() const override { return true; }
};

}  // namespace nme
