// Trace.h - the program's log line.
//
//     rt::PosInfos pos{"Test.cpp", 26, "Test", "new"};
//     rt::trace(list, &pos);        // "Test.cpp:26: [width:, 464, ...]\n"
//     rt::trace(list, RT_HERE("Test", "new"));   // this file and line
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
inline void trace(const Value& v, const PosInfos& pos) { trace(v, &pos); }

// The position of the line it stands on: this file's name without its
// folders, and the line number.
#define RT_HERE(className, methodName) (::rt::PosInfos{::rt::baseName(__FILE__), __LINE__, (className), (methodName)})
std::string baseName(const char* path);
void setTraceHook(TraceHook hook);
// The default hook's line, line end included.
std::string formatTraceLine(const Value& v, const PosInfos* pos);
void defaultTrace(const Value& v, const PosInfos* pos);

}  // namespace rt
