// Test.cpp - the application class: its constructor builds the demo scene
// ("Hello world!" filled, and below it outlined) and writes the log line.
//
// The log line names this file and the line of its trace call, 26, as the
// program has always printed it ("Test.cpp:26: [width:, W, height:, H]"):
// the call stays on that line.
#include "app/Test.h"

#include "app/Scene.h"
#include "runtime/Trace.h"

Test::Test() {
    // The scene (app/Scene.h), put on the stage above the root clip.
    auto filled = buildDemoScene(*this);

    // The log line: the measured size of the first, filled line, as a list
    // of labels and whole numbers (halves rounded up).
    auto list = rt::Array::make();
    list->push(rt::Value::string("width:"));
    list->push(rt::Value(roundHalfUp(filled->width())));
    list->push(rt::Value::string("height:"));
    list->push(rt::Value(roundHalfUp(filled->height())));

    // Traced with this file's name and this line's number (RT_HERE), so
    // the line below must stay line 26.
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
