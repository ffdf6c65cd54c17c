// The demo program as a user runs it: its log line, its picture, scripted
// drags, and its start-up failures. The same tests run on Windows (under
// Wine), where LINUX_SNAPSHOT also names the Linux build's first frame, which
// the Windows one must match pixel for pixel.
#include "platform/host/Snapshot.h"
#include "tests/support/ReadPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/Process.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;  // as written, line ends included
};

fs::path temp(const std::string& name) { return testsupport::ownTempPath(name); }

// Runs `command` through the shell with stdout captured.
Outcome runCommand(const std::string& command) {
    const testsupport::Captured c = testsupport::runCaptured(command);
    return {c.status, c.out};
}

// Variables to set (or, with nullopt, remove) for one run.
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Runs `program` with `env` applied to the test's environment for the run.
Outcome run(const std::string& program, const Env& env) {
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> scoped;
    for (const auto& [name, value] : env) scoped.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    return runCommand(testsupport::quoted(program));
}

// The demo without a display, its module from the build, and `env`.
Outcome runDemo(Env env, const char* program = DEMO_PATH) {
    env.insert(env.begin(),
               {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"NME_MODULE_PATH", MODULE_DIR}});
    return run(program, env);
}

constexpr const char* kModuleFile =
#ifdef _WIN32
    "nme.dll";
#else
    "libnme.so";
#endif

const std::string kLogLine = std::string("Test.cpp:26: [width:, 464, height:, 116]") + testsupport::kLineEnd;

bool dark(const testsupport::RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

int darkPixels(const testsupport::RgbImage& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += dark(img, x, y);
    return n;
}

// A pixel of solid ink of the glyph whose box is given, far from its edges.
bool findInk(const testsupport::RgbImage& img, int x0, int y0, int x1, int y1, int& gx, int& gy) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (darkPixels(img, x - 1, y - 1, x + 2, y + 2) == 9) {
                gx = x, gy = y;
                return true;
            }
    return false;
}

