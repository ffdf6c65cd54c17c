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

WriteTarget writeTarget(const std::string& path) {
    if (!namesAFile(path)) return {path, true};  // the write reports EINVAL
    const std::wstring wide = win32::wideFromUtf8(path);
    // Opened without access, through any link, only to see what it is.
    const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {path, true};  // nothing there, or the write says why not
    BY_HANDLE_FILE_INFORMATION info{};
    const bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    WriteTarget target{path, file};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (file && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link: the file it names, as a \\?\ path.
        std::wstring final(MAX_PATH, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
        if (n >= final.size()) {
            final.resize(n + 1);
            n = GetFinalPathNameByHandleW(h, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
        }
        if (n > 0 && n < final.size()) target.path = win32::utf8FromWide(final.substr(0, n));
    }
    CloseHandle(h);
    return target;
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

void setStandardInputBinary() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace nme::os
