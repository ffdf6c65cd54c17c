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
[[noreturn, gnu::noinline, gnu::cold]] inline void failAt(const char* message, int64_t position) {
    throw rt::Error(std::string(message) + " at position " + std::to_string(position));
}

// "Invalid char C at position P", with no C at the end mark (c == 0).
[[noreturn, gnu::noinline, gnu::cold]] inline void failChar(int c, int32_t position) {
    std::string m = "Invalid char ";
    if (c != 0) m += static_cast<char>(c);
    failAt(m.c_str(), position);
}

// PREFIX followed by NAME.
[[noreturn, gnu::noinline, gnu::cold]] inline void failNamed(const char* prefix, std::string_view name) {
    throw rt::Error(prefix + std::string(name));
}

}  // namespace morvel::font::decode
