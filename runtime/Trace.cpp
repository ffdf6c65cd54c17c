/*
 * Turns a value and an optional source position into one line of text and passes both to a single
 * replaceable hook. trace calls the hook installed at that moment, at first defaultTrace, which
 * writes the line from formatTraceLine to standard output.
 */
#include "runtime/Trace.h"

#include <cstdio>

namespace rt {

namespace {
TraceHook& hook() {
    static TraceHook h = defaultTrace;
    return h;
}
}  // namespace

std::string formatTraceLine(const Value& v, const PosInfos* pos) {
    std::string line = pos ? pos->fileName : std::string("?");
    line += ':';
    line += std::to_string(pos ? pos->lineNumber : 0);
    line += ": ";
    line += v.toString();
    line += '\n';
    return line;
}

void defaultTrace(const Value& v, const PosInfos* pos) {
    std::string line = formatTraceLine(v, pos);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// An empty hook restores the default, because calling an empty std::function would throw.
void setTraceHook(TraceHook h) { hook() = h ? std::move(h) : TraceHook(defaultTrace); }

void trace(const Value& v, const PosInfos* pos) { hook()(v, pos); }

std::string baseName(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace rt
