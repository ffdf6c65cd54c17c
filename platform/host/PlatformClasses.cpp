// PlatformClasses.cpp - registration of the platform classes.
#include "platform/host/PlatformClasses.h"

#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"

namespace nme {

// Registers a fixed list of class records in list order, so a new class must be placed after its
// base; every info() call finishes before the first registration, because the list is built first.
void registerClasses() {
    for (rt::ClassInfo* c : {&Event::info(), &MouseEvent::info(), &EventDispatcher::info(), &DisplayObject::info(),
                             &InteractiveObject::info(), &DisplayObjectContainer::info(), &Graphics::info(),
                             &Sprite::info(), &MovieClip::info(), &Stage::info(), &Lib::info()})
        rt::registerClass(*c);
}

}  // namespace nme
