// Script.h - the replay scripts of NME_SCRIPT.
//
//     nme::ScriptReader script("drag.txt");            // opens it and reads its first block
//     while (std::optional<nme::ScriptStep> step = script.next()) perform(*step);
//
// One step per line, words separated by blanks; blank lines and lines
// starting with '#' are skipped:
//     move X Y        the pointer moves to (X, Y), stage pixels
//     down X Y        the pointer moves to (X, Y), then the left button goes down
//     up X Y          the pointer moves to (X, Y), then the left button goes up
//     frame N         N frames pass (0 <= N <= 1000000)
//     snapshot PATH   the current state is rendered and written as PNG to PATH
//     quit            the run ends (so does the end of the script)
// Coordinates are finite decimal numbers. PATH is the rest of the line from
// its first character that is no blank, blanks inside it included, without
// the blanks that end the line.
//
// The script is read as it is replayed, a block at a time, so memory does
// not grow with its length. Each line is checked before it is acted on; a
// bad line stops the run there, after the steps before it have run. Errors:
//     "NME_SCRIPT PATH: REASON"                   the file cannot be opened or read (the system's reason)
//     "NME_SCRIPT PATH:LINE: cannot read \"TEXT\""  a line that is no step
// TEXT quotes at most the first kQuotedBytes bytes of the line (followed by
// "..." when there were more), with '"' and '\' written as \" and \\ and
// bytes outside printable ASCII as \xHH. A line longer than kMaxLineBytes is
// no step.
// Lib replays the steps through the same dispatch as window events.
#pragma once

#include "platform/os/Files.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nme {

struct ScriptStep {
    enum Kind { Move, Down, Up, Frame, Snapshot, Quit };
    Kind kind = Quit;
    double x = 0, y = 0;  // Move, Down, Up
    int frames = 0;  // Frame
    std::string path;  // Snapshot
};

// The step on one line (without its line end); nothing for a blank line or
// a comment; throws for any other line. `name` and `lineNumber` label the error.
std::optional<ScriptStep> parseScriptLine(std::string_view line, std::string_view name, size_t lineNumber);

class ScriptReader {
public:
    static constexpr size_t kMaxLineBytes = 16384;
    static constexpr size_t kQuotedBytes = 80;

    // Throws when the file cannot be opened or its first block read, so that
    // such a script runs nothing.
    explicit ScriptReader(std::string path);

    // The next step, or nothing at the end of the script.
    std::optional<ScriptStep> next();

private:
    std::string path_;
    os::FileHandle file_;
    std::vector<char> block_;
    size_t begin_ = 0, end_ = 0;  // the unread part of block_
    size_t lineNumber_ = 0;
    std::string line_;  // at most kMaxLineBytes + 1 bytes

    bool fillBlock();
    bool readLine();
    [[noreturn]] void failRead(int error) const;
};

}  // namespace nme
