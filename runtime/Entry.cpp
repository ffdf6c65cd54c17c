#include "runtime/Entry.h"

#include "runtime/Error.h"
#include "runtime/Object.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace rt {

namespace {

void printStartupError(const std::string& text, const StartupSteps& steps) {
    std::string line = "Error : " + printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (steps.onError) steps.onError(text);
}

// Written without allocating: the heap has just refused a request.
void printOutOfMemory(const std::bad_alloc& e) {
    std::fputs("Error : out of memory (", stdout);
    std::fputs(e.what(), stdout);
    std::fputs(")\n", stdout);
    std::fflush(stdout);
}

bool standardOutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

}  // namespace

int runProcess(const StartupSteps& steps) {
    int status = kExitSuccess;
    try {
        if (steps.registerResources) steps.registerResources();
        if (steps.registerClasses) steps.registerClasses();
        runStaticInitializers();
        if (steps.main) steps.main();
    } catch (const std::bad_alloc& e) {
        printOutOfMemory(e);
        status = kExitOutOfMemory;
        if (steps.onError) steps.onError("out of memory");
    } catch (const Error& e) {
        printStartupError(e.text(), steps);
        status = kExitFailure;
    } catch (const std::exception& e) {
        printStartupError(e.what(), steps);
        status = kExitFailure;
    }
    // A lost log line is no success: the program's output is what it is for.
    if (!standardOutputWritten()) {
        std::fputs("Error : cannot write standard output\n", stderr);
        if (status == kExitSuccess) status = kExitFailure;
    }
    return status;
}

}  // namespace rt
