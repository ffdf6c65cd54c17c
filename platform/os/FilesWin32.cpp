// FilesWin32.cpp - Files.h through the C runtime's wide calls, MoveFileExW
// and the wide command line: UTF-8 outside this file, UTF-16 inside.
#include "platform/os/Files.h"

#include "platform/os/Win32Text.h"

#include <shellapi.h>  // CommandLineToArgvW

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nme::os {

std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(win32::wideFromUtf8(name).c_str());
    return value ? win32::utf8FromWide(value) : "";
}

void setEnvironmentVariable(const char* name, const std::string& value) {
    _wputenv_s(win32::wideFromUtf8(name).c_str(), win32::wideFromUtf8(value).c_str());  // empty removes it
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};  // out of memory: the narrow ones are better than none
    std::vector<std::string> arguments;
    arguments.reserve(size_t(count));
    for (int i = 0; i < count; ++i) arguments.push_back(win32::utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    if (!namesAFile(path)) return nullptr;
    return _wfopen(win32::wideFromUtf8(path).c_str(), win32::wideFromUtf8(mode).c_str());
}

std::FILE* createNewFile(const std::string& path) {
    if (!namesAFile(path)) return nullptr;
    const std::wstring wide = win32::wideFromUtf8(path);
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        _close(fd);
        _wunlink(wide.c_str());
        errno = error;
    }
    return file;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (!namesAFile(from) || !namesAFile(to)) return std::strerror(EINVAL);
    // Plain rename (and MoveFileExW without the flag) refuses an existing target.
    if (!MoveFileExW(win32::wideFromUtf8(from).c_str(), win32::wideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return win32::systemMessage(GetLastError());
    return "";
}

void removeFile(const std::string& path) {
    if (namesAFile(path)) _wunlink(win32::wideFromUtf8(path).c_str());
}

unsigned long processId() { return static_cast<unsigned long>(_getpid()); }

}  // namespace nme::os
