// WindowDrag.cpp - drags by the real pointer in a real window, for
// tests/platform/window-drag.sh, which drives the pointer with xdotool:
//
//     xvfb-run -a sh tests/platform/window-drag.sh build/tests/window_drag
//
// `window_drag N` opens a 320 x 240 window titled "window drag" with one red
// 60 x 40 box at (40, 50) that drags the way glyphs do: a press on it starts
// the drag, any release ends it. It prints "ready" once the first frame is
// shown, then for every release the window reports one line, in window pixels,
//     "up X Y box BX BY"    (where the release was, where the box is now)
// and after the N-th one the run ends (the table in front of the module
// turns the next wait into a quit). `window_drag N trace` also prints what
// comes before each release, every move to a new place and every press:
//     "move X Y", "down X Y"
// the same way when the pointer is a script's (NME_OFFSCREEN=1
// NME_SCRIPT=...), so that a real pointer's path can be compared with its
// replay. With the release always reported where
// the pointer is, inside the window or outside, the box ends where the
// pointer left it. A window destroyed from outside ends the run with status
// 1 and "Error : Lost the display: ..." (the runtime's catch-all).
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/host/ModuleLoader.h"
#include "platform/host/PlatformClasses.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tests/support/DraggableBox.h"
#include "tests/support/Listener.h"
#include "tests/support/PassThroughModule.h"

namespace {

int releasesLeft = 0;
bool tracing = false;

// The first frame shown is told with "ready"; after the last release the
// next wait is a quit.
void steerTheWindow() {
    testsupport::ModuleHooks& hooks = testsupport::moduleHooks();
    hooks.afterPresent = [] {
        static bool shown = false;
        if (!shown) std::printf("ready\n");
        std::fflush(stdout);
        shown = true;
    };
    hooks.insteadOfWait = [](NmeEvent& event) {
        if (releasesLeft > 0) return false;
        event = NmeEvent{NME_EVENT_QUIT, 0, 0, 0, 0};
        return true;
    };
    hooks.afterEvent = [](const NmeEvent& event) { releasesLeft -= event.type == NME_EVENT_MOUSE_UP; };
}

// "WHAT X Y" at the pointer's place on the stage.
void printPointer(const char* what) {
    const nme::Stage& stage = *nme::Lib::stage();
    std::printf("%s %ld %ld", what, std::lround(stage.mouseX()), std::lround(stage.mouseY()));
}

// Every move to another place than the last one, and every press.
void traceMovesAndPresses() {
    nme::Stage& stage = *nme::Lib::stage();
    stage.addEventListener("mouseMove", testsupport::listener([] {
                               static long lastX = -1000000, lastY = -1000000;
                               const nme::Stage& s = *nme::Lib::stage();
                               const long x = std::lround(s.mouseX()), y = std::lround(s.mouseY());
                               if (x == lastX && y == lastY) return;
                               lastX = x, lastY = y;
                               printPointer("move");
                               std::printf("\n");
                           }));
    stage.addEventListener("mouseDown", testsupport::listener([] {
                               printPointer("down");
                               std::printf("\n");
                           }));
}

// One line per release: where it was, and where the box is now.
void buildScene() {
    if (tracing) traceMovesAndPresses();
    testsupport::addDraggableBox(40, 50, 60, 40, 0xFF0000, [](const nme::Sprite& box) {
        printPointer("up");
        std::printf(" box %ld %ld\n", std::lround(box.x()), std::lround(box.y()));
        std::fflush(stdout);
    });
}

void runWindow() {
    steerTheWindow();
    nme::Lib::useModule(&testsupport::passThroughModule());
    nme::Lib::create(&buildScene, 320, 240, 30, 0xFFFFFF, 0, rt::Value::string("window drag"));
    nme::Lib::useModule(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    releasesLeft = argc >= 2 ? std::atoi(argv[1]) : 0;
    tracing = argc == 3 && std::string_view(argv[2]) == "trace";
    if (releasesLeft <= 0 || argc > 3 || (argc == 3 && !tracing)) {
        std::printf("usage: window_drag RELEASES [trace]\n");
        return 2;
    }
    const int status = rt::runProcess({
        .registerResources = {},
        .registerClasses = [] { nme::registerClasses(); },
        .main = &runWindow,
    });
    nme::Lib::reset();
    return status;
}
