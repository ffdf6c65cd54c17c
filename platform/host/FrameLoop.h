// FrameLoop.h - one run of the frame loop: the window's events, the frames
// it renders when something changed, script replay.
//
//     Session session{window, running};             // closes the window however the run is left
//     Run run(window, frameRate, {stage, raster, frame, framesRendered});
//     run.loop();                                   // or run.replay(script), or run.renderIfChanged(),
//                                                   // or run.step() each time a driving window calls
//
// A run renders only when something changed since the last frame and at most
// at the frame rate, and then draws and presents only the stage's damage; in
// between it sleeps in the module's waitEvent, without a time limit while
// nothing is pending. An expose presents the last frame again, whole. A
// window destroyed from outside raises "Lost the display: the window was
// destroyed". Offscreen (no window) frames advance without waiting.
//
// A page cannot block: the browser must get its thread back. So a window
// may drive the loop from the system's own event loop instead (driveLoop in
// NativeModule.h): Lib.create then returns once the scene is built, and the
// window calls step(), first as soon as it can (that step renders the first
// frame), then when an event is queued or the wait the last step returned
// has passed. Both ways run the same steps: render what is due,
// take one event, and so on, the blocking loop waiting where step returns.
// So an idle page runs no code, no timer and no animation frame.
//
// The window's pixel ratio (NativeModule.h) sets the stage's: its events
// come in frame pixels and go to the stage in stage units, and a resize
// gives the stage the window's size in stage units. After each mouse event
// the window gets the pointer shape the stage calls for (Stage::pointerShape).
#pragma once

#include "platform/module/NativeModule.h"

#include <cstdint>
#include <vector>

namespace nme {

struct Frame;
class Rasterizer;
class ScriptReader;
struct ScriptStep;
class Stage;

// Windows and frames larger than this on a side are clamped (a resize, a
// window's pixel ratio) or refused (create, NME_PIXEL_RATIO).
constexpr int kMaxWindowSide = 16384;

// Closes the window and clears the running flag however create is left.
struct Session {
    const NmeModuleApi* window;
    bool& running;
    ~Session() {
        if (window) window->close();
        running = false;
    }
};

// What a run draws on: the stage, the rasterizer with its scratch, the frame
// it renders into and the count of frames rendered, all owned by Lib.
struct RunTarget {
    Stage& stage;
    Rasterizer& raster;
    Frame& frame;
    int& framesRendered;
};

// One run of the frame loop over a stage; window is null offscreen.
class Run {
public:
    // `wantedRatio` > 0 is the pixel ratio asked for (NME_PIXEL_RATIO),
    // offscreen the stage's; 0 leaves it to the window (1 offscreen).
    Run(const NmeModuleApi* window, double frameRate, const RunTarget& target, double wantedRatio = 0);

    // Interactive: until the window is closed, waiting in waitEvent.
    void loop();
    // The same loop for a window that the system's event loop drives
    // (NativeModule.h, driveLoop): takes the events queued, renders what is
    // due and returns how long the window may wait before the next step
    // (negative: until an event). After a quit, quitting() is true.
    int32_t step();
    // Each step is read just before it is performed.
    void replay(ScriptReader& script);
    // One step of a script; after a quit step, quitting() is true.
    void perform(const ScriptStep& step);
    bool quitting() const { return quit_; }
    // Draws what changed on the stage since the last frame, and shows the
    // window the parts drawn again, or the whole frame when the window asked
    // for it again or the whole frame was drawn.
    void renderIfChanged();

private:
    const NmeModuleApi* window_;
    RunTarget target_;
    uint64_t periodMs_;
    uint64_t nextTick_ = 0;
    bool needPresent_ = false;  // the whole frame, as after an expose
    std::vector<NmeRect> changedRects_;  // this frame's, kept so that frames do not allocate
    bool quit_ = false;
    double wantedRatio_;
    int32_t cursor_ = NME_CURSOR_DEFAULT;  // the shape the window was last given

    // Gives the stage the window's pixel ratio (or the one wanted, offscreen).
    void adoptPixelRatio();
    // Gives the window the pointer shape the stage calls for, when it changed.
    void updateCursor();
    bool changed() const;
    bool pending() const { return changed() || needPresent_; }
    // Renders when a frame is pending and its tick has come; returns how long
    // the loop may wait for an event (negative: without a limit).
    int32_t renderIfDue();
    // One frame: with a window, wait for its tick while handling events.
    void advanceFrame();
    void handle(const NmeEvent& e);
};

}  // namespace nme
