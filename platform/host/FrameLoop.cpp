// FrameLoop.cpp - the frame loop, script replay and the frames they render.
#include "platform/host/FrameLoop.h"

#include "platform/display/Stage.h"
#include "platform/host/Script.h"
#include "platform/host/Snapshot.h"
#include "platform/raster/Frame.h"
#include "runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace nme {

// Paces, renders and presents a stage's frames while feeding it input from window events or script
// steps. The loop and step methods alternate renderIfDue with handle, whereas replay drives
// perform, whose frame steps pass through advanceFrame. These paths share renderIfChanged for
// drawing, nextTick_ for pacing and quit_ for stopping. The pixel ratio is adopted at
// construction, before a first frame can be rendered.
Run::Run(const NmeModuleApi* window, double frameRate, const RunTarget& target, double wantedRatio)
    : window_(window),
      target_(target),
      periodMs_(std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1000.0 / frameRate)))),
      wantedRatio_(wantedRatio) {
    adoptPixelRatio();
    if (window_) nextTick_ = window_->ticks();
}

void Run::adoptPixelRatio() {
    Stage& stage = target_.stage;
    double ratio = window_ ? window_->pixelRatio(wantedRatio_) : wantedRatio_;
    // Written as a negation so that NaN fails too; offscreen, an unset ratio of 0 becomes 1 here.
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    // No frame beyond the largest window.
    const int side = std::max(stage.stageWidth(), stage.stageHeight());
    // A stage 1024 units on its longer side is held to a ratio of 16, since 16384 / 1024 = 16.
    if (side > 0) ratio = std::min(ratio, double(kMaxWindowSide) / side);
    stage.setPixelRatio(ratio);
}

int32_t Run::renderIfDue() {
    if (!pending()) return -1;  // nothing to show: sleep until an event
    const uint64_t now = window_->ticks();
    if (now >= nextTick_) {
        renderIfChanged();
        // Counted from this frame's start, not from the missed tick, so a long sleep is not
        // followed by a burst of catch-up frames.
        nextTick_ = now + periodMs_;
        if (!pending()) return -1;
    }
    return static_cast<int32_t>(std::min<uint64_t>(nextTick_ - now, INT32_MAX));
}

void Run::loop() {
    while (!quit_) {
        NmeEvent event{};
        // renderIfDue runs before the wait begins, and its result is the time limit, with -1
        // meaning none.
        if (window_->waitEvent(&event, renderIfDue())) handle(event);
    }
}

int32_t Run::step() {
    while (!quit_) {
        const int32_t wait = renderIfDue();
        NmeEvent event{};
        // A zero timeout only polls. Once the queue is empty, the wait computed just before goes
        // back to the caller.
        if (!window_->waitEvent(&event, 0)) return wait;
        handle(event);
    }
    return -1;
}

void Run::replay(ScriptReader& script) {
    while (!quit_) {
        const std::optional<ScriptStep> next = script.next();
        if (!next) return;
        perform(*next);
    }
}

void Run::perform(const ScriptStep& step) {
    Stage& stage = target_.stage;
    switch (step.kind) {
    case ScriptStep::Move: stage.mouseMove(step.x, step.y); break;
    case ScriptStep::Down:
        // A script may press without a move step first, so the pointer is brought to the spot
        // beforehand.
        stage.mouseMove(step.x, step.y);
        stage.mouseDown(step.x, step.y);
        break;
    case ScriptStep::Up:
        stage.mouseMove(step.x, step.y);
        stage.mouseUp(step.x, step.y);
        break;
    case ScriptStep::Frame:
        // advanceFrame may handle a quit event, which must end the remaining frames as well.
        for (int i = 0; i < step.frames && !quit_; ++i) advanceFrame();
        break;
    case ScriptStep::Snapshot:
        renderIfChanged();
        writePng(target_.frame, step.path);
        break;
    case ScriptStep::Quit: quit_ = true; break;
    }
}

