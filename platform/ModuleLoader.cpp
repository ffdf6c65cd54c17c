#include "platform/ModuleLoader.h"

#include "runtime/Error.h"
#include "runtime/NativeExport.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace nme {

namespace {

constexpr const char* moduleFileName = "libnme.so";
constexpr const char* moduleApiSymbol = "nme_module_api";

// The module finds nme_runtime_api with dlsym, which the linker cannot see;
// this reference makes sure every executable that loads the module also
// carries (and, with ENABLE_EXPORTS, exports) the function.
[[gnu::used]] const NmeRuntimeApiFn keepRuntimeExport = &nme_runtime_api;

const NmeModuleApi*& loadedModule() {
    static const NmeModuleApi* api = nullptr;
    return api;
}

std::string executableDirectory() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw rt::Error("Could not locate the executable to load native module nme: " + error.message());
    return exe.parent_path().string();
}

std::string modulePathIn(const std::string& directory) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + moduleFileName;
}

std::string lastLoaderError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

std::string nativeModuleDirectory() {
    const char* fromEnvironment = std::getenv("NME_MODULE_PATH");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return executableDirectory();
}

const NmeModuleApi* openNativeModule(const std::string& directory) {
    // The path always holds a slash, so dlopen takes it as a file name and
    // does not search the library path.
    std::string path = modulePathIn(directory.empty() ? "." : directory);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw rt::Error(std::string("Could not load native module nme (") + moduleFileName + "): " + lastLoaderError());

    auto entry = reinterpret_cast<NmeModuleApiFn>(dlsym(handle, moduleApiSymbol));
    if (!entry) {
        dlclose(handle);
        throw rt::Error(std::string("Native module nme has no ") + moduleApiSymbol);
    }
    const NmeModuleApi* api = entry(NME_MODULE_API_VERSION);
    if (!api || api->version != NME_MODULE_API_VERSION || !api->open || !api->present || !api->waitEvent ||
        !api->ticks || !api->close) {
        dlclose(handle);
        throw rt::Error("Native module nme does not support interface version " +
                        std::to_string(NME_MODULE_API_VERSION));
    }
    return api;
}

void loadNativeModule() { loadedModule() = openNativeModule(nativeModuleDirectory()); }

const NmeModuleApi* nativeModule() { return loadedModule(); }

}  // namespace nme
