// Win32Text.h - text between UTF-8 (everywhere outside the Win32 calls) and
// the system's UTF-16, and the system's message for an error code. Header
// only: the OS layer's Win32 files (FilesWin32.cpp, SharedLibraryWin32.cpp)
// and the Windows window module (which links none of the executable's code)
// all use it.
//
//     CreateWindowExW(..., nme::win32::wideFromUtf8(title).c_str(), ...);
//     fail("Could not open window: " + nme::win32::systemMessage(GetLastError()));
//     fail(path + ": " + nme::win32::systemMessage(ERROR_BAD_EXE_FORMAT, path));  // "... for <path>."
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace nme::win32 {

inline std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return L"";
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

inline std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// `message` with its insert %1 (a system text's placeholder, such as the
// file in "%1 is not a valid Win32 application.") replaced by `first`, and
// any other insert (%2, %3, ...) dropped.
inline std::string fillInserts(std::string_view message, std::string_view first) {
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
        size_t digits = 0;
        while (message[i] == '%' && i + 1 + digits < message.size() && message[i + 1 + digits] >= '0' &&
               message[i + 1 + digits] <= '9')
            ++digits;
        if (digits == 0) {
            out += message[i];
            continue;
        }
        if (message.substr(i + 1, digits) == "1") out += first;
        i += digits;
    }
    return out;
}

// The system's text for an error code, as UTF-8 without its line end; its
// insert %1, where it has one, names `subject` (others are dropped).
inline std::string systemMessage(DWORD code, std::string_view subject = {}) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return fillInserts(utf8FromWide(message), subject);
}

}  // namespace nme::win32
