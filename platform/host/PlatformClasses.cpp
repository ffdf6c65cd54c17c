// PlatformClasses.cpp - registration of the platform classes.
#include "platform/PlatformClasses.h"

#include "platform/Lib.h"
#include "platform/MovieClip.h"
#include "platform/Stage.h"

namespace nme {

void registerClasses() {
    for (rt::ClassInfo* c : {&Event::info(), &MouseEvent::info(), &EventDispatcher::info(), &DisplayObject::info(),
                             &InteractiveObject::info(), &DisplayObjectContainer::info(), &Graphics::info(),
                             &Sprite::info(), &MovieClip::info(), &Stage::info(), &Lib::info()})
        rt::registerClass(*c);
}

}  // namespace nme
