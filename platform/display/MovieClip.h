// MovieClip.h - the class of the root clip (Lib::current()); a Sprite with
// no timeline. Registered as "nme.display.MovieClip", creatable by name.
#pragma once

#include "platform/display/Sprite.h"

namespace nme {

class MovieClip : public Sprite {
public:
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

}  // namespace nme
