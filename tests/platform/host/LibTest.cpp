// Lib: the root clip and the stage's lifetime, errors leaving create,
// offscreen and scripted runs with PNG snapshots, and the window loop
// against a scripted stand-in for the native module.
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/host/ModuleLoader.h"
#include "platform/host/Script.h"
#include "platform/host/Snapshot.h"
#include "platform/module/NativeModule.h"
#include "platform/os/Files.h"
#include "runtime/Error.h"
#include "tests/support/ReadPng.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/DraggableBox.h"
#include "tests/support/Listener.h"
#include "tests/support/Process.h"
#include "tests/support/Raised.h"

using nme::Lib;
using nme::Sprite;
using rt::Value;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

using testsupport::raised;

using testsupport::listener;

// A red 20 x 20 square at (x, y) on the root clip that drags the way glyphs
// do: it starts on a press on itself and stops on any release on the stage.
Sprite* addDraggableSquare(double x, double y) { return testsupport::addDraggableBox(x, y, 20, 20, kRed); }

// Reads one pixel as 0xRRGGBB, dropping alpha, so it compares directly with kRed and kWhite. Rows
// are packed at width * 4 bytes: in a frame 200 wide, (11, 11) starts at byte (11 * 200 + 11) * 4
// = 8844. The caller must keep x and y inside the frame, as nothing here checks them.
uint32_t framePixel(const nme::Frame& f, int x, int y) {
    const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class LibRun : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        testsupport::setEnv("NME_OFFSCREEN", "1");
        testsupport::unsetEnv("NME_SCRIPT");
        testsupport::unsetEnv("NME_SNAPSHOT");
        testsupport::unsetEnv("NME_PIXEL_RATIO");
        dir = testsupport::ownTempPath("nme-lib-" +
                                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        Lib::reset();
        Lib::useModule(nullptr);
        testsupport::unsetEnv("NME_OFFSCREEN");
        testsupport::unsetEnv("NME_SCRIPT");
        testsupport::unsetEnv("NME_SNAPSHOT");
        testsupport::unsetEnv("NME_PIXEL_RATIO");
        std::filesystem::remove_all(dir);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The name is fixed, so a second call in one test overwrites the first script. The temporary
    // stream closes at the end of its statement, which puts the text on disk before the path is
    // returned and used.
    std::string writeScript(const std::string& text) const {
        std::ofstream(file("script.txt")) << text;
        return file("script.txt");
    }
    // Returns only when the run is over, or throws what the run raised. Size is the one thing
    // tests vary; the 30 is the frame rate behind the 33 ms waits in the window tests, and the two
    // flags together are the 12 checked there.
    static void run(const std::function<void()>& onLoaded, int w = 240, int h = 160) {
        Lib::create(onLoaded, w, h, 30, kWhite, Lib::kResizable | Lib::kHardware, Value(), Value());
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
    // The end of the run does not take the root clip away: the same clip is still current after
    // create returns, and only the reset below brings the error back.
    EXPECT_EQ(Lib::current(), seen);
    EXPECT_EQ(Lib::framesRendered(), 1);  // offscreen without a script: one frame
    Lib::reset();
    EXPECT_EQ(raised([] { Lib::current(); }), kNoStage);
}

TEST_F(LibRun, ErrorsFromTheCallbackOrAListenerLeaveCreate) {
    // Thrown before any step runs. The second run follows without a reset, so a failed create must
    // also leave Lib fit to be started again.
    EXPECT_EQ(raised([] { run([] { throw rt::Error("callback failed"); }); }), "callback failed");
    EXPECT_FALSE(Lib::isRunning());

    // The press at (10, 10) lands on the square covering 0 to 19 both ways, so its listener throws
    // during dispatch and the quit line is not reached.
    testsupport::setEnv("NME_SCRIPT", writeScript("down 10 10\nquit\n"));
    EXPECT_EQ(raised([] {
                  run([] {
                      Sprite* s = addDraggableSquare(0, 0);
                      s->addEventListener("mouseDown", listener([] { throw rt::Error("listener failed"); }));
                  });
              }),
              "listener failed");
    EXPECT_FALSE(Lib::isRunning());
}

TEST_F(LibRun, ScriptedDragShowsInItsSnapshots) {
    testsupport::setEnv("NME_SCRIPT", writeScript("# drag the square by (200, 100)\n"
                                                  "snapshot " +
                                                  file("before.png") +
                                                  "\n"
                                                  "down 15 15\n"
                                                  "frame 2\n"
                                                  "move 115 65\n"
                                                  "up 215 115\n"
                                                  "snapshot " +
                                                  file("after.png") +
                                                  "\n"
                                                  "frame 10\n"));
    Sprite* square = nullptr;
    run([&] { square = addDraggableSquare(5, 5); });
    EXPECT_EQ(square->x(), 205);
    EXPECT_EQ(square->y(), 105);
    EXPECT_FALSE(square->isDragged());
    EXPECT_EQ(Lib::framesRendered(), 2);  // frames without a change render nothing

    const testsupport::RgbImage before = testsupport::readPng(file("before.png")),
                                after = testsupport::readPng(file("after.png"));
    ASSERT_EQ(after.width, 240);
    ASSERT_EQ(after.height, 160);
    EXPECT_EQ(before.pixel(15, 15), kRed);
    EXPECT_EQ(before.pixel(215, 115), kWhite);
    EXPECT_EQ(after.pixel(15, 15), kWhite);
    EXPECT_EQ(after.pixel(215, 115), kRed);
    EXPECT_EQ(after.pixel(230, 115), kWhite);
}

// At ratio 2 the frame doubles, the stage and everything on it stay in stage
// units: its size, the script's positions, the drag.
TEST_F(LibRun, APixelRatioScalesTheFrameAndNothingElse) {
    testsupport::setEnv("NME_PIXEL_RATIO", "2");
    testsupport::setEnv("NME_SCRIPT",
                        writeScript("snapshot " + file("before.png") +
                                    "\ndown 15 15\nmove 115 65\nup 215 115\nsnapshot " + file("after.png") + "\n"));
    Sprite* square = nullptr;
    run([&] { square = addDraggableSquare(5, 5); });
    EXPECT_EQ(Lib::stage()->stageWidth(), 240);
    EXPECT_EQ(Lib::stage()->pixelRatio(), 2);
    EXPECT_EQ(square->x(), 205);
    EXPECT_EQ(square->y(), 105);

    const testsupport::RgbImage before = testsupport::readPng(file("before.png")),
                                after = testsupport::readPng(file("after.png"));
    ASSERT_EQ(before.width, 480);
    ASSERT_EQ(before.height, 320);
    // The square covers stage (5..25): frame pixels 10..49.
    EXPECT_EQ(before.pixel(10, 10), kRed);
    EXPECT_EQ(before.pixel(49, 49), kRed);
    EXPECT_EQ(before.pixel(9, 30), kWhite);
    EXPECT_EQ(before.pixel(50, 30), kWhite);
    EXPECT_EQ(after.pixel(30, 30), kWhite);
    EXPECT_EQ(after.pixel(410, 210), kRed);
    EXPECT_EQ(after.pixel(449, 249), kRed);
    EXPECT_EQ(after.pixel(450, 249), kWhite);

    // The partial frames of the run are the full render's bytes.
    nme::Frame full;
    nme::Rasterizer raster;
    Lib::stage()->render(raster, full);
    EXPECT_EQ(Lib::lastFrame().rgba, full.rgba);
}

// A 1-unit line stays at least one frame pixel wide below ratio 1, and is R
// pixels wide above it.
TEST_F(LibRun, HairlinesAreAtLeastOneFramePixelAtAnyRatio) {
    const struct {
        const char* ratio;
        std::vector<int> darkRows;  // the rows of frame pixels the line covers whole, at column 20
    } cases[] = {{"0.5", {5}}, {"1", {}}, {"2", {21, 22}}, {"3", {32, 33}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        testsupport::setEnv("NME_PIXEL_RATIO", c.ratio);
        run(
            [] {
                auto line = rt::makeRef<Sprite>();
                line->graphics().lineStyle(1, 0x000000);
                line->graphics().moveTo(0, 11);
                line->graphics().lineTo(60, 11);  // centred on y 11: half of each of rows 10 and 11 at ratio 1
                Lib::current()->addChild(line);
            },
            64, 24);
        const nme::Frame& f = Lib::lastFrame();
        std::vector<int> dark;
        for (int y = 0; y < f.height; ++y)
            if (framePixel(f, 20, y) == 0x000000) dark.push_back(y);
        EXPECT_EQ(dark, c.darkRows);
    }
}

TEST_F(LibRun, APixelRatioMustBeAPositiveNumberGivingAFrameAWindowCouldShow) {
    const struct {
        const char* text;
        int stageWidth, width, height;  // the stage's width (its height is 2), the frame's size when it runs
        const char* error;
    } cases[] = {
        {"1", 240, 240, 2, nullptr},
        {"0.5", 240, 120, 1, nullptr},
        {"1.25", 240, 300, 3, nullptr},  // 2.5 rounds up
        {"0.001", 240, 1, 1, nullptr},  // never less than a pixel
        {"256", 64, 16384, 512, nullptr},
        {"256.01", 64, 0, 0, "NME_PIXEL_RATIO 256.01: a frame of 16385 x 512 pixels, more than 16384 on a side"},
        {"0", 240, 0, 0, "NME_PIXEL_RATIO \"0\": not a positive number"},
        {"-1", 240, 0, 0, "NME_PIXEL_RATIO \"-1\": not a positive number"},
        {"2x", 240, 0, 0, "NME_PIXEL_RATIO \"2x\": not a positive number"},
        {"inf", 240, 0, 0, "NME_PIXEL_RATIO \"inf\": not a positive number"},
        {"nan", 240, 0, 0, "NME_PIXEL_RATIO \"nan\": not a positive number"},
        {" 2", 240, 0, 0, "NME_PIXEL_RATIO \" 2\": not a positive number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::setEnv("NME_PIXEL_RATIO", c.text);
        bool called = false;
        const std::string error = raised([&] { run([&] { called = true; }, c.stageWidth, 2); });
        EXPECT_EQ(called, !c.error);  // a bad setting runs nothing
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(Lib::lastFrame().width, c.width);
            EXPECT_EQ(Lib::lastFrame().height, c.height);
        }
    }
}

TEST_F(LibRun, SnapshotIsTakenAfterTheFirstFrame) {
    testsupport::setEnv("NME_SNAPSHOT", file("shot.png"));
    run([] { addDraggableSquare(10, 10); }, 64, 48);
    const testsupport::RgbImage shot = testsupport::readPng(file("shot.png"));
    ASSERT_EQ(shot.width, 64);
    ASSERT_EQ(shot.height, 48);
    EXPECT_EQ(shot.pixel(20, 20), kRed);
    EXPECT_EQ(shot.pixel(5, 5), kWhite);
    EXPECT_EQ(Lib::framesRendered(), 1);
}

// The compressor's cases: tiny frames (no 3-byte match fits), noise (all
// literals), flat paper (runs up to the longest match), and rows that repeat
// beyond the 32 KiB window (a match must not reach back further).
TEST_F(LibRun, SnapshotsReadBackPixelForPixel) {
    struct Case {
        const char* name;
        int width, height;
        uint32_t (*pixel)(int x, int y);
    };
    const Case cases[] = {
        {"one pixel", 1, 1, [](int, int) { return 0x123456u; }},
        {"two pixels", 2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; }},
        {"noise", 97, 61, [](int x, int y) { return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) & 0xFFFFFFu; }},
        {"paper", 1024, 768, [](int, int) { return kWhite; }},
        {"far repeats", 12000, 9,
         [](int x, int) { return uint32_t(x % 251) << 16 | uint32_t((x * 7) % 253) << 8 | uint32_t(x % 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nme::Frame frame(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t* p = &frame.rgba[(size_t(y) * size_t(c.width) + size_t(x)) * 4];
                const uint32_t rgb = c.pixel(x, y);
                p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
            }
        nme::writePng(frame, file("case.png"));
        const testsupport::RgbImage back = testsupport::readPng(file("case.png"));
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) differing += back.pixel(x, y) != c.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// The names in a folder, as UTF-8, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(testsupport::utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// A snapshot replaces the file at its path in one step (on Windows a plain
// rename refuses an existing target), and one that fails keeps what was
// there and leaves nothing else behind.
TEST_F(LibRun, SnapshotsReplaceAFileWholeOrNotAtAll) {
    nme::Frame frame(8, 6);
    std::ofstream(dir / "shot.png", std::ios::binary) << "an older file";
    nme::writePng(frame, file("shot.png"));
    EXPECT_EQ(testsupport::readPng(file("shot.png")).width, 8);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"shot.png"}));

    // A folder in the way: all is written, then the rename fails.
    std::filesystem::create_directories(dir / "taken.png" / "inside");
    const std::string taken = raised([&] { nme::writePng(frame, file("taken.png")); });
    EXPECT_EQ(taken.rfind("Cannot write PNG " + file("taken.png") + ": ", 0), 0u) << taken;
    EXPECT_GT(taken.size(), ("Cannot write PNG " + file("taken.png") + ": ").size()) << taken;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png" / "inside"));

    struct Row {
        std::string path, reason;
    };
    for (const Row& r : std::vector<Row>{{file("missing/x.png"), "No such file or directory"},
                                         {file("shot.png") + std::string(1, '\0') + "x", "Invalid argument"}})
        EXPECT_EQ(raised([&] { nme::writePng(frame, r.path); }), "Cannot write PNG " + r.path + ": " + r.reason);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"shot.png", "taken.png"}));
    EXPECT_EQ(testsupport::readPng(file("shot.png")).width, 8);
}

