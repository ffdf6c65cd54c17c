/*
 * Pairs a raised value with its text, and escapes bytes for error lines.
 */
#include "runtime/Error.h"

namespace rt {

void appendPrintable(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Unsigned, so byte 0xe9 gives the digits 14 and 9 rather than a negative index.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
        out += c;
        return;
    }
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) appendPrintable(out, c);
    return out;
}

// value_ is declared before text_, so it reads the message before the move.
Error::Error(std::string message) : value_(Value::string(message)), text_(std::move(message)) {}
Error::Error(Value raised) : value_(std::move(raised)), text_(value_.toString()) {}
Error::Error(Value raised, std::string text) : value_(std::move(raised)), text_(std::move(text)) {}

}  // namespace rt
