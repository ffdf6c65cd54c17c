// FilesPosix.cpp - Files.h through the C library: paths are bytes here,
// UTF-8 as they come.
#include "platform/os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {
constexpr int kMaxLinks = 40;  // as the kernel follows, before ELOOP
}  // namespace

WriteTarget writeTarget(const std::string& path) {
    struct stat st {};
    if (!namesAFile(path)) return {path, true};  // the write reports EINVAL
    // What the name leads to, through every link: a FIFO or a device is
    // written as it is, by its own name (a link under /proc/self/fd to a
    // pipe names no file at all).
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {path, false};
    // A regular file, or nothing yet: the name at the end of the links, each
    // relative one read from the folder of the link.
    WriteTarget target{path, true};
    for (int i = 0; i < kMaxLinks && ::lstat(target.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++i) {
        std::string to(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.path.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) return {path, false};  // changing under us: written as it is
        to.resize(size_t(n));
        const size_t slash = target.path.rfind('/');
        target.path = to.front() == '/' || slash == std::string::npos ? to : target.path.substr(0, slash + 1) + to;
    }
    return target;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (!namesAFile(from) || !namesAFile(to) || std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    return "";
}

void removeFile(const std::string& path) {
    if (namesAFile(path)) ::unlink(path.c_str());
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

void setStandardInputBinary() {}

}  // namespace nme::os