// A snapshot through a symbolic link replaces the file the link names, in
// its folder, and the links stay links; a dangling link gets the file it
// names.
TEST_F(LibRun, SnapshotsThroughALinkReplaceTheFileItNames) {
    std::filesystem::create_directories(dir / "real");
    std::ofstream(dir / "real" / "shot.png", std::ios::binary) << "an older file";
    try {
        std::filesystem::create_symlink("real/shot.png", dir / "link.png");
        std::filesystem::create_symlink("link.png", dir / "chain.png");
    } catch (const std::filesystem::filesystem_error& e) {
        GTEST_SKIP() << "no symbolic links here: " << e.what();
    }
    const nme::Frame frame(8, 6);
    nme::writePng(frame, file("chain.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(testsupport::readPng(file("real/shot.png")).width, 8);
    // Windows opens no dangling link, so it replaces the link itself there;
    // node's files, under the web build, give a dangling link no kind of its own.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    std::filesystem::create_symlink("real/new.png", dir / "dangling.png");
    nme::writePng(frame, file("dangling.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.png"));
    EXPECT_EQ(testsupport::readPng(file("real/new.png")).width, 8);
    EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"new.png", "shot.png"}));
#endif
}

// What is neither a regular file nor a new name takes the PNG as a stream
// and stays what it is: a FIFO, a device.
#ifdef _WIN32
TEST_F(LibRun, SnapshotsStreamIntoTheNulDevice) {
    for (const std::string& nul : {std::string("NUL"), file("NUL")}) {
        ASSERT_FALSE(nme::os::writeTarget(nul).replaceable) << nul;  // asked first: nothing else is touched
        nme::writePng(nme::Frame(8, 6), nul);
    }
    EXPECT_TRUE(namesIn(dir).empty());
}
#elif !defined(__EMSCRIPTEN__)
TEST_F(LibRun, SnapshotsStreamIntoFifosAndDevices) {
    const nme::Frame frame(8, 6);
    nme::writePng(frame, file("plain.png"));
    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Its reading end open first, so that the write does not wait for one
    // (the PNG fits in the pipe's buffer).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    nme::writePng(frame, fifo);
    std::string received(4096, '\0');
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(size_t(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(received, testsupport::fileBytes(dir / "plain.png"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));

    // Asked first, so that a fault here cannot replace the system's /dev/null.
    ASSERT_FALSE(nme::os::writeTarget("/dev/null").replaceable);
    nme::writePng(frame, "/dev/null");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"fifo", "plain.png"}));
}
#endif

