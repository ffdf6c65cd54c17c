#include "runtime/Entry.h"

#include "runtime/Error.h"
#include "runtime/Object.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace rt {

namespace {

using ErrorListener = std::function<void(std::string_view message)>;

void printStartupError(const std::string& text, const ErrorListener& onError) {
    std::string line = "Error : " + printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (onError) onError(text);
}

// Written without allocating: the heap has just refused a request.
void printOutOfMemory(const std::bad_alloc& e) {
    std::fputs("Error : out of memory (", stdout);
    std::fputs(e.what(), stdout);
    std::fputs(")\n", stdout);
    std::fflush(stdout);
}

// ferror also catches a write that failed earlier, which a successful last flush would not show.
bool standardOutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// The process's onError, kept for the callbacks that come after main.
ErrorListener& processErrorListener() {
    static ErrorListener listener;
    return listener;
}

// The catch-all: runs `body` and turns its error, if any, into the error
// line and the exit status.
int guarded(const std::function<void()>& body, const ErrorListener& onError) {
    try {
        body();
        return kExitSuccess;
    } catch (const std::bad_alloc& e) {
        printOutOfMemory(e);
        if (onError) onError("out of memory");
        return kExitOutOfMemory;
    } catch (const Error& e) {
        printStartupError(e.text(), onError);
    } catch (const std::exception& e) {
        printStartupError(e.what(), onError);
    }
    return kExitFailure;
}

}  // namespace

int runProcess(const StartupSteps& steps) {
    processErrorListener() = steps.onError;
    int status = guarded(
        [&steps] {
            if (steps.registerResources) steps.registerResources();
            if (steps.registerClasses) steps.registerClasses();
            runStaticInitializers();
            if (steps.main) steps.main();
        },
        steps.onError);
    // A lost log line is no success: the program's output is what it is for.
    if (!standardOutputWritten()) {
        std::fputs("Error : cannot write standard output\n", stderr);
        if (status == kExitSuccess) status = kExitFailure;
    }
    return status;
}

int runCallback(const std::function<void()>& step) { return guarded(step, processErrorListener()); }

}  // namespace rt
