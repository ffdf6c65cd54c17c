// Script.h - the replay scripts of NME_SCRIPT.
//
//     std::vector<nme::ScriptStep> steps = nme::loadScript("drag.txt");
//
// One step per line, words separated by blanks; blank lines and lines
// starting with '#' are skipped:
//     move X Y        the pointer moves to (X, Y), stage pixels
//     down X Y        the pointer moves to (X, Y), then the left button goes down
//     up X Y          the pointer moves to (X, Y), then the left button goes up
//     frame N         N frames pass (0 <= N <= 1000000)
//     snapshot PATH   the current state is rendered and written as PNG to PATH
//     quit            the run ends (so does the end of the script)
// Coordinates are finite decimal numbers. The whole script is read before it
// runs, so a bad line stops the run before anything happens:
//     "NME_SCRIPT: cannot open PATH"
//     "NME_SCRIPT PATH:LINE: cannot read \"TEXT\""
// Lib replays the steps through the same dispatch as window events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nme {

struct ScriptStep {
    enum Kind { Move, Down, Up, Frame, Snapshot, Quit };
    Kind kind = Quit;
    double x = 0, y = 0;  // Move, Down, Up
    int frames = 0;       // Frame
    std::string path;     // Snapshot
};

// `name` only labels the error messages.
std::vector<ScriptStep> parseScript(std::string_view text, std::string_view name);
std::vector<ScriptStep> loadScript(const std::string& path);

}  // namespace nme
