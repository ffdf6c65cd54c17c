// FakeNativeModule.cpp - stand-ins for libnme.so that the loader must refuse.
// Built twice: with FAKE_MODULE_WITHOUT_ENTRY it exports no nme_module_api at
// all; without it, nme_module_api serves no interface version.
#include "platform/NativeModule.h"

#ifdef FAKE_MODULE_WITHOUT_ENTRY
extern "C" NME_EXPORT int nme_something_else(void) { return 0; }
#else
extern "C" NME_EXPORT const NmeModuleApi* nme_module_api(uint32_t) { return nullptr; }
#endif
