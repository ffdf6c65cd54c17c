// The process entry: its start-up order and its catch-all.
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "runtime/Object.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs rt::runProcess with small lambdas as its steps and checks what comes out: the order of the
// steps, the printed line, the exit status and the text given to onError. Resources come first,
// then class registration, the classes' static initialisers and main; an exception on the way
// becomes one "Error : ..." line and a non-zero status. The registry is shared by the whole
// process, so tests that register classes clear it before and after. Callbacks run later through
// rt::runCallback report to the onError given to the latest runProcess.
TEST(Entry, RunsTheStepsInOrder) {
    rt::clearRegistry();
    std::string order;
    static rt::ClassInfo a, b;
    a.name = "test.A";
    a.staticInit = [&] { order += "initA "; };
    b.name = "test.B";
    b.staticInit = [&] { order += "initB "; };
    int status = rt::runProcess({
        .registerResources = [&] { order += "resources "; },
        .registerClasses =
            [&] {
                order += "classes ";
                rt::registerClass(a);
                rt::registerClass(b);
            },
        .main = [&] { order += "main"; },
    });
    EXPECT_EQ(status, 0);
    // A is registered before B, yet B is initialised first: static initialisers run from the last
    // registered class back to the first.
    EXPECT_EQ(order, "resources classes initB initA main");
    rt::clearRegistry();
}

TEST(Entry, CatchAllPrintsTheErrorAndFails) {
    rt::clearRegistry();
    static rt::ClassInfo broken;
    broken.name = "test.Broken";
    // Thrown during static initialisation, after registration and before main, so mainRan must
    // stay false.
    broken.staticInit = [] { throw rt::Error("module nme not found"); };
    bool mainRan = false;
    ::testing::internal::CaptureStdout();
    int status = rt::runProcess({.registerResources = {},
                                 .registerClasses = [] { rt::registerClass(broken); },
                                 .main = [&] { mainRan = true; }});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error : module nme not found\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(mainRan);
    rt::clearRegistry();
}

// The raised text keeps its bytes; the line shows those outside printable
// ASCII as \xHH, and running out of memory has its own line and status.
TEST(Entry, ErrorLinesArePrintableAndOutOfMemoryIsNamed) {
    // The first row passes its length, 24, because the text holds a zero byte that would otherwise
    // end it after "Invalid char ".
    struct Row {
        std::function<void()> main;
        std::string line;
        int status;
    } rows[] = {
        {[] { throw rt::Error(std::string("Invalid char \0 at \x1b[2J\xff\n", 24)); },
         "Error : Invalid char \\x00 at \\x1b[2J\\xff\\x0a\n", rt::kExitFailure},
        {[] { throw std::bad_alloc(); }, "Error : out of memory (std::bad_alloc)\n", rt::kExitOutOfMemory},
        {[] { throw std::runtime_error("tab\there"); }, "Error : tab\\x09here\n", rt::kExitFailure},
    };
    for (const Row& r : rows) {
        rt::clearRegistry();
        ::testing::internal::CaptureStdout();
        const int status = rt::runProcess({.registerResources = {}, .registerClasses = {}, .main = r.main});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.line);
        EXPECT_EQ(status, r.status);
    }
    // Space and ~ are the two ends of printable ASCII and stay as they are, while 0x7f just past
    // them is escaped. A backslash is not doubled, so the result can't always be turned back into
    // the original bytes.
    EXPECT_EQ(rt::printable(std::string("a\0\x7f\x80~ \\", 7)), "a\\x00\\x7f\\x80~ \\");
}

// What the system's event loop calls after main returned (a page's) has the
// same catch-all: the same lines and statuses, told to the process's onError.
TEST(Entry, CallbacksAfterMainHaveTheSameCatchAll) {
    rt::clearRegistry();
    std::vector<std::string> told;
    EXPECT_EQ(rt::runProcess({.registerResources = {},
                              .registerClasses = {},
                              .main = [] {},
                              .onError = [&](std::string_view m) { told.emplace_back(m); }}),
              0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rt::runCallback([] {}), rt::kExitSuccess);
    EXPECT_EQ(rt::runCallback([] { throw rt::Error("step failed"); }), rt::kExitFailure);
    EXPECT_EQ(rt::runCallback([] { throw std::bad_alloc(); }), rt::kExitOutOfMemory);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error : step failed\nError : out of memory (std::bad_alloc)\n");
    // The listener gets the bare message, without the "Error : " prefix and, for a failed
    // allocation, without the exception's name. The callback that succeeded told it nothing.
    EXPECT_EQ(told, (std::vector<std::string>{"step failed", "out of memory"}));
    rt::runProcess({.registerResources = {}, .registerClasses = {}, .main = {}});  // no listener left pointing here
}

}  // namespace
