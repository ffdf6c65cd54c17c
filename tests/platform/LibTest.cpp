// Lib: the root clip and the stage's lifetime, errors leaving create,
// offscreen and scripted runs with PNG snapshots, and the window loop
// against a scripted stand-in for the native module.
#include "platform/Lib.h"
#include "platform/MovieClip.h"
#include "platform/NativeModule.h"
#include "platform/Script.h"
#include "platform/Snapshot.h"
#include "platform/Stage.h"
#include "runtime/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Raised.h"

using nme::Lib;
using nme::Sprite;
using rt::Value;

namespace {

// Both are 0xRRGGBB without alpha, the form in which framePixel and RgbImage::pixel are compared
// with them.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

using testsupport::raised;

// Lets a plain callable serve as an event listener: the event argument is ignored and an empty
// Value returned. Nothing is caught here, so an rt::Error thrown by f goes on to whoever
// dispatched the event.
rt::Ref<rt::Function> listener(std::function<void()> f) {
    return rt::Function::make([f](std::span<const Value>) {
        f();
        return Value();
    });
}

// A red 20 x 20 square at (x, y) on the root clip that drags the way glyphs
// do: it starts on a press on itself and stops on any release on the stage.
Sprite* addDraggableSquare(double x, double y) {
    auto square = rt::makeRef<Sprite>();
    square->graphics().beginFill(kRed, 1);
    square->graphics().drawRect(0, 0, 20, 20);
    square->graphics().endFill();
    square->setX(x);
    square->setY(y);
    // The square's own listener captures this plain pointer. A Ref there would make the square own
    // a listener that owns the square, and neither would ever be freed.
    Sprite* raw = square.get();
    square->addEventListener("mouseDown", listener([raw] { raw->startDrag(); }));
    // This listener belongs to the stage, so it may hold a Ref without forming such a loop. It
    // also keeps the square alive while the stage keeps the listener, which lets tests read the
    // returned pointer after the run.
    Lib::current()->stage()->addEventListener("mouseUp", listener([square] { square->stopDrag(); }));
    Lib::current()->addChild(square);
    return raw;
}

// Packs one pixel as 0xRRGGBB and drops its alpha. Rows follow each other without padding, four
// bytes a pixel: (11, 11) in a frame 200 wide starts at byte (11 * 200 + 11) * 4 = 8844. The point
// must lie inside the frame.
uint32_t framePixel(const nme::Frame& f, int x, int y) {
    const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class LibRun : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        // Offscreen is the default for these tests; WindowRun takes it back. The other two
        // variables are cleared so that a value inherited from the shell cannot steer a run.
        setenv("NME_OFFSCREEN", "1", 1);
        unsetenv("NME_SCRIPT");
        unsetenv("NME_SNAPSHOT");
        // Named after the running test, so that tests run side by side in separate processes do
        // not share files.
        dir = std::filesystem::temp_directory_path() /
              ("nme-lib-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An interrupted earlier run may have left its files here, and an old PNG could pass for a
        // new one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The root clip and the stage outlive Lib::create, so without this the next test would
        // start with the previous test's stage.
        Lib::reset();
        Lib::useModule(nullptr);
        unsetenv("NME_OFFSCREEN");
        unsetenv("NME_SCRIPT");
        unsetenv("NME_SNAPSHOT");
        std::filesystem::remove_all(dir);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string writeScript(const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. A second call in the same test replaces the
        // first script.
        std::ofstream(file("script.txt")) << text;
        return file("script.txt");
    }
    static void run(const std::function<void()>& onLoaded, int w = 240, int h = 160) {
        // Returns when the whole run has ended, or throws what ended it, so callers can check the
        // results right after it.
        Lib::create(onLoaded, w, h, 30, kWhite, Lib::RESIZABLE | Lib::HARDWARE, Value(), Value());
    }
};

constexpr const char* kNoStage = "Error : stage can't be accessed until init is called";

TEST_F(LibRun, CurrentExistsFromTheStageUntilReset) {
    EXPECT_EQ(raised([] { Lib::current(); }), kNoStage);
    nme::MovieClip* seen = nullptr;
    run([&] {
        seen = Lib::current();
        EXPECT_EQ(Lib::current(), seen);
        EXPECT_EQ(seen->stage(), Lib::stage());
        EXPECT_EQ(Lib::stage()->getChildAt(0), seen);
        EXPECT_EQ(Lib::stage()->stageWidth(), 240);
    });
    // The end of the run does not take the root clip away; only the reset below does.
    EXPECT_EQ(Lib::current(), seen);
    EXPECT_EQ(Lib::framesRendered(), 1);  // offscreen without a script: one frame
    Lib::reset();
    EXPECT_EQ(raised([] { Lib::current(); }), kNoStage);
}

TEST_F(LibRun, ErrorsFromTheCallbackOrAListenerLeaveCreate) {
    EXPECT_EQ(raised([] { run([] { throw rt::Error("callback failed"); }); }), "callback failed");
    EXPECT_FALSE(Lib::isRunning());

    // The press lands inside the square at 0..20. Its listener throws, so the run ends with that
    // error before the script gets to its quit.
    setenv("NME_SCRIPT", writeScript("down 10 10\nquit\n").c_str(), 1);
    EXPECT_EQ(raised([] {
                  run([] {
                      Sprite* s = addDraggableSquare(0, 0);
                      // Added after the square's own mouseDown listener, which starts a drag, so
                      // the error arrives with a drag under way.
                      s->addEventListener("mouseDown", listener([] { throw rt::Error("listener failed"); }));
                  });
              }),
              "listener failed");
    EXPECT_FALSE(Lib::isRunning());
}

TEST_F(LibRun, ScriptedDragShowsInItsSnapshots) {
    setenv("NME_SCRIPT",
           writeScript("# drag the square by (200, 100)\n"
                       "snapshot " + file("before.png") + "\n"
                       "down 15 15\n"
                       "frame 2\n"
                       "move 115 65\n"
                       "up 215 115\n"
                       "snapshot " + file("after.png") + "\n"
                       "frame 10\n")
               .c_str(),
           1);
    Sprite* square = nullptr;
    run([&] { square = addDraggableSquare(5, 5); });
    // The press at (15, 15) grabs the square 10 pixels in from its corner at (5, 5). The release
    // at (215, 115) therefore leaves the corner at (205, 105).
    EXPECT_EQ(square->x(), 205);
    EXPECT_EQ(square->y(), 105);
    EXPECT_FALSE(square->isDragged());
    // One frame shows the square at its start and one shows it after the drag. The move and the
    // release have no frame step between them, so they share the second.
    EXPECT_EQ(Lib::framesRendered(), 2);  // frames without a change render nothing

    const nme::RgbImage before = nme::readPng(file("before.png")), after = nme::readPng(file("after.png"));
    ASSERT_EQ(after.width, 240);
    ASSERT_EQ(after.height, 160);
    // The square covers 5..25 both ways before the drag, and 205..225 by 105..125 after it. The
    // last point checked, x = 230, is just past its right edge.
    EXPECT_EQ(before.pixel(15, 15), kRed);
    EXPECT_EQ(before.pixel(215, 115), kWhite);
    EXPECT_EQ(after.pixel(15, 15), kWhite);
    EXPECT_EQ(after.pixel(215, 115), kRed);
    EXPECT_EQ(after.pixel(230, 115), kWhite);
}

TEST_F(LibRun, SnapshotIsTakenAfterTheFirstFrame) {
    setenv("NME_SNAPSHOT", file("shot.png").c_str(), 1);
    // No script is set, so the run is the single offscreen frame, and the picture has the size
    // passed to create.
    run([] { addDraggableSquare(10, 10); }, 64, 48);
    const nme::RgbImage shot = nme::readPng(file("shot.png"));
    ASSERT_EQ(shot.width, 64);
    ASSERT_EQ(shot.height, 48);
    EXPECT_EQ(shot.pixel(20, 20), kRed);
    EXPECT_EQ(shot.pixel(5, 5), kWhite);
    EXPECT_EQ(Lib::framesRendered(), 1);
}

TEST_F(LibRun, ScriptProblemsRaise) {
    bool called = false;
    setenv("NME_SCRIPT", file("none.txt").c_str(), 1);
    EXPECT_EQ(raised([&] { run([&] { called = true; }); }), "NME_SCRIPT: cannot open " + file("none.txt"));

    const std::string script = writeScript("move 1 2\nfly 3 4\n");
    setenv("NME_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(raised([&] { run([&] { called = true; }); }), "NME_SCRIPT " + script + ":2: cannot read \"fly 3 4\"");
    EXPECT_FALSE(called);  // the script is read before anything runs

    // This script parses; it fails only when the snapshot is written, because the directory does
    // not exist. Only the start of the message is compared, and the reason after it is left open.
    const std::string png = file("missing/dir/x.png");
    setenv("NME_SCRIPT", writeScript("snapshot " + png + "\n").c_str(), 1);
    const std::string text = raised([] { run([] {}); });
    EXPECT_EQ(text.rfind("Cannot write PNG " + png + ": ", 0), 0u) << text;
}

TEST(Script, ReadsEveryStepAndRejectsAnythingElse) {
    // Covers extra blanks, a CRLF ending, an empty line, a comment and a last line without a
    // newline. The blank and comment lines give no step, so six remain.
    const auto steps = nme::parseScript("  move  1.5 -2 \r\n\n# note\ndown 3 4\nup 5 6\nframe 0\nsnapshot a.png\nquit", "s");
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, nme::ScriptStep::Move);
    EXPECT_EQ(steps[0].x, 1.5);
    EXPECT_EQ(steps[0].y, -2);
    EXPECT_EQ(steps[2].kind, nme::ScriptStep::Up);
    EXPECT_EQ(steps[4].path, "a.png");
    EXPECT_EQ(steps[5].kind, nme::ScriptStep::Quit);

    for (const char* bad : {"move 1", "move 1 x", "move nan 1", "down 1 2 3", "frame -1", "frame 1000001",
                            "frame 1.5", "quit now", "snapshot", "Move 1 2"})
        EXPECT_EQ(raised([&] { nme::parseScript(std::string("frame 1\n") + bad, "s"); }),
                  std::string("NME_SCRIPT s:2: cannot read \"") + bad + "\"");
}

// The window loop against a stand-in module -----------------------------------

struct FakeWindow {
    // Everything is static because the functions in NmeModuleApi take no context pointer.
    static inline std::vector<NmeEvent> events;  // NME_EVENT_NONE: the wait times out
    static inline size_t next = 0;
    // Each timeout the loop asked for, in order; this is how a test sees when the loop sleeps and
    // when it waits for a tick.
    static inline std::vector<int32_t> timeouts;
    // Milliseconds, moved on only by waits that time out, so no test depends on real time.
    static inline uint64_t clock = 0;
    static inline int presents = 0;
    static inline nme::Frame shown;
    static inline std::string title, openError;
    static inline uint32_t flags = 0;
    static inline bool closed = false;

