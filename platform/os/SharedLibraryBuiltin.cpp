// SharedLibraryBuiltin.cpp - SharedLibrary.h where the system has no shared
// libraries (the web build). Its window module is linked into the program;
// "opening" a library looks its file name up in the table of built-in
// modules, and a symbol is looked up in that module's entry. A name missing
// from the table fails as a missing file does. Built-in modules are in every
// folder: only the path's last part counts.
#include "platform/os/SharedLibrary.h"

#include "platform/module/NativeModule.h"

#include <cstring>
#include <string_view>

// The entry of the window module linked in (platform/module/web/).
extern "C" const NmeModuleApi* nme_module_api(uint32_t version);

namespace nme::os {

namespace {

struct BuiltinModule {
    const char* fileName;
    const char* symbol;  // the one each module exports
    void* address;
};

const BuiltinModule kBuiltinModules[] = {
    {"libnme.a", "nme_module_api", reinterpret_cast<void*>(&nme_module_api)},
};

}  // namespace

const char* const kModuleFileName = "libnme.a";

// The program's own file system has no file of the program; its root
// stands for the folder it was loaded from.
std::string executableDirectory() { return "/"; }

void* openLibrary(const std::string& path, std::string& reason) {
    const size_t slash = path.rfind('/');
    const std::string_view fileName = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    for (const BuiltinModule& module : kBuiltinModules)
        if (fileName == module.fileName) return const_cast<BuiltinModule*>(&module);
    reason = path + ": no such module built into the program";
    return nullptr;
}

void* librarySymbol(void* library, const char* name) {
    const auto* module = static_cast<const BuiltinModule*>(library);
    return std::strcmp(name, module->symbol) == 0 ? module->address : nullptr;
}

void closeLibrary(void*) {}

}  // namespace nme::os
