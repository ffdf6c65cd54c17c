// ModuleLoaderTest.cpp - finding and loading the native module (libnme.so,
// or nme.dll on Windows), its refusals, the executable's runtime export, and
// the module's window operations where they can run without a display.
//
// NME_TEST_BUILD_DIR (the build tree, holding the module) and
// NME_TEST_FAKE_MODULES (stand-in modules the loader must refuse) come from
// the build. The RealWindow tests run only where there is an X display; the
// build registers them again under xvfb-run, once as is and once without GL
// (on Windows, under Wine, only the first).
#include "platform/host/ModuleLoader.h"
#include "platform/os/SharedLibrary.h"
#include "runtime/Error.h"
#include "runtime/NativeExport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // GetProcAddress, for the executable's own export
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

// An empty directory, removed again at the end of the scope.
class EmptyDir {
public:
    EmptyDir() {
        static int counter = 0;
        const fs::path dir = testsupport::ownTempPath(
            "nme-module-test-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(counter++));
        std::error_code error;
        fs::remove_all(dir, error);
        if (fs::create_directories(dir, error)) path_ = dir.string();
    }
    ~EmptyDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string loadErrorFrom(const std::string& directory) {
    ScopedEnv env("NME_MODULE_PATH", directory);
    try {
        nme::loadNativeModule();
    } catch (const rt::Error& e) {
        return e.text();
    }
    return "(loaded)";
}

const NmeModuleApi* loadRealModule() {
    ScopedEnv env("NME_MODULE_PATH", std::string(NME_TEST_BUILD_DIR));
    nme::loadNativeModule();
    return nme::nativeModule();
}

TEST(NativeModuleLoader, LooksInTheExecutablesDirectoryUnlessToldOtherwise) {
    fs::path testBinaryDir = fs::path(NME_TEST_BUILD_DIR) / "tests";
    {
        ScopedEnv env("NME_MODULE_PATH", std::nullopt);
        EXPECT_TRUE(fs::equivalent(nme::nativeModuleDirectory(), testBinaryDir));
    }
    {
        ScopedEnv env("NME_MODULE_PATH", std::string());
        EXPECT_TRUE(fs::equivalent(nme::nativeModuleDirectory(), testBinaryDir));
    }
    {
        ScopedEnv env("NME_MODULE_PATH", std::string("some/where"));
        EXPECT_EQ(nme::nativeModuleDirectory(), "some/where");
    }
}

TEST(NativeModuleLoader, MissingModuleNamesTheFileAndTheReason) {
    EmptyDir empty;
    ASSERT_FALSE(empty.path().empty());
    std::string error = loadErrorFrom(empty.path());
    const std::string prefix = std::string("Could not load native module nme (") + nme::os::kModuleFileName + "): ";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_NE(error.find(nme::os::modulePath(empty.path())), std::string::npos) << error;
#ifdef _WIN32
    EXPECT_GT(error.size(), prefix.size() + nme::os::modulePath(empty.path()).size() + 2) << "the reason is missing";
#else
    EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
#endif
}

TEST(NativeModuleLoader, RefusesModulesWithoutTheInterface) {
    const std::string fakes = NME_TEST_FAKE_MODULES;
    struct Case {
        const char* folder;
        std::string error;
    };
    const Case cases[] = {
        {"no-entry", "Native module nme has no nme_module_api: " + nme::os::modulePath(fakes + "/no-entry")},
        {"no-version", "Native module nme does not support interface version 4"},
        {"old-version", "Native module nme does not support interface version 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(loadErrorFrom(fakes + "/" + c.folder), c.error);
    }
}

// A file of the module's name that is no library at all: the system's
// reason, with what it names filled in (Windows' text for it is "%1 is not
// a valid Win32 application.", Wine's "Bad EXE format for %1.").
TEST(NativeModuleLoader, AFileThatIsNoLibraryGetsTheSystemsReasonInFull) {
    EmptyDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = nme::os::modulePath(dir.path());
    std::ofstream(fs::path(reinterpret_cast<const char8_t*>(path.c_str())), std::ios::binary) << "not a library\n";
    const std::string error = loadErrorFrom(dir.path());
    const std::string prefix =
        std::string("Could not load native module nme (") + nme::os::kModuleFileName + "): " + path + ": ";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_GT(error.size(), prefix.size()) << "the reason is missing";
    EXPECT_EQ(error.find('%'), std::string::npos) << error;
}

TEST(NativeModuleLoader, FailedLoadKeepsTheModuleAlreadyLoaded) {
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    EmptyDir empty;
    EXPECT_NE(loadErrorFrom(empty.path()), "(loaded)");
    EXPECT_EQ(nme::nativeModule(), api);
}

TEST(NativeModuleLoader, LoadsTheRealModuleAtVersion4) {
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->version, 4u);
    EXPECT_TRUE(api->open && api->present && api->waitEvent && api->ticks && api->close && api->presentRects &&
                api->pixelRatio && api->setCursor && api->driveLoop);
    EXPECT_EQ(loadRealModule(), api);  // loading again gives the same table
}

TEST(NativeModule, ServesOnlyInterfaceVersion4) {
    std::string reason;
    void* handle = nme::os::openLibrary(nme::os::modulePath(NME_TEST_BUILD_DIR), reason);
    ASSERT_NE(handle, nullptr) << reason;
    auto entry = reinterpret_cast<NmeModuleApiFn>(nme::os::librarySymbol(handle, "nme_module_api"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(99), nullptr);
    EXPECT_EQ(entry(0), nullptr);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(entry(2), nullptr);
    EXPECT_EQ(entry(3), nullptr);
    ASSERT_NE(entry(4), nullptr);
    EXPECT_EQ(entry(4)->version, 4u);
    nme::os::closeLibrary(handle);
}

TEST(RuntimeExport, ModulesFindTheRuntimeInTheExecutable) {
    // Where the module looks for it.
#ifdef _WIN32
    auto fn = reinterpret_cast<NmeRuntimeApiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "nme_runtime_api")));
#else
    auto fn = reinterpret_cast<NmeRuntimeApiFn>(dlsym(RTLD_DEFAULT, "nme_runtime_api"));
#endif
    ASSERT_NE(fn, nullptr) << "the executable does not export nme_runtime_api";
    const NmeRuntimeApi* api = fn();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->version, 1u);
    ASSERT_NE(api->notice, nullptr);
    testing::internal::CaptureStderr();
    api->notice("nme: a notice");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nme: a notice\n");
}

