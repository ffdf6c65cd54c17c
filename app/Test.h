// Test.h - the application class: `main` opens the window, the constructor
// builds the demo scene once the stage exists.
#pragma once

#include "platform/display/Sprite.h"
#include "platform/host/Lib.h"
#include "runtime/Members.h"

class Test : public nme::Sprite {
public:
    // Builds the scene, puts it on the stage and writes the log line.
    Test();

    static void main();

    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    // The window parameters that main passes to Lib::create.
    static constexpr int kWidth = 1024, kHeight = 768, kFrameRate = 30;
    static constexpr uint32_t kBackground = 0xFFFFFF;
    static constexpr int kFlags = nme::Lib::kResizable | nme::Lib::kHardware;  // 12

private:
    struct Empty {};
    explicit Test(Empty) {}  // by-name empty creation: no scene, no log line
};