// Paths outside Windows' ANSI code page, in every setting and in a script's
// lines: UTF-8 here, UTF-16 to the system.
TEST_F(LibRun, PathsAreUtf8WhereverTheyAreNamed) {
    const std::string folder = testsupport::utf8(dir / testsupport::pathFromUtf8("\u00e9\u2603"));
    std::filesystem::create_directories(testsupport::pathFromUtf8(folder));
    const std::string script = folder + "/script\u2603.txt";
    std::ofstream(testsupport::pathFromUtf8(script), std::ios::binary)
        << "snapshot " << folder << "/caf\u00e9.png\nsnapshot " << folder << "/\u2603.png\n";
    testsupport::setEnv("NME_SCRIPT", script);
    run([] { addDraggableSquare(10, 10); });
    EXPECT_EQ(testsupport::readPng(folder + "/\u2603.png").pixel(15, 15), kRed);

    testsupport::unsetEnv("NME_SCRIPT");
    testsupport::setEnv("NME_SNAPSHOT", folder + "/env\u2603.png");
    run([] {});
    EXPECT_EQ(namesIn(testsupport::pathFromUtf8(folder)),
              (std::vector<std::string>{"caf\u00e9.png", "env\u2603.png", "script\u2603.txt", "\u2603.png"}));

    const std::string png = folder + "/missing\u2603/env\u2603.png", none = folder + "/none\u2603.txt";
    testsupport::setEnv("NME_SNAPSHOT", png);
    EXPECT_EQ(raised([] { run([] {}); }), "Cannot write PNG " + png + ": No such file or directory");
    testsupport::setEnv("NME_SCRIPT", none);
    EXPECT_EQ(raised([] { run([] {}); }), "NME_SCRIPT " + none + ": No such file or directory");

    testsupport::ScopedEnv modules("NME_MODULE_PATH", folder);
    EXPECT_EQ(nme::nativeModuleDirectory(), folder);
}

