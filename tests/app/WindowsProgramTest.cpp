// demo.exe and tagdump.exe as Windows shows them: the icon and version
// information in their resources, and the demo's error in a box when it
// ran in a console of its own (started from Explorer), which closes with it.
// The box itself is replaced by a file (NME_ERROR_BOX), so nothing waits for
// a click.
#include "app/ErrorBox.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quoted, testsupport::utf8;

// A path of the build as Windows names it (the build's paths are Linux ones,
// which Wine shows as drive Z:).
std::wstring windowsPath(const std::string& path) {
    std::string p = path.starts_with('/') ? "Z:" + path : path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return testsupport::pathFromUtf8(p).wstring();
}

std::wstring versionString(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved, type, count;
};
struct IconGroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(WindowsProgram, CarriesTheIconAndTheVersion) {
    for (const char* program : {DEMO_PATH, TAGDUMP_PATH}) {
        SCOPED_TRACE(program);
        const std::wstring path = windowsPath(program);
        HMODULE image =
            LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(image, nullptr);
        HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
        ASSERT_NE(group, nullptr);
        const auto* header = static_cast<const IconGroupHeader*>(LockResource(LoadResource(image, group)));
        ASSERT_NE(header, nullptr);
        const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
        std::vector<int> sizes;
        for (WORD k = 0; k < header->count; ++k) {
            sizes.push_back(entries[k].width == 0 ? 256 : entries[k].width);
            EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(entries[k].id), MAKEINTRESOURCEW(3)), nullptr);  // RT_ICON
        }
        EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
        FreeLibrary(image);

        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MORVEL_VERSION_MAJOR << 16 | MORVEL_VERSION_MINOR));
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MORVEL_VERSION_PATCH << 16));
        EXPECT_EQ(versionString(info, L"ProductVersion"), testsupport::pathFromUtf8(MORVEL_VERSION).wstring());
        EXPECT_EQ(versionString(info, L"ProductName"), L"Morvel Text Demo");
        const std::wstring name = fs::path(path).filename().wstring();
        EXPECT_EQ(versionString(info, L"OriginalFilename"), name);
        EXPECT_NE(versionString(info, L"LegalCopyright").find(L"MIT License"), std::wstring::npos);
    }
}

TEST(WindowsProgram, ABoxOnlyWhenTheConsoleIsTheProgramsAlone) {
    EXPECT_TRUE(morvel::errorBoxWanted(1));
    EXPECT_FALSE(morvel::errorBoxWanted(2));  // started from a console: the line stays readable there
    EXPECT_FALSE(morvel::errorBoxWanted(0));  // no console at all
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsProgram, TheDemoShowsItsErrorWhenItsConsoleIsItsOwn) {
    const fs::path empty = testsupport::ownTempPath("no-module"), box = testsupport::ownTempPath("box.txt");
    fs::create_directories(empty);
    testsupport::ScopedEnv module("NME_MODULE_PATH", utf8(empty));
    testsupport::ScopedEnv boxed("NME_ERROR_BOX", utf8(box));
    const std::string demo = utf8(fs::path(windowsPath(DEMO_PATH)));

    // From a console, as here: the error line only.
    fs::remove(box);
    EXPECT_EQ(testsupport::runShell(quoted(demo) + " > NUL"), 1);
    EXPECT_FALSE(fs::exists(box));

    // In a console of its own (start makes one, as Explorer does): the box too.
    EXPECT_EQ(testsupport::runShell("start \"\" /wait " + quoted(demo)), 1);
    const std::string shown = readText(box);
    EXPECT_EQ(shown.rfind("The program could not run:\n\nCould not load native module nme (nme.dll): ", 0), 0u)
        << shown;
    EXPECT_NE(shown.find("nme.dll: "), std::string::npos) << shown;
}

}  // namespace