TEST(NativeModule, OpenFailuresComeBackAsMessages) {
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
#ifndef _WIN32
    // A video driver SDL does not have fails SDL_Init the same way a machine
    // without any display does, wherever the test runs.
    ScopedEnv driver("SDL_VIDEODRIVER", std::string("no-such-driver"));
#endif
    struct Case {
        int32_t width, height;
        const char* expected;  // the whole message, or the prefix before SDL's reason
        bool exact;
    };
    const Case cases[] = {
#ifndef _WIN32
        {64, 48, "Could not open window: ", false},
#endif
        {0, 48, "Could not open window: invalid size 0 x 48", true},
        {64, -1, "Could not open window: invalid size 64 x -1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char error[256] = "untouched";
        EXPECT_NE(api->open("test", c.width, c.height, NME_WINDOW_HARDWARE, error, sizeof error), 0);
        std::string message = error;
        if (c.exact) {
            EXPECT_EQ(message, c.expected);
        } else {
            ASSERT_EQ(message.substr(0, std::strlen(c.expected)), c.expected);
            EXPECT_GT(message.size(), std::strlen(c.expected)) << "SDL's reason is missing";
        }
    }
    // A short buffer still gets a terminated message.
    char shortError[8];
    std::memset(shortError, 'x', sizeof shortError);
    EXPECT_NE(api->open("test", 0, 48, 0, shortError, sizeof shortError), 0);
    EXPECT_STREQ(shortError, "Could n");
}

#ifndef _WIN32
// SDL's reason, and the display it was pointed at: none, or an X display
// where no server listens.
TEST(NativeModule, WithoutADisplayOpenFailsWithSDLsReason) {
    if (fs::exists("/dev/dri")) GTEST_SKIP() << "a console display may be reachable here";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    const std::string nowhere = ":65069";  // far above the numbers X servers take
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
    struct Case {
        std::optional<std::string> display;
        std::string named;
    };
    for (const Case& c : {Case{std::nullopt, " (DISPLAY unset)"}, Case{nowhere, " (DISPLAY=" + nowhere + ")"}}) {
        SCOPED_TRACE(c.named);
        ScopedEnv display("DISPLAY", c.display);
        char error[256] = "";
        ASSERT_NE(api->open("test", 64, 48, NME_WINDOW_RESIZABLE | NME_WINDOW_HARDWARE, error, sizeof error), 0);
        const std::string message = error;
        EXPECT_EQ(message.rfind("Could not open window: ", 0), 0u) << message;
        EXPECT_NE(message.find("not available"), std::string::npos) << message;
        ASSERT_GE(message.size(), c.named.size());
        EXPECT_EQ(message.substr(message.size() - c.named.size()), c.named) << message;
    }
}
#endif

TEST(NativeModule, OperationsWithoutAWindowDoNothing) {
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    NmeEvent event{};
    EXPECT_EQ(api->waitEvent(&event, 0), 0);
    EXPECT_EQ(api->waitEvent(&event, 5), 0);
    uint8_t frame[4 * 4 * 4] = {};
    api->present(frame, 4, 4, 16);
    api->close();
    api->close();
    uint64_t before = api->ticks();
    EXPECT_GE(api->ticks(), before);
}

// Real window -----------------------------------------------------------------

// Needs a display (the build runs it under xvfb-run as well).

bool haveDisplay() {
    const char* display = getenv("DISPLAY");
    return display && *display;
}

// Set where the build has made GL unusable, so that HARDWARE cannot be met.
bool expectSoftwareFallback() {
    const char* expect = getenv("NME_TEST_EXPECT_SOFTWARE");
    return expect && *expect == '1';
}

#ifndef _WIN32
// Whether an OpenGL library or driver is mapped into this process.
bool openGlMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libGL") != std::string::npos || line.find("_dri.so") != std::string::npos) return true;
    return false;
}