// A snapshot's path is the rest of its line, blanks inside it and all.
TEST_F(LibRun, ASnapshotPathMayHoldBlanks) {
    std::filesystem::create_directories(dir / "My Pictures");
    testsupport::setEnv("NME_SCRIPT", writeScript("snapshot " + file("My Pictures/a  b.png") + " \n"));
    run([] { addDraggableSquare(10, 10); });
    EXPECT_EQ(testsupport::readPng(file("My Pictures/a  b.png")).pixel(15, 15), kRed);
}

TEST_F(LibRun, ScriptsThatCannotBeReadRunNothing) {
    struct Row {
        std::string path, reason;
    };
#ifdef _WIN32
    const char* directoryReason = "Permission denied";  // what the C runtime says for a folder there
#else
    const char* directoryReason = "Is a directory";
#endif
    std::vector<Row> rows{{file("none.txt"), "No such file or directory"}, {dir.string(), directoryReason}};
    // Opens, but every read fails (or, for an ordinary user, it cannot be opened).
    if (std::filesystem::exists("/proc/self/clear_refs")) rows.push_back({"/proc/self/clear_refs", ""});
    for (const Row& r : rows) {
        bool called = false;
        testsupport::setEnv("NME_SCRIPT", r.path);
        const std::string text = raised([&] { run([&] { called = true; }); });
        EXPECT_EQ(text.rfind("NME_SCRIPT " + r.path + ": " + r.reason, 0), 0u) << text;
        EXPECT_GT(text.size(), ("NME_SCRIPT " + r.path + ": ").size()) << text;  // a reason follows
        // Some of these paths open and fail only when read. For the callback to stay uncalled, the
        // first read has to happen before onLoaded, not when the first step is wanted.
        EXPECT_FALSE(called) << r.path;
        EXPECT_FALSE(Lib::isRunning());
    }
}

TEST_F(LibRun, ABadLineStopsTheRunAfterTheStepsBeforeIt) {
    const std::string script = writeScript("down 15 15\nmove 115 65\nfly 3 4\nup 215 115\n");
    testsupport::setEnv("NME_SCRIPT", script);
    Sprite* square = nullptr;
    EXPECT_EQ(raised([&] { run([&] { square = addDraggableSquare(5, 5); }); }),
              "NME_SCRIPT " + script + ":3: cannot read \"fly 3 4\"");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->x(), 105);  // the first two lines ran, the fourth did not
    EXPECT_TRUE(square->isDragged());

    const std::string png = file("missing/dir/x.png");
    testsupport::setEnv("NME_SCRIPT", writeScript("snapshot " + png + "\n"));
    const std::string text = raised([] { run([] {}); });
    EXPECT_EQ(text.rfind("Cannot write PNG " + png + ": ", 0), 0u) << text;
}

