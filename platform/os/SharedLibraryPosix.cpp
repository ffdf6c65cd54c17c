// SharedLibraryPosix.cpp - SharedLibrary.h through dlopen and /proc/self/exe.
#include "platform/os/SharedLibrary.h"

#include "runtime/Error.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace nme::os {

// Hands out dlopen's own handle, which librarySymbol and closeLibrary pass back to the loader
// unchanged.
const char* const kModuleFileName = "libnme.so";

std::string executableDirectory() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw rt::Error("Could not locate the executable to load native module nme: " + error.message());
    // For a link reading /opt/app/bin/tool this gives /opt/app/bin, without a trailing slash.
    return exe.parent_path().string();
}

void* openLibrary(const std::string& path, std::string& reason) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // symbols from libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message once read, so a second call would return null.
        const char* text = dlerror();
        reason = text ? text : "unknown error";
    }
    return library;
}

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

}  // namespace nme::os
