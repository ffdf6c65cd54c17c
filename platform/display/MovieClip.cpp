// MovieClip.cpp - the class "nme.display.MovieClip".
#include "platform/display/MovieClip.h"

#include "runtime/Members.h"

namespace nme {

// A Sprite with no members of its own.
rt::ClassInfo& MovieClip::info() {
    static rt::ClassInfo c{.name = "nme.display.MovieClip",
                           .base = &Sprite::info(),
                           .construct = [](rt::Args) { return rt::Value(rt::makeRef<MovieClip>()); },
                           .createEmpty = [] { return rt::Value(rt::makeRef<MovieClip>()); }};
    return c;
}

}  // namespace nme
