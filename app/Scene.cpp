/*
 * Builds two text lines from one shared format record and puts their parent on the stage.
 * buildDemoScene changes that record between the two lines, so the order of its steps decides
 * which one is outlined. The stage must exist before it is called.
 */
#include "app/Scene.h"

#include "font/FontTable.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "runtime/Object.h"
#include "text/Glyph.h"

#include <cmath>

using tovan::gui::text::TextField;

// The glyph draws the font table's command codes.
static_assert(tovan::gui::text::Glyph::kMoveCode == morvel::font::kMoveCommand &&
              tovan::gui::text::Glyph::kLineCode == morvel::font::kLineCommand &&
              tovan::gui::text::Glyph::kCurveCode == morvel::font::kCurveCommand);

rt::Value makeTextFormat() {
    auto format = rt::Record::make();
    format->set("font", morvel::font::loadFontTable("morvel"));
    format->set("size", rt::Value(100.0));
    format->set("color", rt::Value(int32_t(0)));
    format->set("outlines", rt::Value(false));
    return rt::Value(format);
}

rt::Ref<TextField> addTextLine(nme::Sprite& parent, const rt::Value& format, double x, double y) {
    auto field = rt::makeRef<TextField>(format, rt::Value::string("Hello world!"));
    field->setX(x);
    field->setY(y);
    parent.addChild(field);
    return field;
}

rt::Ref<TextField> buildDemoScene(nme::Sprite& scene) {
    rt::Value format = makeTextFormat();
    auto filled = addTextLine(scene, format, 200, 200);
    // Must stay between the two calls: set earlier, the first line would be built from a record
    // that already asks for outlines.
    rt::setField(format, "outlines", rt::Value(true));
    addTextLine(scene, format, 200, 400);
    addToStage(scene);
    return filled;
}

void addToStage(nme::Sprite& scene) { nme::Lib::current()->stage()->addChild(rt::Ref<nme::Sprite>(&scene)); }

// 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int32_t roundHalfUp(double v) { return rt::doubleToInt(std::floor(v + 0.5)); }
