// SdlWindow.cpp - the one window's state and the module's notices.
#include "platform/module/sdl2/SdlWindow.h"

#include "platform/module/ModuleSupport.h"

#include <dlfcn.h>

namespace nme::sdl {

Window& theWindow() {
    static Window w;
    return w;
}

void notice(const std::string& text) {
    static const NmeRuntimeApi* runtime =
        nme::module::usableRuntime(reinterpret_cast<NmeRuntimeApiFn>(dlsym(RTLD_DEFAULT, "nme_runtime_api")));
    nme::module::sendNotice(runtime, text);
}

}  // namespace nme::sdl
