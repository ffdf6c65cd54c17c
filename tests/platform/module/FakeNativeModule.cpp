// FakeNativeModule.cpp - stand-ins for libnme.so that the loader must refuse.
// Built three times: with FAKE_MODULE_WITHOUT_ENTRY it exports no
// nme_module_api at all; with FAKE_MODULE_OLD_VERSION it answers whatever
// version is asked for with a table of interface version 1 (which ends
// before presentRects); otherwise it serves no interface version.
#include "platform/module/NativeModule.h"

#ifdef FAKE_MODULE_WITHOUT_ENTRY
extern "C" NME_EXPORT int nme_something_else(void) { return 0; }
#elif defined(FAKE_MODULE_OLD_VERSION)
namespace {
struct VersionOneApi {
    uint32_t version;
    void* operations[5];
};
const VersionOneApi versionOne{1, {}};
}  // namespace
extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t) {
    return reinterpret_cast<const NmeModuleApi*>(&versionOne);
}
#else
extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t) { return nullptr; }
#endif
