// ModulePathSlash.cpp - SharedLibrary.h's modulePath where paths are joined
// with '/': Linux (SharedLibraryPosix.cpp) and the web's built-in modules
// (SharedLibraryBuiltin.cpp, where only the path's last part counts).
#include "platform/os/SharedLibrary.h"

namespace nme::os {

std::string modulePath(const std::string& directory) {
    // The path always holds a slash, so dlopen takes it as a file name and
    // does not search the library path.
    std::string path = directory.empty() ? "." : directory;
    if (path.back() != '/') path += '/';
    return path + kModuleFileName;
}

}  // namespace nme::os
