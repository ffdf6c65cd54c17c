// Error.h - the runtime's exception. The raised value is normally a string
// holding the message; a decoder may raise any decoded value.
//
//     throw rt::Error("Invalid object");
//     catch (const rt::Error& e) { puts(e.what()); e.value(); }
#pragma once

#include "runtime/Value.h"

#include <exception>
#include <string>
#include <string_view>

namespace rt {

// `text` as an error line writes it: every byte outside printable ASCII
// (0x20-0x7e) as \xHH with lowercase digits, so that input bytes quoted in
// a message reach no terminal raw and a NUL stays visible.
std::string printable(std::string_view text);
void appendPrintable(std::string& out, char c);

class Error : public std::exception {
public:
    explicit Error(std::string message);
    explicit Error(Value raised);
    // A raised value with a text chosen by the raiser (the text form of a
    // large shared graph can be far too long to write).
    Error(Value raised, std::string text);
    const Value& value() const noexcept { return value_; }
    // The text form of the raised value.
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    Value value_;
    std::string text_;
};

}  // namespace rt
