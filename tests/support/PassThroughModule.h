// PassThroughModule.h - a module table that hands every call on to the
// loaded native module, with hooks through which the real-window test
// programs count or steer what passes between Lib.create and the window.
//
//     testsupport::moduleHooks().afterOpen = [](int result) { if (result == 0) ++opened; };
//     nme::Lib::useModule(&testsupport::passThroughModule());
//     nme::Lib::create(...);
//     nme::Lib::useModule(nullptr);
#pragma once

#include "platform/host/ModuleLoader.h"
#include "platform/module/NativeModule.h"
#include "runtime/Error.h"

#include <functional>

namespace testsupport {

struct ModuleHooks {
    std::function<void(int result)> afterOpen;
    std::function<void()> afterPresent;  // a whole frame or its rectangles
    // Asked before each waitEvent: true when it filled in the event itself,
    // and the module is not asked.
    std::function<bool(NmeEvent& event)> insteadOfWait;
    std::function<void(const NmeEvent& event)> afterEvent;  // each event the module handed out
    std::function<void()> beforeClose;
};

inline ModuleHooks& moduleHooks() {
    static ModuleHooks hooks;
    return hooks;
}

// The module the loader loaded; raises when there is none.
inline const NmeModuleApi& loadedModule() {
    const NmeModuleApi* api = nme::nativeModule();
    if (!api) throw rt::Error("the native module is not loaded");
    return *api;
}

inline const NmeModuleApi& passThroughModule() {
    static constexpr NmeModuleApi api{
        NME_MODULE_API_VERSION,
        [](const char* title, int32_t width, int32_t height, uint32_t flags, char* error, size_t errorSize) {
            const int result = loadedModule().open(title, width, height, flags, error, errorSize);
            if (moduleHooks().afterOpen) moduleHooks().afterOpen(result);
            return result;
        },
        [](const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
            loadedModule().present(rgba, width, height, stride);
            if (moduleHooks().afterPresent) moduleHooks().afterPresent();
        },
        [](NmeEvent* event, int32_t timeoutMs) {
            if (moduleHooks().insteadOfWait && moduleHooks().insteadOfWait(*event)) return 1;
            const int got = loadedModule().waitEvent(event, timeoutMs);
            if (got && moduleHooks().afterEvent) moduleHooks().afterEvent(*event);
            return got;
        },
        [] { return loadedModule().ticks(); },
        [] {
            if (moduleHooks().beforeClose) moduleHooks().beforeClose();
            loadedModule().close();
        },
        [](const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects, int32_t count) {
            loadedModule().presentRects(rgba, width, height, stride, rects, count);
            if (moduleHooks().afterPresent) moduleHooks().afterPresent();
        },
        [](double wanted) { return loadedModule().pixelRatio(wanted); },
        [](int32_t cursor) { loadedModule().setCursor(cursor); },
        [](int32_t (*step)(void*), void* context, int32_t waitMs) {
            return loadedModule().driveLoop(step, context, waitMs);
        },
    };
    return api;
}

}  // namespace testsupport
