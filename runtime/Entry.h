// Entry.h - the process entry's fixed start-up order.
//
//     int main() {
//         return rt::runProcess({.registerResources = ..., .registerClasses = ...,
//                                .main = [] { Test::main(); }});
//     }
//
// Order: runtime start, resources (before any class exists), classes, the
// static initialisers in the reverse of registration order, then main. One
// catch-all writes "Error : %s\n" with the error's text to standard output
// (bytes outside printable ASCII as \xHH); running out of memory writes
// "Error : out of memory (REASON)". When standard output could not take
// everything written to it, "Error : cannot write standard output" goes to
// standard error.
#pragma once

#include <functional>
#include <string_view>

namespace rt {

// Exit statuses, shared by the programs on this runtime.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitOutOfMemory = 3;

struct StartupSteps {
    std::function<void()> registerResources;
    std::function<void()> registerClasses;
    std::function<void()> main;
    // Told the message of an error line once it is written (what follows
    // "Error : ", as it is, before bytes are escaped for the terminal), for
    // programs that show it elsewhere too.
    std::function<void(std::string_view message)> onError = {};
};

// Returns the exit status: kExitSuccess after a normal run, kExitFailure when
// the catch-all fired or standard output failed, kExitOutOfMemory when the
// heap ran out.
int runProcess(const StartupSteps& steps);

// For a program that goes on after main returned, called back by the
// system's event loop (a web page's): runs `step` inside the same catch-all
// as runProcess, with its onError, and returns the status runProcess would
// have returned had the error come from main (kExitSuccess when none came).
int runCallback(const std::function<void()>& step);

}  // namespace rt
