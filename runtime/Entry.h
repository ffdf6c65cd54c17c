// Entry.h - the process entry's fixed start-up order.
//
//     int main() {
//         return rt::runProcess({.registerResources = ..., .registerClasses = ...,
//                                .main = [] { Test::main(); }});
//     }
//
// Order: runtime start, resources (before any class exists), classes, the
// static initialisers in the reverse of registration order, then main. One
// catch-all writes "Error : %s\n" with the error's text to standard output.
#pragma once

#include <functional>

namespace rt {

struct StartupSteps {
    std::function<void()> registerResources;
    std::function<void()> registerClasses;
    std::function<void()> main;
};

// Returns the exit status: 0 after a normal run, 1 when the catch-all fired.
int runProcess(const StartupSteps& steps);

}  // namespace rt