TEST(Demo, ShowsBothLinesAndLogsTheFirstLinesSize) {
    const fs::path png = temp("hello.png");
    fs::remove(png);
    Outcome r = runDemo({{"NME_OFFSCREEN", "1"}, {"NME_SNAPSHOT", png.string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);

    testsupport::RgbImage img = testsupport::readPng(png.string());
    ASSERT_EQ(img.width, 1024);
    ASSERT_EQ(img.height, 768);
    // The first line's drawn extent: x 200.2 to 664.7, y 227 to 342.6.
    EXPECT_EQ(darkPixels(img, 0, 0, 1024, 226), 0);
    EXPECT_EQ(darkPixels(img, 0, 344, 1024, 426), 0);
    EXPECT_EQ(darkPixels(img, 666, 0, 1024, 768), 0);
    EXPECT_EQ(darkPixels(img, 0, 0, 199, 768), 0);
    const int filled = darkPixels(img, 200, 226, 666, 344);
    const int outlined = darkPixels(img, 200, 426, 666, 544);
    EXPECT_GT(filled, 4000);
    EXPECT_GT(outlined, 1000);
    EXPECT_LT(outlined, filled / 2);  // hairlines, not fills
    EXPECT_EQ(img.rgb[0], 255);  // white background
}

// Ratio 2: the same log line (stage units), a frame of twice the size with
// the text where it was, twice as far from the edges.
TEST(Demo, APixelRatioOfTwoDoublesTheFrameAndNotTheStage) {
    const fs::path png = temp("hello-2.png");
    fs::remove(png);
    Outcome r = runDemo({{"NME_OFFSCREEN", "1"}, {"NME_PIXEL_RATIO", "2"}, {"NME_SNAPSHOT", png.string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);
    testsupport::RgbImage img = testsupport::readPng(png.string());
    ASSERT_EQ(img.width, 2048);
    ASSERT_EQ(img.height, 1536);
    EXPECT_EQ(darkPixels(img, 0, 0, 2048, 452), 0);
    EXPECT_EQ(darkPixels(img, 1332, 0, 2048, 1536), 0);
    EXPECT_EQ(darkPixels(img, 0, 0, 398, 1536), 0);
    EXPECT_GT(darkPixels(img, 400, 452, 1332, 688), 4 * 4000);
}

TEST(Demo, ScriptedDragsMoveSingleGlyphs) {
    const fs::path before = temp("before.png"), after = temp("after.png"), script = temp("drag.txt");
    Outcome first = runDemo({{"NME_OFFSCREEN", "1"}, {"NME_SNAPSHOT", before.string()}});
    ASSERT_EQ(first.status, 0);
    testsupport::RgbImage img = testsupport::readPng(before.string());

    // Solid ink of the filled H (its left part, where no other glyph lies),
    // and the same place on the outlined H, 200 pixels lower: inside its outline.
    int hx = 0, hy = 0;
    ASSERT_TRUE(findInk(img, 205, 250, 240, 330, hx, hy));
    const int ox = hx, oy = hy + 200;
    ASSERT_FALSE(dark(img, ox, oy)) << "an outlined glyph is hollow";

    {
        std::ofstream s(script);
        s << "down " << hx << " " << hy << "\nmove " << hx + 550 << " " << hy - 200 << "\nup " << hx + 550 << " "
          << hy - 200 << "\n";
        s << "frame 2\ndown " << ox << " " << oy << "\nmove " << ox + 600 << " " << oy + 150 << "\nup " << ox + 600
          << " " << oy + 150 << "\n";
        s << "move 0 0\nsnapshot " << after.string() << "\n";
    }
    Outcome r = runDemo({{"NME_OFFSCREEN", "1"}, {"NME_SCRIPT", script.string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);  // dragging writes no further line
    testsupport::RgbImage moved = testsupport::readPng(after.string());

    // The filled H now stands in the empty top right, the outlined one in the
    // empty bottom right; everything else stayed.
    EXPECT_EQ(darkPixels(img, 740, 0, 1024, 200), 0);
    EXPECT_GT(darkPixels(moved, 740, 0, 1024, 200), 2000);
    EXPECT_TRUE(dark(moved, hx + 550, hy - 200));
    EXPECT_EQ(darkPixels(img, 780, 560, 1024, 768), 0);
    EXPECT_GT(darkPixels(moved, 780, 560, 1024, 768), 300);
    EXPECT_FALSE(dark(moved, hx, hy));
    EXPECT_EQ(darkPixels(moved, 400, 226, 666, 344), darkPixels(img, 400, 226, 666, 344));
}

TEST(Demo, MissingModuleFailsBeforeAnyWindow) {
    const fs::path empty = temp("no-module");
    fs::create_directories(empty);
    Outcome r = run(DEMO_PATH, {{"NME_MODULE_PATH", empty.string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(std::string("Error : Could not load native module nme (") + kModuleFile + "): ", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line, no log line
}

#ifndef _WIN32  // no /dev/full there, and Wine's console always takes the line
// A log line that cannot be written is no success: said on standard error,
// status 1, whether the device refuses it or standard output is closed.
TEST(Demo, SaysSoWhenItsOutputIsLost) {
    testsupport::ScopedEnv offscreen("NME_OFFSCREEN", "1");
    testsupport::ScopedEnv module("NME_MODULE_PATH", MODULE_DIR);
    const fs::path err = temp("stderr.txt");
    for (const char* to : {" > /dev/full", " >&-"}) {
        const int rc =
            testsupport::runShell(testsupport::quoted(DEMO_PATH) + to + " 2> " + testsupport::quoted(err.string()));
        EXPECT_EQ(rc, 1) << to;
        EXPECT_EQ(testsupport::fileBytes(err), "Error : cannot write standard output\n") << to;
    }
}
#endif

TEST(Demo, FontThatFailsToDecodeReportsTheDecoderMessage) {
    Outcome r = runDemo({{"NME_OFFSCREEN", "1"}}, BAD_FONT_DEMO_PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("Error : Invalid object") + testsupport::kLineEnd);
}

// Every path the demo takes outside Windows' ANSI code page: the module's
// folder, the script and the snapshot a script line names.
TEST(Demo, RunsWithUnicodeInEveryPath) {
    const fs::path folder = temp("unicode") / testsupport::pathFromUtf8("modul\u00e9\u2603");
    fs::create_directories(folder);
    fs::copy_file(fs::path(MODULE_DIR) / kModuleFile, folder / kModuleFile, fs::copy_options::overwrite_existing);
    const std::string script = testsupport::utf8(folder / testsupport::pathFromUtf8("script\u2603.txt"));
    const std::string png = testsupport::utf8(folder / testsupport::pathFromUtf8("caf\u00e9.png"));
    std::ofstream(testsupport::pathFromUtf8(script), std::ios::binary) << "snapshot " << png << "\n";

    Outcome r = run(DEMO_PATH, {{"DISPLAY", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"NME_MODULE_PATH", testsupport::utf8(folder)},
                                {"NME_OFFSCREEN", "1"},
                                {"NME_SCRIPT", script}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, kLogLine);
    EXPECT_EQ(testsupport::readPng(png).width, 1024);
}

#ifdef LINUX_SNAPSHOT
TEST(Demo, FirstFrameMatchesTheLinuxBuildPixelForPixel) {
    if (!fs::exists(LINUX_SNAPSHOT)) GTEST_SKIP() << "no Linux snapshot: build the default preset first";
    const std::string linuxOne = LINUX_SNAPSHOT;
    const std::string linuxTwo = linuxOne.substr(0, linuxOne.size() - 4) + "-2.png";
    for (const auto& [ratio, linuxPng] : {std::pair{"1", linuxOne}, std::pair{"2", linuxTwo}}) {
        SCOPED_TRACE(std::string("pixel ratio ") + ratio);
        const fs::path png = temp("windows-hello.png");
        fs::remove(png);
        Outcome r = runDemo({{"NME_OFFSCREEN", "1"}, {"NME_PIXEL_RATIO", ratio}, {"NME_SNAPSHOT", png.string()}});
        ASSERT_EQ(r.status, 0);
        const testsupport::RgbImage windows = testsupport::readPng(png.string()),
                                    linux = testsupport::readPng(linuxPng);
        ASSERT_EQ(windows.width, linux.width);
        ASSERT_EQ(windows.height, linux.height);
        size_t differing = 0;
        for (size_t i = 0; i < windows.rgb.size(); ++i) differing += windows.rgb[i] != linux.rgb[i];
        EXPECT_EQ(differing, 0u) << "bytes of RGB that differ";
    }
}
#endif

#ifndef _WIN32
// Windows always has a display; and there the real-window test drives the
// demo from outside (tests/app/drag_and_close.py).
TEST(Demo, NoDisplayFailsWithTheModulesMessage) {
    Outcome r = runDemo({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Error : ", 0), 0u) << r.out;
}

// A snapshot whose write fails late (past a file size limit, as on a full
// disk) leaves the file that was there untouched and no part of its own.
TEST(Demo, ASnapshotThatFailsKeepsTheFileThatWasThere) {
    const fs::path folder = temp("limited");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path png = folder / "a.png";
    nme::writePng(nme::Frame(4, 3), png.string());
    const std::string before = testsupport::fileBytes(png);

    // 40 blocks of the shell's ulimit (512 or 1024 bytes) are less than the
    // demo's frame takes; writes past them fail with EFBIG once SIGXFSZ is ignored.
    testsupport::ScopedEnv snapshot("NME_SNAPSHOT", png.string());
    Outcome r = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY NME_MODULE_PATH=" MODULE_DIR
                           " NME_OFFSCREEN=1 sh -c \"trap '' XFSZ; ulimit -f 40; exec " DEMO_PATH "\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kLogLine + "Error : Cannot write PNG " + png.string() + ": File too large\n");
    const std::string after = testsupport::fileBytes(png);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before) << "the old file changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(Demo, RealWindowUnderXvfb) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path png = temp("window.png"), script = temp("window.txt");
    {
        std::ofstream s(script);
        s << "frame 2\ndown 230 280\nmove 530 80\nup 530 80\nframe 2\nsnapshot " << png.string() << "\n";
    }
    fs::remove(png);
    Outcome r = runCommand("xvfb-run -a -s '-screen 0 1280x1024x24' env NME_MODULE_PATH=" MODULE_DIR " NME_SCRIPT=" +
                           script.string() + " " DEMO_PATH);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);
    testsupport::RgbImage img = testsupport::readPng(png.string());
    EXPECT_GT(darkPixels(img, 500, 0, 1024, 200), 2000);  // the H went to the top right
}
#endif

}  // namespace