// Every step of a script file, read through blocks and line ends of all kinds.
std::vector<nme::ScriptStep> readAll(const std::string& path) {
    nme::ScriptReader script(path);
    std::vector<nme::ScriptStep> steps;
    while (std::optional<nme::ScriptStep> step = script.next()) steps.push_back(std::move(*step));
    return steps;
}

class ScriptFile : public ::testing::Test {
protected:
    std::string path =
        testsupport::ownTempPath("nme-script-" +
                                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt")
            .string();
    void TearDown() override { std::remove(path.c_str()); }
    // Each call replaces the file's contents. Binary mode keeps "\r\n" and a missing final newline
    // exactly as the test wrote them on every platform.
    const std::string& write(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ScriptFile, ReadsEveryStep) {
    // Covers extra spaces, a CR LF ending, a blank line, a note and a last line without a newline.
    // The blank line and the note yield no step, leaving move, down, up, frame, snapshot and quit
    // at indices 0 to 5.
    const auto steps = readAll(write("  move  1.5 -2 \r\n\n# note\ndown 3 4\nup 5 6\nframe 0\nsnapshot a.png\nquit"));
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, nme::ScriptStep::Move);
    EXPECT_EQ(steps[0].x, 1.5);
    EXPECT_EQ(steps[0].y, -2);
    EXPECT_EQ(steps[2].kind, nme::ScriptStep::Up);
    EXPECT_EQ(steps[4].path, "a.png");
    EXPECT_EQ(steps[5].kind, nme::ScriptStep::Quit);

    EXPECT_TRUE(readAll(write("")).empty());
    EXPECT_TRUE(readAll(write("\n\n# only notes\n")).empty());

    // Far more than one block of the reader, so lines straddle its blocks.
    std::string many;
    // The lines add up to 248890 bytes and vary in length as i gains digits, so block edges fall
    // at different places within them. A byte lost or doubled at an edge would change a number or
    // the count.
    for (int i = 0; i < 20000; ++i) many += "move " + std::to_string(i) + " 7\n";
    const auto moves = readAll(write(many));
    ASSERT_EQ(moves.size(), 20000u);
    for (size_t i = 0; i < moves.size(); ++i) ASSERT_EQ(moves[i].x, double(i)) << i;
}

TEST_F(ScriptFile, StopsAtABadLineWithItsNumber) {
    const size_t longest = nme::ScriptReader::kMaxLineBytes;
    // Exactly kMaxLineBytes long, and still a plain quit because trailing spaces are ignored. The
    // third line has one space more and is refused for its length alone.
    const std::string padded = "quit" + std::string(longest - 4, ' ');
    nme::ScriptReader script(write("move 1 2\n" + padded + "\n" + padded + " \nmove 3 4\n"));
    EXPECT_EQ(script.next()->kind, nme::ScriptStep::Move);
    EXPECT_EQ(script.next()->kind, nme::ScriptStep::Quit);  // exactly the longest line
    // The quote stops after 80 bytes, here "quit" and 76 spaces, and the dots after the closing
    // quote mark that the line went on.
    EXPECT_EQ(raised([&] { script.next(); }),
              "NME_SCRIPT " + path + ":3: cannot read \"quit" + std::string(76, ' ') + "\"...");

    // A line of a hundred megabytes would be quoted by its start alone.
    nme::ScriptReader huge(write("frame 1\n" + std::string(1 << 20, 'x')));
    EXPECT_EQ(huge.next()->frames, 1);
    EXPECT_EQ(raised([&] { huge.next(); }),
              "NME_SCRIPT " + path + ":2: cannot read \"" + std::string(80, 'x') + "\"...");
}

TEST(ScriptLine, RejectsAnythingButAStepAndQuotesItSafely) {
    for (const char* bad : {"move 1", "move 1 x", "move nan 1", "down 1 2 3", "frame -1", "frame 1000001", "frame 1.5",
                            "quit now", "snapshot", "Move 1 2"})
        EXPECT_EQ(raised([&] { nme::parseScriptLine(bad, "s", 2); }),
                  std::string("NME_SCRIPT s:2: cannot read \"") + bad + "\"");

    struct Path {
        std::string line, path;
    };
    for (const Path& r : std::vector<Path>{{"snapshot My Pictures/a.png", "My Pictures/a.png"},
                                           {"  snapshot  two  blanks .png \t", "two  blanks .png"},
                                           {"snapshot\ta\tb.png\r", "a\tb.png"}})
        EXPECT_EQ(nme::parseScriptLine(r.line, "s", 1)->path, r.path) << r.line;

    struct Row {
        std::string line, quoted;
    };
    for (const Row& r : std::vector<Row>{
             {"fly \"high\" \\o/", R"("fly \"high\" \\o/")"},
             {std::string("go\t\x01\x7f\xff\0!", 8), R"("go\x09\x01\x7f\xff\x00!")"},
             {"fly\r", R"("fly")"},  // the line end's CR is no part of the line
             {std::string(80, 'a'), "\"" + std::string(80, 'a') + "\""},
             {std::string(81, 'a'), "\"" + std::string(80, 'a') + "\"..."},
             {std::string(79, 'a') + "\xe9", "\"" + std::string(79, 'a') + "\\xe9\""},
         })
        EXPECT_EQ(raised([&] { nme::parseScriptLine(r.line, "s", 9); }), "NME_SCRIPT s:9: cannot read " + r.quoted)
            << r.line;
}

// The window loop against a stand-in module -----------------------------------

struct FakeWindow {
    static inline std::vector<NmeEvent> events;  // NME_EVENT_NONE: the wait times out
    static inline size_t next = 0;
    static inline std::vector<int32_t> timeouts;
    static inline uint64_t clock = 0;
    static inline int presents = 0;
    static inline std::vector<std::vector<NmeRect>> partialPresents;
    static inline nme::Frame shown;
    static inline std::string title, openError;
    static inline uint32_t flags = 0;
    static inline bool closed = false;
    // The window's pixel ratio; a PIXEL_RATIO event {type, 0, 0, N, D} makes it N / D.
    static inline double ratio = 1, wantedRatio = 0;
    static inline std::vector<int32_t> cursors;
    // With `drives`, the window drives the loop (driveLoop returns 1) and
    // the test calls its steps; NONE then means nothing more is queued.
    static inline bool drives = false;
    static inline int32_t (*driven)(void*) = nullptr;
    static inline void* drivenContext = nullptr;