void Run::renderIfChanged() {
    const Frame& frame = target_.frame;
    // Emptied even when nothing changed, or the last frame's rectangles would be presented again.
    changedRects_.clear();
    if (changed()) {
        const std::vector<PixelRect>& drawn = target_.stage.renderChanges(target_.raster, target_.frame);
        if (!drawn.empty()) ++target_.framesRendered;
        for (const PixelRect& r : drawn) {
            if (r == PixelRect{0, 0, frame.width, frame.height}) needPresent_ = true;
            // Corners become origin and size: x0 = 10, x1 = 50 gives x = 10 and a width of 40.
            changedRects_.push_back(NmeRect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        }
    }
    if (window_ && frame.width > 0 && frame.height > 0) {
        if (needPresent_)
            window_->present(frame.rgba.data(), frame.width, frame.height, frame.width * 4);
        else if (!changedRects_.empty())
            window_->presentRects(frame.rgba.data(), frame.width, frame.height, frame.width * 4, changedRects_.data(),
                                  static_cast<int32_t>(changedRects_.size()));
    }
    // Cleared even when nothing could be presented; left set, it would keep pending() true and the
    // loop waking at every tick.
    needPresent_ = false;
}

bool Run::changed() const { return target_.stage.hasChanges(); }

void Run::advanceFrame() {
    if (window_) {
        uint64_t now = window_->ticks();
        while (!quit_ && now < nextTick_) {
            NmeEvent event{};
            if (window_->waitEvent(&event, static_cast<int32_t>(std::min<uint64_t>(nextTick_ - now, INT32_MAX))))
                handle(event);
            now = window_->ticks();
        }
        // Steps from the planned tick to keep an even rate, but never into the past: with a 33 ms
        // period and a tick at 100, arriving at 105 gives 133, arriving at 150 gives 150.
        nextTick_ = std::max(nextTick_ + periodMs_, now);
    }
    renderIfChanged();
}

void Run::updateCursor() {
    const Stage::PointerShape shape = target_.stage.pointerShape();
    const int32_t cursor = shape == Stage::PointerShape::Grabbing ? NME_CURSOR_GRABBING
                           : shape == Stage::PointerShape::Grab   ? NME_CURSOR_GRAB
                                                                  : NME_CURSOR_DEFAULT;
    if (cursor == cursor_) return;
    cursor_ = cursor;
    window_->setCursor(cursor);
}

void Run::handle(const NmeEvent& e) {
    Stage& stage = target_.stage;
    const double ratio = stage.pixelRatio();
    // Frame pixels to stage units; a window's side at most what a frame may be.
    const auto units = [ratio](int32_t side) {
        // Rounded down so the frame stays within the limit: at ratio 1.5 the largest side is 10922
        // units, or 16383 pixels.
        const double largest = std::floor(kMaxWindowSide / ratio);
        return static_cast<int>(std::clamp(std::round(side / ratio), 0.0, largest));
    };
    switch (e.type) {
    case NME_EVENT_QUIT: quit_ = true; break;
    case NME_EVENT_MOUSE_MOVE:
        stage.mouseMove(e.x / ratio, e.y / ratio);
        updateCursor();
        break;
    case NME_EVENT_MOUSE_DOWN:
        stage.mouseDown(e.x / ratio, e.y / ratio);
        updateCursor();
        break;
    case NME_EVENT_MOUSE_UP:
        stage.mouseUp(e.x / ratio, e.y / ratio);
        updateCursor();
        break;
    case NME_EVENT_RESIZE: stage.resize(units(e.width), units(e.height)); break;
    case NME_EVENT_PIXEL_RATIO: adoptPixelRatio(); break;
    // Only marks the frame; the next renderIfChanged presents it whole, even with no damage.
    case NME_EVENT_EXPOSE: needPresent_ = true; break;
    case NME_EVENT_WINDOW_LOST: throw rt::Error("Lost the display: the window was destroyed");
    default: break;
    }
}

}  // namespace nme
