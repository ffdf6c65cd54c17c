// The trace line: its text and its hook.
#include "runtime/Trace.h"
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using rt::Value;

namespace {

// Checks the text of a trace line, its default route to standard output, and a hook that receives
// the value instead. The hook outlasts the call that sets it, so the test that installs one clears
// it again with nullptr.
TEST(Trace, LineFormat) {
    auto list = rt::Array::make();
    list->push(Value::string("width:"));
    list->push(Value(int32_t(464)));
    list->push(Value::string("height:"));
    list->push(Value(int32_t(116)));
    rt::PosInfos pos{"Test.cpp", 26, "Test", "new"};
    EXPECT_EQ(rt::formatTraceLine(Value(list), &pos), "Test.cpp:26: [width:, 464, height:, 116]\n");
    EXPECT_EQ(rt::formatTraceLine(Value(), nullptr), "?:0: null\n");

    ::testing::internal::CaptureStdout();
    rt::trace(Value(int32_t(-3)), &pos);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Test.cpp:26: -3\n");
}

TEST(Trace, HookReplacesTheDefault) {
    std::string seen;
    rt::setTraceHook([&](const Value& v, const rt::PosInfos*) { seen = v.toString(); });
    rt::trace(Value::string("hi"));
    // The hook captures seen by reference, so it has to go before this function returns.
    rt::setTraceHook(nullptr);
    EXPECT_EQ(seen, "hi");
}

}  // namespace
