// ErrorBox.h on Windows: GetConsoleProcessList and MessageBoxW.
#include "app/ErrorBox.h"

#include "platform/os/Files.h"
#include "platform/os/Win32Text.h"

#include <cstdio>
#include <string>

namespace morvel {

namespace {

constexpr const wchar_t* kTitle = L"Morvel Text Demo";

}  // namespace

void showErrorWhereItCanBeRead(std::string_view message) {
    DWORD processes[2];
    // The call returns the full number of processes even when two slots are too few, so three
    // attached processes give 3. It returns 0 on failure, which also means no box.
    if (!errorBoxWanted(GetConsoleProcessList(processes, 2))) return;
    const std::string text = "The program could not run:\n\n" + std::string(message);
    if (const std::string instead = nme::os::environmentVariable("NME_ERROR_BOX"); !instead.empty()) {
        nme::os::FileHandle f(nme::os::openFile(instead, "wb"));
        if (f) std::fwrite(text.data(), 1, text.size(), f.get());
        // Leaves even if the file did not open, so no box waits for a click.
        return;
    }
    MessageBoxW(nullptr, nme::win32::wideFromUtf8(text).c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace morvel
