// SharedLibraryWin32.cpp - SharedLibrary.h through LoadLibraryW and
// GetModuleFileNameW. Paths are UTF-8 outside this file and UTF-16 inside.
#include "platform/os/SharedLibrary.h"

#include "platform/os/Win32Text.h"
#include "runtime/Error.h"

#include <filesystem>
#include <vector>

namespace nme::os {

namespace {

std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string toUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

const char* const kModuleFileName = "nme.dll";

std::string modulePath(const std::string& directory) {
    // An absolute path with backslashes: LoadLibraryW then looks nowhere else.
    std::filesystem::path dir = fromUtf8(directory.empty() ? "." : directory);
    return toUtf8(std::filesystem::absolute(dir / kModuleFileName).make_preferred());
}

std::string executableDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            throw rt::Error("Could not locate the executable to load native module nme: " +
                            win32::systemMessage(GetLastError()));
        if (n < buffer.size()) return toUtf8(std::filesystem::path(std::wstring(buffer.data(), n)).parent_path());
        buffer.resize(buffer.size() * 2);  // truncated: try a longer buffer
    }
}

void* openLibrary(const std::string& path, std::string& reason) {
    // No message box when the DLL or one it needs is missing.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryW(fromUtf8(path).wstring().c_str());
    const DWORD error = GetLastError();
    SetErrorMode(oldMode);
    if (!library) reason = path + ": " + win32::systemMessage(error, path);
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace nme::os