// Xvfb offers no direct rendering: OpenGL there would draw on the CPU, so
// the window surface serves, and it must be chosen without making an OpenGL
// context first (that alone cost more than the rest of the first frame). Runs
// before any test here that asks for the texture path, whose OpenGL stays
// mapped.
TEST(RealWindow, OpensWithoutOpenGLWhereTheServerRendersInSoftware) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    if (openGlMapped()) GTEST_SKIP() << "OpenGL is already mapped into this process";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    ScopedEnv present("NME_PRESENT", std::nullopt);
    char error[256] = "";
    testing::internal::CaptureStderr();
    const int opened = api->open("no gl", 160, 120, NME_WINDOW_RESIZABLE | NME_WINDOW_HARDWARE, error, sizeof error);
    const std::string notices = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0) << error;
    std::vector<uint8_t> frame(160 * 120 * 4, 0xff);
    api->present(frame.data(), 160, 120, 160 * 4);
    EXPECT_FALSE(openGlMapped()) << "an OpenGL library was loaded";
    EXPECT_EQ(notices, "") << "no renderer was asked for, so none is missing";
    api->close();
}

// SDL_Init runs with Xlib's compose table left out (XCOMPOSEFILE naming
// /dev/null); the program's own value, or its absence, is back afterwards.
TEST(RealWindow, OpeningLeavesXComposeFileAsItWas) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("mine")}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ScopedEnv compose("XCOMPOSEFILE", value);
        char error[256] = "";
        ASSERT_EQ(api->open("compose", 160, 120, NME_WINDOW_RESIZABLE, error, sizeof error), 0) << error;
        const char* after = std::getenv("XCOMPOSEFILE");
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, value);
        api->close();
    }
}
#endif

