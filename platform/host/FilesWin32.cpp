// FilesWin32.cpp - Files.h through the C runtime's wide calls and
// MoveFileExW: UTF-8 outside this file, UTF-16 inside.
#include "platform/host/Files.h"

#include "platform/module/Win32Text.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nme::os {

// Wraps the C runtime's and Windows' file calls for callers that hold UTF-8 text, widening each
// string just before its call. Functions that take a path first ask namesAFile and give up before
// touching the disk when it refuses. Failure comes back as a null stream or a message text, while
// removeFile reports nothing.
std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(win32::wideFromUtf8(name).c_str());
    return value ? win32::utf8FromWide(value) : "";
}

std::FILE* openFile(const std::string& path, const char* mode) {
    if (!namesAFile(path)) return nullptr;
    return _wfopen(win32::wideFromUtf8(path).c_str(), win32::wideFromUtf8(mode).c_str());
}

std::FILE* createNewFile(const std::string& path) {
    if (!namesAFile(path)) return nullptr;
    const std::wstring wide = win32::wideFromUtf8(path);
    // _O_EXCL makes the existence test and the creation one step: an existing file gives null and
    // keeps its contents.
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        // The cleanup calls may overwrite errno, so the error from _fdopen is kept for the caller.
        const int error = errno;
        _close(fd);
        _wunlink(wide.c_str());
        errno = error;
    }
    return file;
}

// Returns an empty string on success, otherwise the error's message.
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
