// SharedLibrary.h - the operating system's half of loading the window
// module: opening a shared library by path, finding a symbol in it, and the
// folder of the running executable. ModuleLoader.cpp is written against this
// alone; SharedLibraryPosix.cpp (dlopen), SharedLibraryWin32.cpp
// (LoadLibraryW, with Win32Text.h) and, on the web, which has no shared
// libraries, SharedLibraryBuiltin.cpp (a table of the modules linked into
// the program) implement it; ModulePathSlash.cpp names the module's path
// for the first and the last.
//
//     std::string reason;
//     void* library = nme::os::openLibrary(nme::os::modulePath(dir), reason);
//     if (!library) fail(reason);
//     auto entry = nme::os::librarySymbol(library, "nme_module_api");
#pragma once

#include <string>

namespace nme::os {

// "libnme.so" on Linux, "nme.dll" on Windows, "libnme.a" on the web.
extern const char* const kModuleFileName;

// kModuleFileName in `directory`, as the system's loader wants the path.
std::string modulePath(const std::string& directory);

// The folder holding the running executable; raises rt::Error when the
// system cannot tell.
std::string executableDirectory();

// Opens the library at `path` (never searched for elsewhere). Returns null
// with the system's reason (naming the path) in `reason` on failure.
void* openLibrary(const std::string& path, std::string& reason);

// The address of the exported `name`, or null.
void* librarySymbol(void* library, const char* name);

void closeLibrary(void* library);

}  // namespace nme::os
