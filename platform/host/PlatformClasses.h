// PlatformClasses.h - registers every platform class with the runtime's
// class registry under its dotted name, bases before subclasses:
// nme.events.Event, nme.events.MouseEvent, nme.events.EventDispatcher,
// nme.display.DisplayObject, nme.display.InteractiveObject,
// nme.display.DisplayObjectContainer, nme.display.Graphics,
// nme.display.Sprite, nme.display.MovieClip, nme.display.Stage, nme.Lib.
//
//     nme::registerClasses();    // during start-up, before the static initialisers
#pragma once

namespace nme {

void registerClasses();

}  // namespace nme