TEST(RealWindow, OpensPresentsAndClosesTwice) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    // Without GL, HARDWARE falls back to SDL's software renderer and says so
    // wherever a renderer is made: on the texture path. (The surface path,
    // the machine's choice under Xvfb, makes none.)
    std::optional<ScopedEnv> texture;
    if (expectSoftwareFallback()) texture.emplace("NME_PRESENT", std::string("texture"));
    api->setCursor(NME_CURSOR_GRAB);  // no window: nothing to do
    for (uint32_t flags : {NME_WINDOW_RESIZABLE | NME_WINDOW_HARDWARE, NME_WINDOW_BORDERLESS | NME_WINDOW_VSYNC}) {
        SCOPED_TRACE(flags);
        char error[256] = "";
        testing::internal::CaptureStderr();
        const int opened = api->open(nullptr, 160, 120, flags, error, sizeof error);
        const std::string notices = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, 0) << error;
        if (expectSoftwareFallback() && (flags & NME_WINDOW_HARDWARE)) {
            EXPECT_NE(notices.find("nme: no accelerated renderer ("), std::string::npos) << notices;
        }
        // The test screens are not scaled; every shape of pointer, and values
        // that are none, go through.
        EXPECT_EQ(api->pixelRatio(0), 1);
        // The desktop's waitEvent blocks: the program runs its own loop.
        EXPECT_EQ(api->driveLoop([](void*) { return int32_t(-1); }, nullptr, 0), 0);
        for (int32_t cursor :
             {int32_t(NME_CURSOR_GRAB), int32_t(NME_CURSOR_GRABBING), int32_t(NME_CURSOR_DEFAULT), 7, -1})
            api->setCursor(cursor);
        char second[256] = "";
        EXPECT_NE(api->open("again", 160, 120, flags, second, sizeof second), 0);
        EXPECT_STREQ(second, "Could not open window: a window is already open");

        std::vector<uint8_t> frame(160 * 120 * 4, 0xff);
        api->present(frame.data(), 160, 120, 160 * 4);
        api->present(frame.data(), 80, 60, 160 * 4);  // a smaller frame, as between resizes
        NmeEvent event{};
        while (api->waitEvent(&event, 0)) {
            EXPECT_GE(event.type, NME_EVENT_QUIT);
            EXPECT_LE(event.type, NME_EVENT_EXPOSE);
        }
        api->close();
    }
}

TEST(RealWindow, PresentsChangedRectanglesOnEitherPath) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    // Rectangles inside, across the edges, outside, empty and negative in size.
    const NmeRect rects[] = {{10, 10, 20, 20}, {150, 110, 40, 40}, {-5, -5, 10, 10}, {500, 500, 5, 5},
                             {20, 20, 0, 8},   {30, 30, -4, 6},    {0, 0, 160, 120}};
    // The machine's own choice is one of these two (OpensPresentsAndClosesTwice uses it).
    for (const char* path : {"texture", "surface"}) {
        SCOPED_TRACE(path);
        ScopedEnv choice("NME_PRESENT", std::string(path));
        char error[256] = "";
        testing::internal::CaptureStderr();
        const int opened = api->open("rects", 160, 120, NME_WINDOW_HARDWARE, error, sizeof error);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, 0) << error;
        std::vector<uint8_t> frame(160 * 120 * 4, 0x80);
        api->presentRects(frame.data(), 160, 120, 160 * 4, rects, 2);  // before any whole frame
        api->present(frame.data(), 160, 120, 160 * 4);
        for (int32_t count = 0; count <= int32_t(std::size(rects)); ++count)
            api->presentRects(frame.data(), 160, 120, 160 * 4, rects, count);
        api->presentRects(frame.data(), 160, 120, 160 * 4, nullptr, 3);
        api->presentRects(frame.data(), 160, 120, 160 * 4, rects, -1);
        api->presentRects(frame.data(), 80, 60, 160 * 4, rects, 2);  // a smaller frame, as between resizes
        api->presentRects(nullptr, 160, 120, 160 * 4, rects, 2);
        NmeEvent event{};
        while (api->waitEvent(&event, 0)) {}
        api->close();
    }
}

