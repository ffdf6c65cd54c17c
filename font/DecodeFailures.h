// DecodeFailures.h - how the decoder's files raise their errors.
//
// Kept out of line so that the recursive readers keep small frames. Not part
// of the decoder's interface; see Unserializer.cpp for the messages.
#pragma once

#include "runtime/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace morvel::font::decode {

[[noreturn, gnu::noinline, gnu::cold]] inline void fail(const char* message) { throw rt::Error(message); }

// "MESSAGE at position P".
[[noreturn, gnu::noinline, gnu::cold]] inline void failAt(std::string_view message, int64_t position) {
    throw rt::Error(std::string(message) + " at position " + std::to_string(position));
}

// "Invalid char C at position P", with no C at the end of the text (a NUL
// byte inside it is a character like any other).
[[noreturn, gnu::noinline, gnu::cold]] inline void failChar(int c, int32_t position, bool atEnd) {
    std::string m = "Invalid char ";
    if (!atEnd) m += static_cast<char>(c);
    failAt(m, position);
}

// PREFIX followed by NAME.
[[noreturn, gnu::noinline, gnu::cold]] inline void failNamed(const char* prefix, std::string_view name) {
    throw rt::Error(prefix + std::string(name));
}

}  // namespace morvel::font::decode
