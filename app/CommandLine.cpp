/*
 * Turns an argument list into one decision, and a decision other than Run into text and an exit
 * status. parseCommandLine reads from left to right and returns at the first help request, version
 * request or usage error, so later arguments are not looked at. The caller does its own work on
 * Run and passes other results to answer, with the same ProgramInfo.
 */
#include "app/CommandLine.h"

#include "runtime/Error.h"

namespace morvel {

namespace {

#ifdef _WIN32
constexpr bool kSlashHelp = true;
#else
constexpr bool kSlashHelp = false;  // "/?" names a file on POSIX systems
#endif

std::string usageLine(const ProgramInfo& program) {
    std::string line = std::string("Usage: ") + program.name + " [OPTION]...";
    // Reads the first character, so operands must point to a string, "" for none, and not be null.
    if (*program.operands) line.append(" ").append(program.operands);
    return line + "\n";
}

bool written(std::FILE* f, const std::string& text) {
    // fwrite may only fill the stream's buffer; the flush brings out a failure such as a full
    // disk, which answer turns into status 1 for help and version.
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, const ProgramInfo& program) {
    CommandLine line;
    bool optionsEnded = false;
    // Starts at 1 to pass over the program's name; an empty list runs no round and gives Run.
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || (kSlashHelp && arg == "/?"))) {
            line.action = CommandAction::Help;
            return line;
        } else if (!optionsEnded && arg == "--version") {
            line.action = CommandAction::Version;
            return line;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // Skipped before the operand test, so an ignored option does not use up one of the
            // maxOperands places.
            if (program.ignoresOtherArguments) continue;
            line.action = CommandAction::UsageError;
            line.problem = "unrecognized option '" + rt::printable(arg) + "'";
            return line;
        } else if (line.operands.size() < program.maxOperands) {
            // With maxOperands 1, "a b" stores a here and then fails on b, or drops b when other
            // arguments are ignored.
            line.operands.push_back(arg);
        } else if (!program.ignoresOtherArguments) {
            line.action = CommandAction::UsageError;
            line.problem = "extra operand '" + rt::printable(arg) + "'";
            return line;
        }
    }
    return line;
}

std::string versionText(const char* name) {
    return std::string(name) + " (Morvel text) " MORVEL_VERSION "\n" +
           "Copyright (c) 2026 Seed ac555f20 maintainers. The code is under the MIT License;\n"
           "the glyph outlines, derived from Dancing Script, under the SIL Open Font License 1.1.\n";
}

int answer(const CommandLine& line, const ProgramInfo& program, std::FILE* out, std::FILE* err) {
    switch (line.action) {
    case CommandAction::Help:
        return written(out, usageLine(program) + program.summary +
                                "\n      --help     display this help and exit\n"
                                "      --version  output version information and exit\n" +
                                (*program.details ? "\n" : "") + program.details)
                   ? 0
                   : 1;
    case CommandAction::Version: return written(out, versionText(program.name)) ? 0 : 1;
    case CommandAction::UsageError:
    case CommandAction::Run: break;
    }
    written(err, std::string(program.name) + ": " + line.problem + "\n" + usageLine(program) + "Try '" + program.name +
                     " --help' for more information.\n");
    return kExitUsage;
}

}  // namespace morvel
