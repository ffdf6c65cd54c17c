// WindowSmoke.cpp - a real window, a scripted drag, a clean close.
//
//     export NME_MODULE_PATH=build NME_SCRIPT=tests/platform/data/window-drag.txt
//     xvfb-run -a build/tests/window_smoke             # the run: exit 0
//     build/tests/window_smoke --check window-smoke-before.png window-smoke-after.png
//
// The run starts like the demo (classes, static initialisers that load the
// native module, then Lib.create) and shows one red box that can be dragged:
// mouse-down on it starts the drag, mouse-up anywhere on the stage ends it.
// The script presses on the box, moves and releases, and writes a snapshot
// before and after. Between Lib.create and the module sits a pass-through
// table that counts what reached the window, so the run fails unless a
// window was opened, shown and closed. NME_OFFSCREEN would bypass the window
// and is refused.
//
// The check reads both snapshots and compares where the box is drawn with
// where the script put it.
#include "platform/host/Lib.h"
#include "platform/host/ModuleLoader.h"
#include "platform/host/PlatformClasses.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "tests/support/ReadPng.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/DraggableBox.h"
#include "tests/support/PassThroughModule.h"

namespace {

constexpr int kWindowWidth = 320, kWindowHeight = 240;
constexpr uint32_t kBackground = 0xFFFFFF, kBoxColor = 0xFF0000;

// The box as the scene places it, and where the script's drag leaves it
// (pressed at (60, 70), released at (180, 150)).
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};
constexpr Box kBoxBefore{40, 50, 100, 90};
constexpr Box kBoxAfter{160, 130, 220, 170};

// What reached the window, counted by the pass-through table ----------------

struct WindowCalls {
    int opened = 0, presented = 0, events = 0, closed = 0;
};
WindowCalls calls;

void countWindowCalls() {
    testsupport::ModuleHooks& hooks = testsupport::moduleHooks();
    hooks.afterOpen = [](int result) { calls.opened += result == 0; };
    hooks.afterPresent = [] { ++calls.presented; };
    hooks.afterEvent = [](const NmeEvent&) { ++calls.events; };
    hooks.beforeClose = [] { ++calls.closed; };
}

// The run ---------------------------------------------------------------------

void buildScene() {
    testsupport::addDraggableBox(kBoxBefore.left, kBoxBefore.top, kBoxBefore.right - kBoxBefore.left,
                                 kBoxBefore.bottom - kBoxBefore.top, kBoxColor);
}

void runWindow() {
    countWindowCalls();
    nme::Lib::useModule(&testsupport::passThroughModule());
    nme::Lib::create(&buildScene, kWindowWidth, kWindowHeight, 30, kBackground,
                     nme::Lib::kResizable | nme::Lib::kHardware, rt::Value::string("window smoke"));
    nme::Lib::useModule(nullptr);
    if (calls.opened != 1 || calls.presented < 1 || calls.closed < 1)
        throw rt::Error("window_smoke: the window was not used: opened " + std::to_string(calls.opened) +
                        ", presented " + std::to_string(calls.presented) + ", closed " + std::to_string(calls.closed));
    std::printf("window_smoke: window opened, %d frames shown, %d events, closed\n", calls.presented, calls.events);
}

int run() {
    const char* offscreen = std::getenv("NME_OFFSCREEN");
    if (offscreen && *offscreen) {
        std::printf("window_smoke: needs a real window; unset NME_OFFSCREEN\n");
        return 1;
    }
    int status = rt::runProcess({
        .registerResources = {},
        .registerClasses = [] { nme::registerClasses(); },
        .main = &runWindow,
    });
    nme::Lib::reset();
    return status;
}

// The check -------------------------------------------------------------------

bool isBoxColor(uint32_t rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 200 && g < 60 && b < 60;
}

// The bounds of the box-coloured pixels; an empty box when there are none.
Box findBox(const testsupport::RgbImage& image) {
    Box found{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (isBoxColor(image.pixel(x, y))) {
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x + 1);
                found.bottom = std::max(found.bottom, y + 1);
            }
    return found;
}

bool near(const Box& a, const Box& b) {
    return std::abs(a.left - b.left) <= 1 && std::abs(a.top - b.top) <= 1 && std::abs(a.right - b.right) <= 1 &&
           std::abs(a.bottom - b.bottom) <= 1;
}

bool checkSnapshot(const char* path, const Box& expected) {
    const testsupport::RgbImage image = testsupport::readPng(path);
    if (image.width != kWindowWidth || image.height != kWindowHeight) {
        std::printf("%s: %d x %d, expected %d x %d\n", path, image.width, image.height, kWindowWidth, kWindowHeight);
        return false;
    }
    const Box box = findBox(image);
    const bool ok = near(box, expected) &&
                    isBoxColor(image.pixel((expected.left + expected.right) / 2, (expected.top + expected.bottom) / 2));
    std::printf("%s: box at [%d, %d) x [%d, %d), expected [%d, %d) x [%d, %d): %s\n", path, box.left, box.right,
                box.top, box.bottom, expected.left, expected.right, expected.top, expected.bottom, ok ? "ok" : "WRONG");
    return ok;
}

int check(const char* before, const char* after) {
    try {
        const bool ok = checkSnapshot(before, kBoxBefore);
        return ok && checkSnapshot(after, kBoxAfter) ? 0 : 1;
    } catch (const rt::Error& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return check(argv[2], argv[3]);
    if (argc != 1) {
        std::printf(
            "usage: window_smoke            (the run, with NME_SCRIPT)\n"
            "       window_smoke --check BEFORE.png AFTER.png\n");
        return 2;
    }
    return run();
}
