// CommandLine.h - the programs' command lines, as GNU tools have them.
//
//     const morvel::CommandLine line = morvel::parseCommandLine(args, kProgram);
//     if (line.action != morvel::CommandAction::Run) return morvel::answer(line, kProgram, stdout, stderr);
//     ... line.operands ...
//
// `--help` writes the program's help to standard output and `--version` its
// name and the project's version, both with status 0; `--` ends the options
// (what follows is an operand, even when it starts with a dash); "-" alone
// is an operand (standard input, by custom). On Windows `/?` asks for the
// help too. An option the program does not know, or more operands than it
// takes, is a usage error: a line naming it, the usage line and a pointer to
// --help on standard error, status 2, and nothing is run. A program that
// takes no arguments at all (the demo) answers --help and --version and
// ignores everything else.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace morvel {

inline constexpr int kExitUsage = 2;

struct ProgramInfo {
    const char* name;  // "tagdump"
    const char* operands;  // for the usage line: "[FILE]", or "" for none
    const char* summary;  // what the program does, lines ending in \n
    const char* details;  // after the options: settings, exit statuses ("" for none)
    size_t maxOperands = 0;
    bool ignoresOtherArguments = false;  // unknown options and operands are ignored, not refused
};

enum class CommandAction { Run, Help, Version, UsageError };

struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::vector<std::string> operands;
    std::string problem;  // for a usage error: "unrecognized option '--x'"
};

// `args` as nme::os::commandLineArguments gives them: the program's name first.
CommandLine parseCommandLine(const std::vector<std::string>& args, const ProgramInfo& program);

// For a line that is not to be run: writes the help or the version to `out`
// and returns 0 (1 when `out` refused it), or the usage error to `err` and
// returns kExitUsage.
int answer(const CommandLine& line, const ProgramInfo& program, std::FILE* out, std::FILE* err);

// "tagdump (Morvel text) 1.0.0" and the licenses, as --version writes them.
std::string versionText(const char* name);

}  // namespace morvel
