// BuiltinModuleTest.cpp - the loader where modules are linked into the
// program (the web build): the window module comes from the table of
// built-in modules through the loader's usual path, and a name the table
// does not hold fails as a missing file does.
#include "platform/host/ModuleLoader.h"
#include "platform/os/SharedLibrary.h"
#include "runtime/Error.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Process.h"

namespace {

TEST(BuiltinModule, TheWindowModuleLoadsFromAnyFolder) {
    for (const char* folder : {"", "/", "/nowhere", "relative/folder"}) {
        testsupport::ScopedEnv path("NME_MODULE_PATH", std::string(folder));
        nme::loadNativeModule();
        const NmeModuleApi* api = nme::nativeModule();
        ASSERT_NE(api, nullptr) << folder;
        EXPECT_EQ(api->version, NME_MODULE_API_VERSION);
        EXPECT_EQ(api, nme::openNativeModule(folder));
    }
}

TEST(BuiltinModule, ANameMissingFromTheTableFailsAsAMissingFile) {
    std::string reason;
    EXPECT_EQ(nme::os::openLibrary("/lib/libother.so", reason), nullptr);
    EXPECT_EQ(reason, "/lib/libother.so: no such module built into the program");
    void* module = nme::os::openLibrary(nme::os::modulePath("anywhere"), reason);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(nme::os::librarySymbol(module, "nme_other_api"), nullptr);
    EXPECT_NE(nme::os::librarySymbol(module, "nme_module_api"), nullptr);
}

TEST(BuiltinModule, WithoutAPageTheWindowDoesNotOpen) {
    nme::loadNativeModule();
    char error[128] = {};
    EXPECT_NE(nme::nativeModule()->open("NME", 1024, 768, 0, error, sizeof error), 0);
    EXPECT_STREQ(error, "Could not open window: no web page here to draw on");
    EXPECT_NE(nme::nativeModule()->open("NME", 0, 768, 0, error, sizeof error), 0);
    EXPECT_STREQ(error, "Could not open window: invalid size 0 x 768");
}

// Exceptions are on in the web build's compile and link flags: a throw
// leaves a call and is caught, with the destructors on the way run.
struct CountsUnwinding {
    int& count;
    ~CountsUnwinding() { ++count; }
};

[[gnu::noinline]] void raise(int& unwound) {
    CountsUnwinding guard{unwound};
    throw rt::Error("raised across a call");
}

TEST(BuiltinModule, AThrowIsCaughtAcrossACall) {
    int unwound = 0;
    try {
        raise(unwound);
        FAIL() << "not thrown";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "raised across a call");
    }
    EXPECT_EQ(unwound, 1);
}

}  // namespace
