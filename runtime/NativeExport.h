// NativeExport.h - the one C function the executable exports to native
// modules it loads at run time.
//
// A module finds it without linking against the executable:
//
//     NmeRuntimeApiFn fn = (NmeRuntimeApiFn)dlsym(RTLD_DEFAULT, "nme_runtime_api");
//     const NmeRuntimeApi* rt = fn ? fn() : NULL;
//     if (rt && rt->version >= 1 && rt->notice) rt->notice("nme: using software rendering");
//
// On Windows the module asks GetProcAddress(GetModuleHandle(NULL), ...).
// The symbol is only visible when the executable exports it (CMake
// ENABLE_EXPORTS, i.e. -rdynamic, on Linux; dllexport on Windows) and when
// NativeExport.cpp is linked in; a static library drops objects nothing
// refers to, so the module loader keeps a reference to nme_runtime_api.
#pragma once

#include <stdint.h>

// Marks the C functions that the executable and the native module export to
// each other.
#ifdef _WIN32
#define NME_EXPORT __declspec(dllexport)
#else
#define NME_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NME_RUNTIME_API_VERSION 1u

typedef struct NmeRuntimeApi {
    uint32_t version;  // NME_RUNTIME_API_VERSION
    // A notice for standard error (one line, the line end is added);
    // standard output stays the program's.
    void (*notice)(const char* text);
} NmeRuntimeApi;

typedef const NmeRuntimeApi* (*NmeRuntimeApiFn)(void);

NME_EXPORT const NmeRuntimeApi* nme_runtime_api(void);

#ifdef __cplusplus
}
#endif