    // Clears openError too, so a test that wants open to fail must set it after this call.
    static void reset(std::vector<NmeEvent> e) {
        events = std::move(e);
        next = 0;
        timeouts.clear();
        clock = 0;
        presents = 0;
        shown = nme::Frame();
        title.clear();
        openError.clear();
        closed = false;
    }
    // Returns 0 on success. On failure it returns 1 and writes the message into the caller's
    // buffer, cut to size.
    static int open(const char* t, int32_t, int32_t, uint32_t f, char* error, size_t size) {
        title = t;
        flags = f;
        if (openError.empty()) return 0;
        snprintf(error, size, "%s", openError.c_str());
        return 1;
    }
    static void present(const uint8_t* rgba, int32_t w, int32_t h, int32_t stride) {
        ++presents;
        shown.resize(w, h);
        // Copied row by row, because stride may be larger than the w * 4 bytes that a row of the
        // copy takes.
        for (int y = 0; y < h; ++y) std::copy_n(rgba + y * stride, w * 4, &shown.rgba[size_t(y) * w * 4]);
    }
    static int waitEvent(NmeEvent* e, int32_t timeout) {
        timeouts.push_back(timeout);
        // Running out of events means quit, so every list ends the run by itself. The limit of
        // 1000 waits ends a loop that would otherwise keep spinning.
        if (next >= events.size() || timeouts.size() > 1000) {
            *e = NmeEvent{NME_EVENT_QUIT, 0, 0, 0, 0};
            return 1;
        }
        const NmeEvent ev = events[next++];
        if (ev.type == NME_EVENT_NONE) {
            // A wait that times out takes exactly the time asked for; -1, the endless wait, adds
            // nothing.
            clock += static_cast<uint64_t>(std::max(timeout, 0));
            return 0;
        }
        *e = ev;
        return 1;
    }
    static uint64_t ticks() { return clock; }
    static void close() { closed = true; }
    static constexpr NmeModuleApi api = {NME_MODULE_API_VERSION, open, present, waitEvent, ticks, close};
};

class WindowRun : public LibRun {
protected:
    void SetUp() override {
        LibRun::SetUp();
        // Must come after the base SetUp, which sets this variable.
        unsetenv("NME_OFFSCREEN");
        Lib::useModule(&FakeWindow::api);
    }
};

TEST_F(WindowRun, RendersOnlyOnChangeSleepsWhenIdleAndKeepsContentTopLeftOnResize) {
    FakeWindow::reset({
        {NME_EVENT_RESIZE, 0, 0, 200, 120},
        {NME_EVENT_NONE, 0, 0, 0, 0},  // the frame tick comes: render the new size
        {NME_EVENT_EXPOSE, 0, 0, 0, 0},
        {NME_EVENT_NONE, 0, 0, 0, 0},  // next tick: show the same frame again
        {NME_EVENT_MOUSE_MOVE, 50, 50, 0, 0},  // changes nothing
    });
    run([] { addDraggableSquare(10, 10); }, 100, 80);

    EXPECT_EQ(FakeWindow::title, "NME");
    EXPECT_EQ(FakeWindow::flags, 12u);
    EXPECT_TRUE(FakeWindow::closed);
    // Rendered are the first frame and the resized one. Presented are those two and the repeat
    // after the expose, which needs no new drawing.
    EXPECT_EQ(Lib::framesRendered(), 2);
    EXPECT_EQ(FakeWindow::presents, 3);
    // -1: asleep until the next event; 33: waiting for the next 30 fps tick.
    EXPECT_EQ(FakeWindow::timeouts, (std::vector<int32_t>{-1, 33, -1, 33, -1, -1}));

    const nme::Frame& shown = FakeWindow::shown;
    ASSERT_EQ(shown.width, 200);
    ASSERT_EQ(shown.height, 120);
    // The square stays at 10..30. Stretched from 100 x 80 to 200 x 120 it would cover 20..60 by
    // 15..45, leaving (11, 11) white and (31, 31) red.
    EXPECT_EQ(framePixel(shown, 11, 11), kRed);
    EXPECT_EQ(framePixel(shown, 29, 29), kRed);
    EXPECT_EQ(framePixel(shown, 31, 31), kWhite);  // not scaled up
    // Outside the old 100 x 80 area, so the part gained by resizing has the background colour.
    EXPECT_EQ(framePixel(shown, 150, 100), kWhite);
}

TEST_F(WindowRun, FailuresCloseTheWindowAndLeaveCreate) {
    FakeWindow::reset({});
    FakeWindow::openError = "No display here";
    bool called = false;
    EXPECT_EQ(raised([&] { run([&] { called = true; }); }), "No display here");
    // The window is opened before the callback runs, so a failed open leaves the program's own
    // code untouched.
    EXPECT_FALSE(called);

    FakeWindow::reset({{NME_EVENT_MOUSE_DOWN, 15, 15, 0, 0}});
    EXPECT_EQ(raised([] {
                  run([] {
                      Sprite* s = addDraggableSquare(10, 10);
                      s->addEventListener("mouseDown", listener([] { throw rt::Error("listener failed"); }));
                  });
              }),
              "listener failed");
    EXPECT_TRUE(FakeWindow::closed);
    EXPECT_FALSE(Lib::isRunning());
}

}  // namespace
