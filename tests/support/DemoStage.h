// DemoStage.h - the demo's scene on an offscreen stage, for tests and
// benchmarks that drive the display list in-process.
//
//     nme::Stage& stage = testsupport::openDemoStage();   // kept until Lib::reset()
//     stage.mouseDown(230, 280);
//
// The scene is the one Test builds (app/Scene.h's buildDemoScene, on a
// 1024 x 768 white stage), without its log line. Lib renders the first frame, so Lib::lastFrame() holds it.
#pragma once

#include "app/Scene.h"
#include "app/Test.h"
#include "font/Resource.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "tests/support/Process.h"

namespace testsupport {

inline nme::Stage& openDemoStage() {
    morvel::font::registerResources(morvel::font::embeddedResources());
    setEnv("NME_OFFSCREEN", "1");
    unsetEnv("NME_SCRIPT");
    unsetEnv("NME_SNAPSHOT");
    nme::Lib::create([] { buildDemoScene(*rt::makeRef<nme::Sprite>()); }, Test::kWidth, Test::kHeight, Test::kFrameRate,
                     Test::kBackground, 0);
    return *nme::Lib::stage();
}

}  // namespace testsupport