    static void reset(std::vector<NmeEvent> e) {
        drives = false;
        driven = nullptr;
        ratio = 1;
        wantedRatio = 0;
        cursors.clear();
        events = std::move(e);
        next = 0;
        timeouts.clear();
        clock = 0;
        presents = 0;
        partialPresents.clear();
        shown = nme::Frame();
        title.clear();
        openError.clear();
        closed = false;
    }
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
        for (int y = 0; y < h; ++y) std::copy_n(rgba + y * stride, w * 4, &shown.rgba[size_t(y) * w * 4]);
    }
    // Keeps the rest of what was shown, as a window does.
    static void presentRects(const uint8_t* rgba, int32_t w, int32_t h, int32_t stride, const NmeRect* rects,
                             int32_t count) {
        ++presents;
        partialPresents.emplace_back(rects, rects + count);
        if (shown.width != w || shown.height != h) return;  // a window would show it whole: fails the test
        for (const NmeRect& r : std::span(rects, size_t(count)))
            for (int y = r.y; y < r.y + r.height; ++y)
                std::copy_n(rgba + y * stride + r.x * 4, r.width * 4, &shown.rgba[(size_t(y) * w + r.x) * 4]);
    }
    static int waitEvent(NmeEvent* e, int32_t timeout) {
        timeouts.push_back(timeout);
        if (next >= events.size() || timeouts.size() > 1000) {
            *e = NmeEvent{NME_EVENT_QUIT, 0, 0, 0, 0};
            return 1;
        }
        const NmeEvent ev = events[next++];
        if (ev.type == NME_EVENT_NONE) {
            clock += static_cast<uint64_t>(std::max(timeout, 0));
            return 0;
        }
        if (ev.type == NME_EVENT_PIXEL_RATIO) ratio = double(ev.width) / ev.height;
        *e = ev;
        return 1;
    }
    static uint64_t ticks() { return clock; }
    static void close() { closed = true; }
    static double pixelRatio(double wanted) {
        wantedRatio = wanted;
        return ratio;
    }
    static void setCursor(int32_t cursor) { cursors.push_back(cursor); }
    static int driveLoop(int32_t (*step)(void*), void* context, int32_t waitMs) {
        if (!drives) return 0;
        driven = step;
        drivenContext = context;
        timeouts.push_back(waitMs);
        return 1;
    }
    // One step, as the system's loop calls it; records the wait it returns.
    static int32_t step() {
        const int32_t wait = driven(drivenContext);
        timeouts.push_back(wait);
        return wait;
    }
    static constexpr NmeModuleApi api = {NME_MODULE_API_VERSION, open,       present,   waitEvent, ticks, close,
                                         presentRects,           pixelRatio, setCursor, driveLoop};
};

