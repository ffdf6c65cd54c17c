// Lib.h - the window, the stage and the frame loop.
//
//     nme::Lib::create([] { build the scene; }, 1024, 768, 30, 0xFFFFFF,
//                      nme::Lib::kResizable | nme::Lib::kHardware, rt::Value(), rt::Value());
//     nme::MovieClip* root = nme::Lib::current();   // once the stage exists
//
// create opens the window through the native module (ModuleLoader.h), makes
// the stage, calls the callback once, runs the frame loop and returns when
// the application quits (the window is closed); a window destroyed from
// outside raises "Lost the display: the window was destroyed". A window
// that drives the loop itself (a web page, FrameLoop.h) gets it as soon as
// the callback has run, and create returns: the run goes on in the steps the
// window calls, each inside the process entry's catch-all (rt::runCallback),
// and an error there writes its "Error : " line, closes the window and ends
// the run. A null or
// empty title gives "NME"; the icon is accepted and not used. An error raised by the callback
// or by a listener closes the window and leaves create. The stage stays
// after create returns (Lib::current() keeps working) until Lib::reset(),
// which tests call between runs; create resets a stage left from a former
// run itself.
//
// The frame loop itself, what it renders and when, is FrameLoop.h.
//
// Environment settings (the platform's own, like SDL's):
//   NME_OFFSCREEN=1       no window: the stage renders into memory at the
//                         window size and frames advance without waiting.
//                         create asks nothing of the window module then, but
//                         this class's static initialiser loads it all the
//                         same, so the demo (whose start-up runs it) fails
//                         without one, offscreen too. Without a script or a
//                         snapshot, one frame is rendered and the run ends.
//   NME_SNAPSHOT=P.png    after the callback and one rendered frame, write the
//                         stage as an RGB 8-bit PNG and end the run normally;
//                         also with a window; ignored when NME_SCRIPT is set.
//   NME_SCRIPT=PATH       replay the script at PATH (see Script.h) through the
//                         same mouse dispatch as window events, with a window
//                         or offscreen; the end of the script ends the run.
//                         It is read as it is replayed: a script that cannot
//                         be read raises an rt::Error before anything runs, a
//                         line that is no step raises one after the steps
//                         before it ran, and so does a PNG it cannot write.
//   NME_PIXEL_RATIO=R     render at R frame pixels per stage unit (any
//                         positive number; default 1): a 1024 x 768 stage
//                         fills a 2048 x 1536 frame and snapshot at R = 2,
//                         while the stage, its positions, scripts and mouse
//                         input stay in stage units. Offscreen it is the
//                         ratio; with a window it is asked of the module,
//                         whose own ratio (its display scale) otherwise
//                         applies. A ratio whose frame would exceed 16384
//                         pixels on a side, or text that is no positive
//                         number, raises an rt::Error before anything runs.
// Paths are relative to the working directory. Without a display and without
// NME_OFFSCREEN the module's open fails and create raises its message.
//
// Registered as "nme.Lib": the statics FULLSCREEN, BORDERLESS, RESIZABLE,
// HARDWARE, VSYNC, and create(onLoaded, width, height, frameRate, color,
// flags, title, icon), getCurrent() and getStage() as functions. Its static
// initialiser loads the native module.
#pragma once

#include "platform/raster/Frame.h"
#include "runtime/Object.h"

#include <cstdint>
#include <functional>

struct NmeModuleApi;

namespace nme {

class MovieClip;
class Stage;

class Lib {
public:
    static constexpr int kFullscreen = 1, kBorderless = 2, kResizable = 4, kHardware = 8, kVsync = 16;

    static rt::ClassInfo& info();

    static void create(const std::function<void()>& onLoaded, int width, int height, double frameRate, uint32_t color,
                       int flags, const rt::Value& title = {}, const rt::Value& icon = {});

    // The root clip, made on first use and added to the stage. Raises
    // "Error : stage can't be accessed until init is called" before the stage exists.
    static MovieClip* current();
    // The stage, or null before create has made one.
    static Stage* stage();
    static bool isRunning();

    // Drops the stage, the root clip and everything they hold. Raises when
    // called from inside create.
    static void reset();

    // Test seam: the window module create uses instead of the loaded one
    // (null goes back to the loaded one).
    static void useModule(const NmeModuleApi* module);

    // What the last run showed: the frame as last rendered, and how many
    // frames were rendered (a frame with nothing changed is not).
    static const Frame& lastFrame();
    static int framesRendered();
};

}  // namespace nme
