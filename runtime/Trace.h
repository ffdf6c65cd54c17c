// Trace.h - the program's log line.
//
//     rt::PosInfos pos{"Test.cpp", 26, "Test", "new"};
//     rt::trace(list, &pos);        // "Test.cpp:26: [width:, 464, ...]\n"
//
// `trace` hands the value and its position to the trace hook. The default
// hook writes "%s:%d: %s\n" to standard output ("?" and 0 without a position)
// and flushes, so the line shows at once even through a pipe.
#pragma once

#include "runtime/Value.h"

#include <functional>
#include <string>

namespace rt {

struct PosInfos {
    std::string fileName;
    int32_t lineNumber = 0;
    std::string className;
    std::string methodName;
};

using TraceHook = std::function<void(const Value& v, const PosInfos* pos)>;

void trace(const Value& v, const PosInfos* pos = nullptr);
void setTraceHook(TraceHook hook);
// The default hook's line, line end included.
std::string formatTraceLine(const Value& v, const PosInfos* pos);
void defaultTrace(const Value& v, const PosInfos* pos);

}  // namespace rt
