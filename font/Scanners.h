// Scanners.h - the decoder's scanners: pure functions over a byte range.
//
// Each scanner reads [p, end) and neither allocates a runtime value nor
// reads outside the range; the grammar (Unserializer.cpp) decides what the
// result means. The number scanners sit on the font's hot path and are
// defined here inline; the rest live in Scanners.cpp.
//
//     double d;  const char* stop = scanFloat(p, end, d);   // "1.5e3" -> 1500
//     int32_t k; stop = scanInt(p, end, k);                  // "-12"   -> -12
//     if (hasUrlEscapes(p, end)) text = unescapeUrl(p, end); // "a%20b" -> "a b"
//     decodeBase64(p, end, codes, bytes);                    // false on a stray character
//     scanDate(p, end, date);                                // "YYYY-MM-DD hh:mm:ss"
#pragma once

#include "runtime/Value.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::font {

// Numbers ---------------------------------------------------------------------

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters a float run may hold: the run ends at the first other one.
inline constexpr std::array<bool, 256> kFloatChar = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("+,-./0123456789eE")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

inline constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the longest leading decimal number of [p, end), else NaN; out
// of range it is +-infinity or +-0. The exact but slow path of scanFloat.
double parseFloatText(const char* p, const char* end);

// Reads the float text at [p, end): returns where its run of float
// characters ends and stores the value. Short numbers take the exact fast
// path: a mantissa below 2^53 and a power of ten up to 1e22 are both exact
// doubles, so one IEEE multiplication or division rounds correctly. Anything
// else goes to parseFloatText.
inline const char* scanFloat(const char* p, const char* end, double& value) {
    const char* start = p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && isDigit(*p); ++p, ++digits, ++fractionDigits)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    int exponent = 0;
    bool plain = digits > 0 && digits <= 19;
    if (plain && p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q < end && (*q == '-' || *q == '+')) negativeExponent = *q++ == '-';
        if (q < end && isDigit(*q)) {
            for (; q < end && isDigit(*q) && exponent < 100000; ++q) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
            p = q;
        }
    }
    while (p < end && kFloatChar[static_cast<unsigned char>(*p)]) ++p;  // the rest of the run
    const int exp10 = exponent - fractionDigits;
    if (plain && mantissa <= (uint64_t(1) << 53) && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(static_cast<int64_t>(mantissa));  // exact: at most 2^53
        d = exp10 < 0 ? d / kExactPowersOf10[-exp10] : d * kExactPowersOf10[exp10];
        value = negative ? -d : d;
    } else {
        value = parseFloatText(start, p);
    }
    return p;
}

// A decimal integer at [p, end): an optional leading "-", then digits. Too
// many digits wrap like 32-bit signed arithmetic; no digits read 0.
inline const char* scanInt(const char* p, const char* end, int32_t& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint32_t k = 0;  // wraps without overflow
    for (; p < end && isDigit(*p); ++p) k = k * 10u + static_cast<uint32_t>(*p - '0');
    value = static_cast<int32_t>(negative ? 0u - k : k);
    return p;
}

// URL escapes -----------------------------------------------------------------

// Whether [p, end) holds anything unescapeUrl would change ("%" or "+").
bool hasUrlEscapes(const char* p, const char* end);

// "+" becomes a space and "%hh" the byte hh; a digit that is no hex digit
// counts as 0, a "%" with one character left takes it as the high half, and
// a trailing "%" is dropped.
std::string unescapeUrl(const char* p, const char* end);

// Base64 ----------------------------------------------------------------------

// Character (as unsigned byte) to its index in `alphabet`, -1 outside it.
std::array<int8_t, 256> base64Codes(std::string_view alphabet);

// Appends the bytes that [p, end) stands for under `codes`; a short last
// group of 2 or 3 characters gives 1 or 2 bytes, a lone one none. False at
// the first character outside the alphabet.
bool decodeBase64(const unsigned char* p, const unsigned char* end, const std::array<int8_t, 256>& codes,
                  std::vector<uint8_t>& out);

// Dates -----------------------------------------------------------------------

// The length of the text scanDate reads.
constexpr int32_t kDateLength = 19;

// Reads "YYYY-MM-DD hh:mm:ss" (month 1-12, day 1-31, hours 0-23, minutes and
// seconds 0-59) at the start of [p, end) into `out`; false when it does not
// fit, with `out` then partly written.
bool scanDate(const char* p, const char* end, rt::Date& out);

}  // namespace morvel::font
