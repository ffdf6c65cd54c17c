// Scene.h - the steps the demo scene is built from.
#pragma once

#include "platform/display/Sprite.h"
#include "runtime/Value.h"
#include "text/TextField.h"

// The text format record: the font table decoded from the resource
// "morvel", size 100, colour 0 (black), outlines off.
rt::Value makeTextFormat();

// A text field showing "Hello world!" at (x, y), added to `parent`.
rt::Ref<tovan::gui::text::TextField> addTextLine(nme::Sprite& parent, const rt::Value& format, double x, double y);

// Puts `scene` on the stage, above the root clip.
void addToStage(nme::Sprite& scene);

// floor(v + 0.5) as an integer: halves round upwards.
int32_t roundHalfUp(double v);
