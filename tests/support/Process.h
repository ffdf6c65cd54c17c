// Process.h - environment variables and child programs for tests, the same
// on Linux and on Windows (where the tests run under Wine).
//
//     testsupport::setEnv("NME_OFFSCREEN", "1");
//     testsupport::ScopedEnv path("NME_MODULE_PATH", dir);      // restored at the end of the scope
//     int status = testsupport::runShell(testsupport::quoted(program) + " > " + testsupport::quoted(out));
//     std::filesystem::path out = testsupport::ownTempPath("stdout.txt");
//     testsupport::Captured r = testsupport::runCaptured(testsupport::quoted(program) + " --help", "input");
//     std::string text = testsupport::withNewlines(r.out);   // the system's line ends as "\n"
//
// runShell goes through the system's shell (sh, or cmd on Windows), so the
// command may redirect with <, > and 2>; both shells take paths in double
// quotes. It returns the command's exit status, or -1 when it did not exit.
// The command is UTF-8, on Windows too.
// Values of the environment are UTF-8, as the program reads them (on
// Windows they go in as UTF-16, so any path can be named).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>  // getpid
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

// A path as UTF-8 text, and back: the form the program takes paths in.
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// On Windows an empty value removes the variable (it has no empty ones),
// which reads the same through getenv-or-empty.
inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _wputenv_s(pathFromUtf8(name).wstring().c_str(), pathFromUtf8(value).wstring().c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#ifdef _WIN32
    setEnv(name, "");
#else
    unsetenv(name);
#endif
}

inline std::optional<std::string> getEnv(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(pathFromUtf8(name).wstring().c_str());
    if (value) return utf8(std::filesystem::path(value));
#else
    if (const char* value = std::getenv(name)) return value;
#endif
    return std::nullopt;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        old_ = getEnv(name);
        if (value)
            setEnv(name, *value);
        else
            unsetEnv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setEnv(name_, *old_);
        else
            unsetEnv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The line end of a console program's text output: CR LF on Windows.
constexpr const char* kLineEnd =
#ifdef _WIN32
    "\r\n";
#else
    "\n";
#endif

inline std::string quoted(const std::string& path) { return "\"" + path + "\""; }

inline int runShell(const std::string& command) {
#ifdef _WIN32
    // cmd /c drops the first and the last quote of its command line when it
    // starts with one; the extra pair keeps the command's own. The wide call
    // passes any path on: the narrow one speaks the ANSI code page.
    return _wsystem(pathFromUtf8("\"" + command + "\"").wstring().c_str());
#else
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

// A path in a folder of this process's own (morvel-test-PID in the system's
// temporary folder), removed when the process ends: test cases run as
// parallel processes, and the temporary folder is shared with every other
// build on the machine.
inline std::filesystem::path ownTempPath(const std::string& name) {
    static const struct OwnFolder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("morvel-test-" + std::to_string(getpid()));
        OwnFolder() { std::filesystem::create_directories(path); }
        ~OwnFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path / name;
}

// The file's bytes as they are; "" when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text` with the system's line ends (kLineEnd) read as "\n".
inline std::string withNewlines(const std::string& text) {
    const std::string lineEnd = kLineEnd;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, lineEnd.size(), lineEnd) == 0) {
            out += '\n';
            at += lineEnd.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

struct Captured {
    int status = -1;
    std::string out, err;  // as the command wrote them, line ends included
};

// Runs `command` (through runShell) with `input` on its standard input and
// its standard output and error captured, through files of this process's
// own that are removed afterwards.
inline Captured runCaptured(const std::string& command, const std::string& input = "") {
    static int runs = 0;
    const std::string stem = "captured-" + std::to_string(runs++);
    const std::filesystem::path in = ownTempPath(stem + ".in"), out = ownTempPath(stem + ".out"),
                                err = ownTempPath(stem + ".err");
    std::ofstream(in, std::ios::binary) << input;
    Captured r;
    r.status = runShell(command + " < " + quoted(utf8(in)) + " > " + quoted(utf8(out)) + " 2> " + quoted(utf8(err)));
    r.out = fileBytes(out);
    r.err = fileBytes(err);
    std::error_code ignored;
    for (const std::filesystem::path& p : {in, out, err}) std::filesystem::remove(p, ignored);
    return r;
}

}  // namespace testsupport
