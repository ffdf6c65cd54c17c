// InteractiveObject.cpp - the class "nme.display.InteractiveObject".
#include "platform/display/InteractiveObject.h"

namespace nme {

rt::ClassInfo& InteractiveObject::info() {
    static rt::ClassInfo c{.name = "nme.display.InteractiveObject", .base = &DisplayObject::info()};
    return c;
}

}  // namespace nme