// Events until one of `type` (a second at most): a size asked of the window
// system comes back through it.
std::optional<NmeEvent> awaitEvent(const NmeModuleApi* api, int32_t type) {
    for (int tries = 0; tries < 50; ++tries) {
        NmeEvent event{};
        while (api->waitEvent(&event, 20))
            if (event.type == type) return event;
    }
    return std::nullopt;
}

TEST(RealWindow, TakesTheRatioAskedForElseTheScreens) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    char error[256] = "";
    testing::internal::CaptureStderr();
    const int opened = api->open("ratio", 160, 120, NME_WINDOW_RESIZABLE, error, sizeof error);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0) << error;
    // The window takes the ratio's pixels for the stage's units, and says so
    // in frame pixels; back at the screen's own scale (1 on the test
    // displays) it is the stage's size again.
    for (const auto& [wanted, ratio] : {std::pair{2.0, 2.0}, std::pair{0.0, 1.0}, std::pair{1.5, 1.5}}) {
        SCOPED_TRACE(wanted);
        EXPECT_EQ(api->pixelRatio(wanted), ratio);
        const std::optional<NmeEvent> resized = awaitEvent(api, NME_EVENT_RESIZE);
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->width, int32_t(160 * ratio));
        EXPECT_EQ(resized->height, int32_t(120 * ratio));
    }
    api->close();
}

#ifdef _WIN32
// Moved to a monitor of another scale, Windows sends WM_DPICHANGED with the
// size it suggests there: the ratio changes first, then the size, in the new
// frame pixels. A ratio the user asked for holds everywhere.
TEST(RealWindow, FollowsAMoveToAMonitorOfAnotherScale) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    const NmeModuleApi* api = loadRealModule();
    ASSERT_NE(api, nullptr);
    char error[256] = "";
    ASSERT_EQ(api->open("dpi", 160, 120, NME_WINDOW_RESIZABLE, error, sizeof error), 0) << error;
    EXPECT_EQ(api->pixelRatio(0), 1);
    NmeEvent event{};
    while (api->waitEvent(&event, 50)) {}
    HWND hwnd = FindWindowW(L"NmeWindow", L"dpi");
    ASSERT_NE(hwnd, nullptr);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    RECT suggested{outer.left, outer.top, outer.left + 2 * (outer.right - outer.left),
                   outer.top + 2 * (outer.bottom - outer.top)};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_TRUE(api->waitEvent(&event, 1000));
    EXPECT_EQ(event.type, NME_EVENT_PIXEL_RATIO);
    const std::optional<NmeEvent> resized = awaitEvent(api, NME_EVENT_RESIZE);
    ASSERT_TRUE(resized);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(resized->width, client.right);
    EXPECT_EQ(resized->height, client.bottom);
    EXPECT_GT(client.right, 160);

    EXPECT_EQ(api->pixelRatio(1.5), 1.5);
    while (api->waitEvent(&event, 50)) {}
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&outer));
    bool ratioChanged = false;
    while (api->waitEvent(&event, 100)) ratioChanged = ratioChanged || event.type == NME_EVENT_PIXEL_RATIO;
    EXPECT_FALSE(ratioChanged);
    api->close();
}
#endif

}  // namespace
