// The command lines of the demo, tagdump and glyphsheet, run as a user runs
// them: --help and --version on standard output with status 0, `--` ending
// the options, an unknown option or an extra operand a usage error with
// status 2 that runs nothing (and writes no file of that name), and the
// demo ignoring every argument but --help and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quoted, testsupport::utf8;

struct Outcome {
    int status = -1;
    std::string out, err;  // line ends read as "\n"
};

// `program` with `args` (quoted as needed), standard input empty, offscreen
// with the build's module, so that a demo that ignored --help would draw one
// frame and log its line rather than open a window.
Outcome run(const char* program, const std::string& args) {
    testsupport::ScopedEnv offscreen("NME_OFFSCREEN", "1");
    testsupport::ScopedEnv module("NME_MODULE_PATH", MODULE_DIR);
    testsupport::ScopedEnv snapshot("NME_SNAPSHOT", std::nullopt);
    testsupport::ScopedEnv script("NME_SCRIPT", std::nullopt);
    const testsupport::Captured c = testsupport::runCaptured(quoted(program) + " " + args);
    return {c.status, testsupport::withNewlines(c.out), testsupport::withNewlines(c.err)};
}

struct Program {
    const char* path;
    const char* name;
};
const Program kPrograms[] = {{DEMO_PATH, "morvel-demo"}, {TAGDUMP_PATH, "tagdump"}, {GLYPHSHEET_PATH, "glyphsheet"}};

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    std::vector<std::string> helps = {"--help", "--help --version", "--help no/such/file"};
#ifdef _WIN32
    helps.push_back("/?");
#endif
    for (const Program& p : kPrograms) {
        for (const std::string& args : helps) {
            SCOPED_TRACE(std::string(p.name) + " " + args);
            const Outcome r = run(p.path, args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind(std::string("Usage: ") + p.name + " [OPTION]...", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version  output version information and exit\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
        const Outcome v = run(p.path, "--version");
        EXPECT_EQ(v.status, 0) << p.name;
        EXPECT_EQ(v.out.rfind(std::string(p.name) + " (Morvel text) " MORVEL_VERSION "\n", 0), 0u) << v.out;
        EXPECT_NE(v.out.find("MIT License"), std::string::npos) << v.out;
        EXPECT_EQ(v.err, "") << p.name;
    }
    // Not taken for file names: glyphsheet wrote no sheet called --help.
    EXPECT_FALSE(fs::exists("--help"));
    EXPECT_FALSE(fs::exists("--version"));
}

TEST(CommandLine, UnknownOptionsAndExtraOperandsAreUsageErrors) {
    struct Case {
        const char* path;
        const char* name;
        std::string args, problem;
    };
    for (const Case& c : std::vector<Case>{
             {TAGDUMP_PATH, "tagdump", "--bogus", "unrecognized option '--bogus'"},
             {TAGDUMP_PATH, "tagdump", "-x", "unrecognized option '-x'"},
             {TAGDUMP_PATH, "tagdump", "a b", "extra operand 'b'"},
             {TAGDUMP_PATH, "tagdump", "-- a b", "extra operand 'b'"},
             {GLYPHSHEET_PATH, "glyphsheet", "--output=x.png", "unrecognized option '--output=x.png'"},
             {GLYPHSHEET_PATH, "glyphsheet", "a.png b.png", "extra operand 'b.png'"},
         }) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        const Outcome r = run(c.path, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.name) + ": " + c.problem + "\nUsage: " + c.name + " [OPTION]... " +
                             (c.path == std::string(TAGDUMP_PATH) ? "[FILE]" : "[OUT.png]") + "\nTry '" + c.name +
                             " --help' for more information.\n");
    }
    for (const char* name : {"--output=x.png", "a.png", "b.png", "--bogus"}) EXPECT_FALSE(fs::exists(name)) << name;
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    const fs::path folder = testsupport::ownTempPath("dashes");
    fs::create_directories(folder);
    const fs::path dashed = folder / "-t.txt";
    std::ofstream(dashed, std::ios::binary) << "t";
    const Outcome file = run(TAGDUMP_PATH, "-- " + quoted(utf8(dashed)));
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "true\n");
    const Outcome stdinAfterDashes = run(TAGDUMP_PATH, "-- -");  // "-" is still standard input
    EXPECT_EQ(stdinAfterDashes.status, 1);
    EXPECT_EQ(stdinAfterDashes.err, "error: Invalid char  at position 0 (the input is empty)\n");

    const fs::path sheet = folder / "--help.png";
    const Outcome drawn = run(GLYPHSHEET_PATH, "-- " + quoted(utf8(sheet)));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(fs::exists(sheet));
}

TEST(CommandLine, TheDemoIgnoresEveryOtherArgument) {
    const std::string logLine = "Test.cpp:26: [width:, 464, height:, 116]\n";
    for (const std::string& args : {std::string(), std::string("--bogus file -x"), std::string("-- --help")}) {
        const Outcome r = run(DEMO_PATH, args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.out, logLine) << args;
    }
}

#ifndef _WIN32
TEST(CommandLine, SlashQuestionMarkIsAFileNameOutsideWindows) {
    const Outcome r = run(TAGDUMP_PATH, "/?");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("tagdump: cannot read /?: ", 0), 0u) << r.err;
}
#endif

}  // namespace
