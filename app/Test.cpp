// Test.cpp - the demo scene: "Hello world!" filled, and below it outlined.
// The log line names this file and the line of its trace call.
#include "app/Test.h"

#include "app/Scene.h"
#include "runtime/Trace.h"

Test::Test() {
    rt::Value format = makeTextFormat();

    auto filled = addTextLine(*this, format, 200, 200);
    rt::setField(format, "outlines", rt::Value(true));
    addTextLine(*this, format, 200, 400);

    // The scene lies above the root clip, which the glyphs brought onto the
    // stage while they were built.
    addToStage(*this);

    // Both measures belong to the first, filled line.
    auto list = rt::Array::make();
    list->push(rt::Value::string("width:"));
    list->push(rt::Value(roundHalfUp(filled->width())));
    list->push(rt::Value::string("height:"));
    list->push(rt::Value(roundHalfUp(filled->height())));

    rt::trace(rt::Value(list), RT_HERE("Test", "new"));
}

void Test::main() {
    // The on-loaded callback: builds the scene, which attaches itself to the
    // stage, so the object is not kept here.
    auto onLoaded = [] { rt::makeRef<Test>(); };
    nme::Lib::create(onLoaded, kWidth, kHeight, kFrameRate, kBackground, kFlags, rt::Value(), rt::Value());
}

namespace {
constexpr rt::Static kStatics[] = {rt::function<&Test::main>("main")};
}  // namespace

rt::ClassInfo& Test::info() {
    static rt::ClassInfo c =
        rt::withMembers({.name = "Test",
                         .base = &nme::Sprite::info(),
                         .construct = [](std::span<const rt::Value>) { return rt::Value(rt::makeRef<Test>()); },
                         .createEmpty = [] { return rt::Value(rt::Ref<Test>(new Test(Empty{}))); }},
                        kStatics);
    return c;
}
