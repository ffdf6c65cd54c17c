// Files.h - paths and settings as UTF-8 on every system. Inside the program
// every path and setting is UTF-8; on Windows these calls are the one place
// that turns it into the system's UTF-16 (the narrow C calls there speak the
// ANSI code page, which cannot name most paths). FilesPosix.cpp and
// FilesWin32.cpp implement it.
//
//     std::string path = nme::os::environmentVariable("NME_SNAPSHOT");  // "" when unset
//     std::FILE* f = nme::os::openFile(path, "rb");                    // null with errno set
//     nme::os::WriteTarget target = nme::os::writeTarget(path);        // what a write there replaces
//     std::string reason = nme::os::replaceFile(temporary, path);     // "" when it was replaced
//     std::vector<std::string> args = nme::os::commandLineArguments(argc, argv);
//
// A path holding a NUL byte names no file: the calls fail with EINVAL
// rather than open the shorter path before it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nme::os {

// False, with errno set to EINVAL, for a path that holds a NUL byte.
inline bool namesAFile(const std::string& path) {
    if (path.find('\0') == std::string::npos) return true;
    errno = EINVAL;
    return false;
}

// The environment variable `name`, as UTF-8; empty when it is not set.
std::string environmentVariable(const char* name);

// Sets the environment variable `name` to the UTF-8 `value` for this process
// and the ones it starts; an empty value removes it (Windows has no empty
// variables).
void setEnvironmentVariable(const char* name, const std::string& value);

// The program's arguments as UTF-8, its own name first: main's argv as it is,
// except on Windows, where argv holds them in the ANSI code page and they are
// read again from the wide command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, CloseFile>;

// std::fopen for a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);

// A file that did not exist, created and opened for writing in binary mode;
// null with errno set (EEXIST when something is there already).
std::FILE* createNewFile(const std::string& path);

// Where a whole-file write to `path` goes, and how. A regular file, or a
// name where nothing is yet, can be replaced whole: the data goes to a new
// file beside it, renamed over it once complete. Through a symbolic link
// that is the file the link names in the end (the link stays a link), whose
// folder takes the new file. Anything else that is there (a FIFO, a device
// such as /dev/null or NUL, a folder) cannot: it is opened and written as a
// stream, under its own name.
struct WriteTarget {
    std::string path;
    bool replaceable = true;
};
WriteTarget writeTarget(const std::string& path);

// Renames `from` to `to`, replacing the file at `to` in one step. Returns
// the system's reason when it could not, or "" when it did.
std::string replaceFile(const std::string& from, const std::string& to);

// Removes the file, if it can; for cleaning up after a failure.
void removeFile(const std::string& path);

// This process's id, for names no other process picks.
unsigned long processId();

// Standard input read as the bytes it holds: on Windows its text mode would
// turn CR LF into LF and stop at a 0x1A byte (standard output stays in text
// mode, so lines end in CR LF there); elsewhere it already is.
void setStandardInputBinary();

}  // namespace nme::os
