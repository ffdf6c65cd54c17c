// ModuleLoader.h - finds and loads the platform's window module "nme"
// (libnme.so on Linux, nme.dll on Windows; on the web libnme.a, linked into
// the program and found in the built-in table of
// platform/os/SharedLibraryBuiltin.cpp), the only code that talks to the
// window system.
//
//     nme::loadNativeModule();                 // from a static initialiser
//     const NmeModuleApi* api = nme::nativeModule();
//     api->open("NME", 1024, 768, NME_WINDOW_RESIZABLE, error, sizeof error);
//
// Where it looks: the directory named by the environment variable
// NME_MODULE_PATH when that is set and not empty, otherwise the directory of
// the running executable (/proc/self/exe, GetModuleFileNameW), as in the
// build tree and the flat Windows folder; on Linux, when the module is not
// there, the installed layout's library folder (bin/../lib/morvel). Nothing
// else is searched, so a stray module on the library path is never picked up.
//
// Failures raise rt::Error naming what was missing:
//     "Could not load native module nme (libnme.so): <the loader's reason>"
//     "... (also looked for <the other places' paths>)" when it is in none of them
//     "Could not load native module nme (nme.dll): <path>: <the system's reason>"
//     "Native module nme has no nme_module_api: <path>"
//     "Native module nme does not support interface version 4"
// The module stays loaded for the rest of the process.
#pragma once

#include "platform/module/NativeModule.h"

#include <string>
#include <vector>

namespace nme {

// Loads the module and keeps its table (again on every call; loading the
// same file twice yields the same table). On failure the table already
// held, if any, is kept.
void loadNativeModule();

// The loaded module's table, or null before loadNativeModule succeeded.
const NmeModuleApi* nativeModule();

// The directories it looks in, in order.
std::vector<std::string> nativeModuleDirectories();

// The directory loadNativeModule would load from: the first of them that
// holds the module, else the first.
std::string nativeModuleDirectory();

// Loads the module from `directory` and returns its table for
// NME_MODULE_API_VERSION, without keeping it as nativeModule().
const NmeModuleApi* openNativeModule(const std::string& directory);

}  // namespace nme
