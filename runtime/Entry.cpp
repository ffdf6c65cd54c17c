#include "runtime/Entry.h"

#include "runtime/Error.h"
#include "runtime/Object.h"

#include <cstdio>
#include <exception>
#include <string>

namespace rt {

namespace {
void printStartupError(const std::string& text) {
    std::string line = "Error : " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
}  // namespace

int runProcess(const StartupSteps& steps) {
    try {
        if (steps.registerResources) steps.registerResources();
        if (steps.registerClasses) steps.registerClasses();
        runStaticInitializers();
        if (steps.main) steps.main();
    } catch (const Error& e) {
        printStartupError(e.text());
        return 1;
    } catch (const std::exception& e) {
        printStartupError(e.what());
        return 1;
    }
    return 0;
}

}  // namespace rt
