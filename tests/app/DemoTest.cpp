// The demo program as a user runs it: its log line, its picture, scripted
// drags, and its start-up failures.
#include "platform/Snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// A path in a folder of this process's own, removed when the process ends:
// the cases run as parallel processes, and the temporary folder is shared
// with every other build on the machine.
fs::path temp(const std::string& name) {
    static const struct OwnFolder {
        fs::path path = fs::path(testing::TempDir()) / ("demo-test-" + std::to_string(getpid()));
        OwnFolder() { fs::create_directories(path); }
        ~OwnFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path / name;
}

// Runs `command` through the shell with stdout captured.
Outcome run(const std::string& command) {
    const fs::path out = temp("stdout.txt");
    Outcome r;
    const int raw = std::system((command + " > " + out.string()).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

std::string demo(const std::string& env, const char* program = DEMO_PATH) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY NME_MODULE_PATH=" MODULE_DIR " " + env + " " + program;
}


const std::string kLogLine = "Test.cpp:26: [width:, 464, height:, 116]\n";

bool dark(const nme::RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

int darkPixels(const nme::RgbImage& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += dark(img, x, y);
    return n;
}

// A pixel of solid ink of the glyph whose box is given, far from its edges.
bool findInk(const nme::RgbImage& img, int x0, int y0, int x1, int y1, int& gx, int& gy) {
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
    Outcome r = run(demo("NME_OFFSCREEN=1 NME_SNAPSHOT=" + png.string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);

    nme::RgbImage img = nme::readPng(png.string());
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
    EXPECT_EQ(img.rgb[0], 255);       // white background
}

TEST(Demo, ScriptedDragsMoveSingleGlyphs) {
    const fs::path before = temp("before.png"), after = temp("after.png"), script = temp("drag.txt");
    Outcome first = run(demo("NME_OFFSCREEN=1 NME_SNAPSHOT=" + before.string()));
    ASSERT_EQ(first.status, 0);
    nme::RgbImage img = nme::readPng(before.string());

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
    Outcome r = run(demo("NME_OFFSCREEN=1 NME_SCRIPT=" + script.string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);  // dragging writes no further line
    nme::RgbImage moved = nme::readPng(after.string());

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
    Outcome r = run("NME_MODULE_PATH=" + empty.string() + " " DEMO_PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Error : Could not load native module nme (", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line, no log line
}

TEST(Demo, FontThatFailsToDecodeReportsTheDecoderMessage) {
    Outcome r = run(demo("NME_OFFSCREEN=1", BAD_FONT_DEMO_PATH));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error : Invalid object\n");
}

TEST(Demo, NoDisplayFailsWithTheModulesMessage) {
    Outcome r = run(demo(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Error : ", 0), 0u) << r.out;
}

TEST(Demo, RealWindowUnderXvfb) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path png = temp("window.png"), script = temp("window.txt");
    {
        std::ofstream s(script);
        s << "frame 2\ndown 230 280\nmove 530 80\nup 530 80\nframe 2\nsnapshot " << png.string() << "\n";
    }
    fs::remove(png);
    Outcome r = run("xvfb-run -a -s '-screen 0 1280x1024x24' env NME_MODULE_PATH=" MODULE_DIR " NME_SCRIPT=" +
                script.string() + " " DEMO_PATH);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLogLine);
    nme::RgbImage img = nme::readPng(png.string());
    EXPECT_GT(darkPixels(img, 500, 0, 1024, 200), 2000);  // the H went to the top right
}

}  // namespace
