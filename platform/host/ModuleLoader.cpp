#include "platform/host/ModuleLoader.h"

#include "platform/os/Files.h"
#include "platform/os/SharedLibrary.h"
#include "runtime/Error.h"
#include "runtime/NativeExport.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace nme {

namespace {

constexpr const char* moduleApiSymbol = "nme_module_api";

// The module finds nme_runtime_api in the executable (dlsym, or
// GetProcAddress on Windows), which the linker cannot see; this reference
// makes sure every executable that loads the module also carries (and, with
// ENABLE_EXPORTS or dllexport, exports) the function.
[[gnu::used]] const NmeRuntimeApiFn keepRuntimeExport = &nme_runtime_api;

const NmeModuleApi*& loadedModule() {
    static const NmeModuleApi* api = nullptr;
    return api;
}

// Whether the module file is in `directory`; a folder that cannot be read
// counts as not holding it.
bool holdsModule(const std::string& directory) {
    std::error_code error;
    return std::filesystem::exists(os::modulePath(directory), error);
}

// The first of `places` that holds the module, else the first.
const std::string& placeToLoad(const std::vector<std::string>& places) {
    for (const std::string& place : places)
        if (holdsModule(place)) return place;
    return places.front();
}

}  // namespace

std::vector<std::string> nativeModuleDirectories() {
    std::string fromEnvironment = os::environmentVariable("NME_MODULE_PATH");
    if (!fromEnvironment.empty()) return {fromEnvironment};
    std::vector<std::string> places{os::executableDirectory()};
#ifdef NME_INSTALLED_MODULE_DIR
    // Installed, the module is not beside the executable but in the
    // project's library folder, at this path relative to it (bin/ to
    // lib/morvel/); the build tree keeps both in one folder.
    places.push_back((std::filesystem::path(places[0]) / NME_INSTALLED_MODULE_DIR).lexically_normal().string());
#endif
    return places;
}

std::string nativeModuleDirectory() { return placeToLoad(nativeModuleDirectories()); }

const NmeModuleApi* openNativeModule(const std::string& directory) {
    std::string reason;
    const std::string path = os::modulePath(directory);
    void* handle = os::openLibrary(path, reason);
    if (!handle)
        throw rt::Error(std::string("Could not load native module nme (") + os::kModuleFileName + "): " + reason);

    auto entry = reinterpret_cast<NmeModuleApiFn>(os::librarySymbol(handle, moduleApiSymbol));
    if (!entry) {
        os::closeLibrary(handle);
        throw rt::Error(std::string("Native module nme has no ") + moduleApiSymbol + ": " + path);
    }
    const NmeModuleApi* api = entry(NME_MODULE_API_VERSION);
    if (!api || api->version != NME_MODULE_API_VERSION || !api->open || !api->present || !api->presentRects ||
        !api->waitEvent || !api->ticks || !api->close || !api->pixelRatio || !api->setCursor || !api->driveLoop) {
        os::closeLibrary(handle);
        throw rt::Error("Native module nme does not support interface version " +
                        std::to_string(NME_MODULE_API_VERSION));
    }
    return api;
}

void loadNativeModule() {
    const std::vector<std::string> places = nativeModuleDirectories();
    const std::string& directory = placeToLoad(places);
    try {
        loadedModule() = openNativeModule(directory);
    } catch (rt::Error& e) {
        // Missing everywhere: the system's reason names the first place, and
        // the others where it was looked for follow, so the user sees them all.
        if (places.size() < 2 || holdsModule(directory)) throw;
        std::string text = e.text() + " (also looked for";
        for (size_t k = 1; k < places.size(); ++k) text += (k > 1 ? ", " : " ") + os::modulePath(places[k]);
        throw rt::Error(text + ")");
    }
}

const NmeModuleApi* nativeModule() { return loadedModule(); }

}  // namespace nme
