// Scene.h - the demo's scene, and the steps it is built from.
//
//     auto filled = buildDemoScene(*this);   // Test::Test(), once the stage exists
//     buildDemoScene(*rt::makeRef<nme::Sprite>());   // a tool's or a benchmark's stage
#pragma once

#include "platform/display/Sprite.h"
#include "runtime/Value.h"
#include "text/TextField.h"

// The demo's scene, into `scene`: "Hello world!" filled at (200, 200) and,
// below it, outlined at (200, 400), in the font "morvel" at size 100;
// `scene` then goes on the stage above the root clip, which the glyphs
// brought onto the stage while they were built. Returns the filled line.
rt::Ref<tovan::gui::text::TextField> buildDemoScene(nme::Sprite& scene);

// The text format record: the font table decoded from the resource
// "morvel", size 100, colour 0 (black), outlines off.
rt::Value makeTextFormat();

// A text field showing "Hello world!" at (x, y), added to `parent`.
rt::Ref<tovan::gui::text::TextField> addTextLine(nme::Sprite& parent, const rt::Value& format, double x, double y);

// Puts `scene` on the stage, above the root clip.
void addToStage(nme::Sprite& scene);

// floor(v + 0.5) as an integer: halves round upwards.
int32_t roundHalfUp(double v);