class WindowRun : public LibRun {
protected:
    // The base setup switches offscreen mode on, so it has to run before that is undone here. The
    // base teardown takes the fake module away again.
    void SetUp() override {
        LibRun::SetUp();
        testsupport::unsetEnv("NME_OFFSCREEN");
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
    // The first frame and the one at the new size are drawn. The expose shows the second one again
    // without drawing, which makes three presents for two frames.
    EXPECT_EQ(Lib::framesRendered(), 2);
    EXPECT_EQ(FakeWindow::presents, 3);
    // -1: asleep until the next event; 33: waiting for the next 30 fps tick.
    EXPECT_EQ(FakeWindow::timeouts, (std::vector<int32_t>{-1, 33, -1, 33, -1, -1}));

    const nme::Frame& shown = FakeWindow::shown;
    ASSERT_EQ(shown.width, 200);
    ASSERT_EQ(shown.height, 120);
    EXPECT_EQ(framePixel(shown, 11, 11), kRed);
    EXPECT_EQ(framePixel(shown, 29, 29), kRed);
    // The square ends at pixel 29. Scaled by 1.5 to fit the new height, it would cover 15 to 44
    // and turn this pixel red.
    EXPECT_EQ(framePixel(shown, 31, 31), kWhite);  // not scaled up
    EXPECT_EQ(framePixel(shown, 150, 100), kWhite);
}

TEST_F(WindowRun, ADragPresentsOnlyTheChangedRectanglesAndTheWindowShowsTheFullFrame) {
    FakeWindow::reset({
        {NME_EVENT_MOUSE_DOWN, 15, 15, 0, 0},
        {NME_EVENT_MOUSE_MOVE, 145, 85, 0, 0},
        {NME_EVENT_NONE, 0, 0, 0, 0},  // the tick: draw the move
        {NME_EVENT_MOUSE_UP, 145, 85, 0, 0},
        {NME_EVENT_MOUSE_MOVE, 10, 10, 0, 0},  // changes nothing
        {NME_EVENT_NONE, 0, 0, 0, 0},
    });
    run([] { addDraggableSquare(5, 5); });

    EXPECT_EQ(Lib::framesRendered(), 2);
    EXPECT_EQ(FakeWindow::presents, 2);  // the first frame whole, then the drag's rectangles
    ASSERT_EQ(FakeWindow::partialPresents.size(), 1u);
    const std::vector<NmeRect>& rects = FakeWindow::partialPresents[0];
    // The grab point is 10 pixels in, so the move to (145, 85) takes the square from (5, 5) to
    // (135, 75). One pixel added on each side gives corners (4, 4) and (134, 74) and a size of 20
    // + 2 = 22.
    ASSERT_EQ(rects.size(), 2u);  // where the square was, where it is: one pixel around each
    EXPECT_EQ((std::vector<int32_t>{rects[0].x, rects[0].y, rects[0].width, rects[0].height}),
              (std::vector<int32_t>{4, 4, 22, 22}));
    EXPECT_EQ((std::vector<int32_t>{rects[1].x, rects[1].y, rects[1].width, rects[1].height}),
              (std::vector<int32_t>{134, 74, 22, 22}));

    // Draws the final stage from scratch and compares every byte. A rectangle that was too small
    // or missing would leave part of the old square in the window or part of the new one out.
    nme::Frame full;
    nme::Rasterizer raster;
    Lib::stage()->render(raster, full);
    EXPECT_EQ(FakeWindow::shown.rgba, full.rgba);
    EXPECT_EQ(framePixel(FakeWindow::shown, 140, 80), kRed);
}

// The window's ratio: asked once it is open, again on its event; its events
// in frame pixels; a resize in frame pixels gives the stage its size in units.
TEST_F(WindowRun, TheWindowsPixelRatioScalesItsFramesAndItsEventsComeInFramePixels) {
    testsupport::setEnv("NME_PIXEL_RATIO", "3");
    FakeWindow::reset({
        {NME_EVENT_PIXEL_RATIO, 0, 0, 2, 1},  // now 2
        {NME_EVENT_NONE, 0, 0, 0, 0},
        {NME_EVENT_MOUSE_DOWN, 30, 30, 0, 0},  // stage (15, 15)
        {NME_EVENT_MOUSE_MOVE, 291, 171, 0, 0},  // stage (145.5, 85.5)
        {NME_EVENT_MOUSE_UP, 291, 171, 0, 0},
        {NME_EVENT_RESIZE, 0, 0, 401, 300},  // stage 201 x 150 (200.5 rounds up)
        {NME_EVENT_NONE, 0, 0, 0, 0},
    });
    Sprite* square = nullptr;
    run([&] { square = addDraggableSquare(5, 5); });
    EXPECT_EQ(FakeWindow::wantedRatio, 3);
    EXPECT_EQ(square->x(), 135.5);
    EXPECT_EQ(square->y(), 75.5);
    EXPECT_EQ(Lib::stage()->stageWidth(), 201);
    EXPECT_EQ(Lib::stage()->stageHeight(), 150);
    EXPECT_EQ(Lib::stage()->pixelRatio(), 2);

    const nme::Frame& shown = FakeWindow::shown;
    ASSERT_EQ(shown.width, 402);
    ASSERT_EQ(shown.height, 300);
    EXPECT_EQ(framePixel(shown, 272, 152), kRed);
    EXPECT_EQ(framePixel(shown, 310, 190), kRed);
    EXPECT_EQ(framePixel(shown, 270, 150), kWhite);
    EXPECT_EQ(framePixel(shown, 20, 20), kWhite);
    nme::Frame full;
    nme::Rasterizer raster;
    Lib::stage()->render(raster, full);
    EXPECT_EQ(shown.rgba, full.rgba);
}

// The pointer's shape: grab over what a press would drag, grabbing during
// the drag, the default elsewhere; the window hears only the changes.
TEST_F(WindowRun, ThePointersShapeSaysWhatAPressWouldDo) {
    FakeWindow::reset({
        {NME_EVENT_MOUSE_MOVE, 2, 2, 0, 0},  // nothing there: no change from the default
        {NME_EVENT_MOUSE_MOVE, 10, 10, 0, 0},  // over the square
        {NME_EVENT_MOUSE_MOVE, 12, 10, 0, 0},
        {NME_EVENT_MOUSE_DOWN, 12, 10, 0, 0},
        {NME_EVENT_MOUSE_MOVE, 100, 100, 0, 0},
        {NME_EVENT_MOUSE_UP, 100, 100, 0, 0},  // the square is under the pointer again
        {NME_EVENT_MOUSE_MOVE, 200, 150, 0, 0},
    });
    run([] { addDraggableSquare(5, 5); });
    EXPECT_EQ(FakeWindow::cursors,
              (std::vector<int32_t>{NME_CURSOR_GRAB, NME_CURSOR_GRABBING, NME_CURSOR_GRAB, NME_CURSOR_DEFAULT}));
}

TEST_F(LibRun, AMoveOrAWriteThatChangesNothingRendersNothing) {
    testsupport::setEnv("NME_SCRIPT",
                        writeScript("frame 1\nmove 200 100\nframe 3\ndown 200 100\nup 200 100\nframe 3\n"));
    run([] {
        Sprite* square = addDraggableSquare(10, 10);
        Lib::stage()->addEventListener("mouseMove", listener([square] {
                                           // Sets x to the value it already has, by field name,
                                           // and y through its setter, so both routes must notice
                                           // that nothing changed. The press and release hit empty
                                           // ground at (200, 100), away from the square at (10,
                                           // 10).
                                           rt::setField(Value(square), "x", Value(10.0));
                                           square->setY(square->y());
                                           square->graphics().lineStyle(4, 0);  // a style alone draws nothing yet
                                       }));
    });
    EXPECT_EQ(Lib::framesRendered(), 1);  // the first frame only
}

// A window that drives the loop (a page) gets it once the scene is built:
// create returns, and each step takes the events queued, renders what is due
// and says how long the window may wait; a quit ends the run, and an error
// in a step goes to the entry's catch-all, closing the window.
TEST_F(WindowRun, AWindowThatDrivesTheLoopRunsItInStepsAfterCreateReturned) {
    FakeWindow::reset({
        {NME_EVENT_MOUSE_DOWN, 15, 15, 0, 0},
        {NME_EVENT_MOUSE_MOVE, 145, 85, 0, 0},
        {NME_EVENT_NONE, 0, 0, 0, 0},  // nothing more queued: wait for the tick
        {NME_EVENT_NONE, 0, 0, 0, 0},  // the tick: the move drawn, then nothing to do
        {NME_EVENT_MOUSE_UP, 145, 85, 0, 0},
        {NME_EVENT_MOUSE_DOWN, 145, 85, 0, 0},  // the listener fails
    });
    FakeWindow::drives = true;
    bool failing = false;
    run([&] {
        Sprite* s = addDraggableSquare(5, 5);
        s->addEventListener("mouseDown", listener([&] {
                                if (failing) throw rt::Error("listener failed");
                            }));
    });
    EXPECT_TRUE(Lib::isRunning());
    EXPECT_FALSE(FakeWindow::closed);
    EXPECT_EQ(Lib::framesRendered(), 0);  // the first frame is the first step's

    EXPECT_EQ(FakeWindow::step(), 33);  // the first frame; the drag is drawn at the next tick
    EXPECT_EQ(Lib::framesRendered(), 1);
    FakeWindow::clock += 33;
    EXPECT_EQ(FakeWindow::step(), -1);  // drawn; asleep until an event
    EXPECT_EQ(Lib::framesRendered(), 2);
    EXPECT_EQ(framePixel(FakeWindow::shown, 140, 80), kRed);

    failing = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(FakeWindow::step(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : listener failed\n");
    EXPECT_TRUE(FakeWindow::closed);
    EXPECT_FALSE(Lib::isRunning());
    EXPECT_EQ(FakeWindow::step(), -1);  // a late call finds no run
    // 0: the first step as soon as may be, then each step's wait.
    EXPECT_EQ(FakeWindow::timeouts, (std::vector<int32_t>{0, 0, 0, 0, 33, 0, -1, 0, 0, -1, -1}));

    FakeWindow::reset({{NME_EVENT_QUIT, 0, 0, 0, 0}});
    FakeWindow::drives = true;
    run([] {});
    EXPECT_EQ(FakeWindow::step(), -1);
    EXPECT_TRUE(FakeWindow::closed);
    EXPECT_FALSE(Lib::isRunning());
    EXPECT_EQ(Lib::framesRendered(), 1);
}

TEST_F(WindowRun, FailuresCloseTheWindowAndLeaveCreate) {
    FakeWindow::reset({});
    FakeWindow::openError = "No display here";
    bool called = false;
    EXPECT_EQ(raised([&] { run([&] { called = true; }); }), "No display here");
    // The window is opened before onLoaded runs, so a failed open leaves the callback uncalled.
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

    // Losing the window is an error, not a quit: create must throw, and still call the module's
    // close on the way out.
    FakeWindow::reset({{NME_EVENT_MOUSE_MOVE, 5, 5, 0, 0}, {NME_EVENT_WINDOW_LOST, 0, 0, 0, 0}});
    EXPECT_EQ(raised([] { run([] {}); }), "Lost the display: the window was destroyed");
    EXPECT_TRUE(FakeWindow::closed);
    EXPECT_FALSE(Lib::isRunning());
}

}  // namespace
