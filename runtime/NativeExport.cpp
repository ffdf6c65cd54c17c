/*
 * Hands native modules a constant table whose notice writes one line to stderr, empty for null
 * text.
 */
#include "runtime/NativeExport.h"

#include <cstdio>

namespace {

void writeNotice(const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
}

constexpr NmeRuntimeApi runtimeApi{NME_RUNTIME_API_VERSION, &writeNotice};

}  // namespace

extern "C" const NmeRuntimeApi* nme_runtime_api(void) { return &runtimeApi; }
