// Numbers.h - doubles read from and written as text, the same bits and the
// same characters on every target (Linux, Windows, the web).
//
//     double d = 0;
//     auto [end, ec] = rt::parseDouble(text.data(), text.data() + text.size(), d);
//     char buf[rt::kMaxDoubleText];
//     out.append(buf, rt::formatDouble(buf, buf + sizeof buf, d).ptr);
//
// Reading is fast_float's correctly rounded conversion on every target: the C
// libraries' own ones differ (mingw's is a last bit off for some long
// decimals, emscripten's libc++ has no floating-point from_chars at all).
// Writing is std::to_chars where the standard library has it for doubles,
// and otherwise a fallback through snprintf that gives the same text.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>

namespace rt {

// Room for the longest text formatDouble writes ("-2.2250738585072014e-308").
constexpr size_t kMaxDoubleText = 32;

// As std::from_chars(first, last, value, std::chars_format::general): a
// decimal in fixed or scientific form, "inf", "infinity" or "nan" (any case),
// an optional leading '-' and no '+'. A finite number too large for a double,
// or one whose non-zero digits round to zero, gives
// errc::result_out_of_range with ptr past it, and `value` is left as it was;
// no number at all gives errc::invalid_argument with ptr == first.
std::from_chars_result parseDouble(const char* first, const char* last, double& value) noexcept;

// As std::to_chars(first, last, value): the fewest digits that read back as
// `value` (the nearest such when there are several), in fixed or scientific
// form, whichever is shorter ("1e+22", "0.001", "1e-05", "123456"),
// "inf", "-inf", "nan" and "-nan" for the others.
std::to_chars_result formatDouble(char* first, char* last, double value) noexcept;

// formatDouble's fallback through snprintf, used where the standard library
// lacks std::to_chars for doubles; here so that a test can hold it against
// std::to_chars where both exist.
std::to_chars_result formatDoubleWithPrintf(char* first, char* last, double value) noexcept;

// The text of a double as the runtime's text and tagdump write it: "NaN",
// "Infinity", "-Infinity", or formatDouble's digits, appended to `out`.
void appendDoubleText(std::string& out, double value);

}  // namespace rt
