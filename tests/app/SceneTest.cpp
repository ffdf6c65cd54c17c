// Test.main and the demo scene in-process, against a stand-in window module:
// what main asks of Lib.create, the one call of the on-loaded callback, the
// order of the stage's children, and the rounding of the log line's sizes.
#include "app/Scene.h"
#include "app/Test.h"
#include "font/Resource.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/module/NativeModule.h"
#include "runtime/Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

// A window that records how it was opened and the timeouts of its waits,
// sends a few events (none of which builds anything) and then closes.
struct RecordingWindow {
    static inline std::string title;
    static inline int32_t width = 0, height = 0;
    static inline uint32_t flags = 0;
    static inline std::vector<int32_t> timeouts;
    static inline std::vector<NmeEvent> events;
    static inline uint64_t clock = 0;

    static int open(const char* t, int32_t w, int32_t h, uint32_t f, char*, size_t) {
        title = t;
        width = w;
        height = h;
        flags = f;
        return 0;
    }
    static void present(const uint8_t*, int32_t, int32_t, int32_t) {}
    static void presentRects(const uint8_t*, int32_t, int32_t, int32_t, const NmeRect*, int32_t) {}
    static int waitEvent(NmeEvent* e, int32_t timeout) {
        timeouts.push_back(timeout);
        if (timeouts.size() > events.size()) {
            *e = NmeEvent{NME_EVENT_QUIT, 0, 0, 0, 0};
            return 1;
        }
        *e = events[timeouts.size() - 1];
        if (e->type != NME_EVENT_NONE) return 1;
        clock += static_cast<uint64_t>(std::max(timeout, 0));
        return 0;
    }
    static uint64_t ticks() { return clock; }
    static void close() {}
    static double pixelRatio(double) { return 1; }
    static void setCursor(int32_t) {}
    static int driveLoop(int32_t (*)(void*), void*, int32_t) { return 0; }
    static constexpr NmeModuleApi api = {NME_MODULE_API_VERSION, open,       present,   waitEvent, ticks, close,
                                         presentRects,           pixelRatio, setCursor, driveLoop};
};

class DemoMain : public ::testing::Test {
protected:
    std::vector<std::string> traces;

    void SetUp() override {
        morvel::font::registerResources(morvel::font::embeddedResources());
        for (const char* name : {"NME_OFFSCREEN", "NME_SCRIPT", "NME_SNAPSHOT"}) testsupport::unsetEnv(name);
        rt::setTraceHook(
            [this](const rt::Value& v, const rt::PosInfos* pos) { traces.push_back(rt::formatTraceLine(v, pos)); });
        nme::Lib::useModule(&RecordingWindow::api);
    }
    void TearDown() override {
        nme::Lib::useModule(nullptr);
        nme::Lib::reset();
        rt::setTraceHook(rt::defaultTrace);
    }
};

TEST_F(DemoMain, CreatesTheWindowOnceAndBuildsTheSceneOnce) {
    RecordingWindow::events = {{NME_EVENT_EXPOSE, 0, 0, 0, 0},
                               {NME_EVENT_MOUSE_MOVE, 5, 5, 0, 0},
                               {NME_EVENT_NONE, 0, 0, 0, 0},
                               {NME_EVENT_RESIZE, 0, 0, 800, 600},
                               {NME_EVENT_NONE, 0, 0, 0, 0}};
    ::Test::main();

    // 1024 x 768, resizable and hardware (12), no title: the platform's "NME".
    EXPECT_EQ(RecordingWindow::width, 1024);
    EXPECT_EQ(RecordingWindow::height, 768);
    EXPECT_EQ(RecordingWindow::flags, 12u);
    EXPECT_EQ(RecordingWindow::title, "NME");
    nme::Stage& stage = *nme::Lib::stage();
    EXPECT_EQ(stage.frameRate(), 30);
    EXPECT_EQ(stage.color(), 0xFFFFFFu);
    // 30 frames a second: a wait for the next frame lasts at most 33 ms.
    for (const int32_t t : RecordingWindow::timeouts) EXPECT_TRUE(t == -1 || (t > 0 && t <= 33)) << t;

    // One scene, one log line, over all the events: the root clip first,
    // which the glyphs brought onto the stage, then the scene above it.
    EXPECT_EQ(traces, (std::vector<std::string>{"Test.cpp:26: [width:, 464, height:, 116]\n"}));
    ASSERT_EQ(stage.numChildren(), 2);
    EXPECT_EQ(stage.getChildAt(0), nme::Lib::current());
    EXPECT_NE(dynamic_cast<::Test*>(stage.getChildAt(1)), nullptr);
}

TEST(DemoScene, RoundsHalvesUpwards) {
    struct Row {
        double v;
        int32_t rounded;
    };
    for (const Row& r :
         std::vector<Row>{{2.5, 3}, {2.4999, 2}, {3.5, 4}, {-2.5, -2}, {-2.6, -3}, {0.5, 1}, {-0.5, 0}, {463.5, 464}})
        EXPECT_EQ(roundHalfUp(r.v), r.rounded) << r.v;
}

}  // namespace
