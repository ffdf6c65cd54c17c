// FilesPosix.cpp - Files.h through the C library: paths are bytes here,
// UTF-8 as they come.
#include "platform/os/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nme::os {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void setEnvironmentVariable(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::FILE* openFile(const std::string& path, const char* mode) {
    return namesAFile(path) ? std::fopen(path.c_str(), mode) : nullptr;
}

std::FILE* createNewFile(const std::string& path) {
    if (!namesAFile(path)) return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // the umask applies
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (!namesAFile(from) || !namesAFile(to) || std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    return "";
}

void removeFile(const std::string& path) {
    if (namesAFile(path)) ::unlink(path.c_str());
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace nme::os
