// Scanners.h - the decoder's scanners: pure functions over a byte range.
//
// Each scanner reads [p, end) and neither allocates a runtime value nor
// reads outside the range; the grammar (Unserializer.cpp) decides what the
// result means. The number scanners sit on the font's hot path and are
// defined here inline; the run scanners (called once a run) and the rest
// live in Scanners.cpp.
//
//     double d;  const char* stop = scanFloat(p, end, d);   // "1.5e3" -> 1500
//     int32_t k; stop = scanInt(p, end, k);                  // "-12"   -> -12
//     std::vector<double> v; stop = scanFloatRun(p, end, v); // "d1d-2.5h" -> {1, -2.5}, stop at "h"
//     if (hasUrlEscapes(p, end)) text = unescapeUrl(p, end); // "a%20b" -> "a b"
//     decodeBase64(p, end, codes, bytes);                    // false on a stray character
//     scanDate(p, end, date);                                // "YYYY-MM-DD hh:mm:ss"
#pragma once

#include "runtime/Value.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

inline constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the longest leading decimal number of [p, end), else NaN; out
// of range it is +-infinity or +-0. The exact but slow path of scanFloat.
double parseFloatText(const char* p, const char* end);

// Reads the float text at [p, end): returns where its run of float
// characters ends and stores the value. Short numbers take the exact fast
// path: a mantissa below 2^53 and a power of ten up to 1e22 are both exact
// doubles, so one IEEE multiplication or division rounds correctly. Anything
// else goes to parseFloatText. Byte by byte; scanFloat takes the common
// short forms faster and hands the rest to this one.
inline const char* scanFloatBytewise(const char* p, const char* end, double& value) {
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

// The fast number paths look at a window of 32 bytes: the text itself where
// that many are left, else a zero-padded copy of its tail (a zero byte is
// neither a digit nor a float character, so the number ends where the text
// does).
struct NumberWindow {
    static constexpr ptrdiff_t kSize = 32;
    char padded[kSize];
    const char* bytes;

    NumberWindow(const char* p, const char* end) {
        if (end - p >= kSize) {
            bytes = p;
            return;
        }
        std::memset(padded, 0, sizeof padded);
        if (end > p) std::memcpy(padded, p, static_cast<size_t>(end - p));
        bytes = padded;
    }
};

// Bit i is set where byte i of the 16 at `s` is a decimal digit
// (`digits`) or a float character (`floatChars`).
struct CharClasses {
    uint32_t digits;
    uint32_t floatChars;
};

inline CharClasses classify16(const char* s) {
#ifdef __SSE2__
    // Byte c lies in [lo, hi] when c + (128 - lo), taken as signed, is below
    // -128 + (hi - lo + 1): one signed compare per range.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(128 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const __m128i signOrDigit = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(128 - '+'))),
                                               _mm_set1_epi8(static_cast<char>(-128 + ('9' - '+' + 1))));
    const __m128i exponentMark = _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
    return {static_cast<uint32_t>(_mm_movemask_epi8(digit)),
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(signOrDigit, exponentMark)))};
#else
    CharClasses c{0, 0};
    for (int i = 0; i < 16; ++i) {
        c.digits |= static_cast<uint32_t>(isDigit(s[i])) << i;
        c.floatChars |= static_cast<uint32_t>(kFloatChar[static_cast<unsigned char>(s[i])]) << i;
    }
    return c;
#endif
}

// Length of the run of set bits from bit 0 of a 16-bit class mask.
inline int leadingRun(uint32_t mask) { return std::countr_one(mask & 0xFFFFu); }

inline constexpr uint64_t kDigitScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The value of the first `n` (0 to 8) digit bytes of the little-endian
// word `v` (first digit in the low byte): they are shifted to the top, the
// bytes before them becoming leading zeros, then summed pairwise in three
// multiplies. No branch on `n`: the digit counts of a run vary
// unpredictably.
inline uint64_t wordDigitsValue(uint64_t v, int n) {
    const int drop = 4 * (8 - n);  // twice, so that n = 0 shifts all 64 bits out
    v = v << drop << drop;
    v = (v & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
    v = (v & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
    return (v & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
}

// The value of the `n` (0 to 8) decimal digits at `s`; reads 8 bytes.
inline uint64_t digitsValue(const char* s, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, s, sizeof v);
        return wordDigitsValue(v, n);
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    return v;
}

// 10^-k for k = 0 to 8 as head + tail: the head is its first 26 bits
// (A / 2^s with A below 2^26), the tail the rest rounded to a double.
struct ReciprocalSplit {
    double head, tail;
};

constexpr ReciprocalSplit reciprocalSplit(int k) {
    uint64_t power = 1;
    for (int i = 0; i < k; ++i) power *= 10;
    uint64_t scale = 1;  // 2^s, at most 2^53
    while (scale / power < (uint64_t(1) << 25)) scale <<= 1;
    const uint64_t a = scale / power;
    const uint64_t rest = scale - a * power;  // below 10^k
    return {static_cast<double>(a) / static_cast<double>(scale),
            static_cast<double>(rest) / static_cast<double>(power) / static_cast<double>(scale)};
}

inline constexpr ReciprocalSplit kReciprocalsOf10[] = {
    reciprocalSplit(0), reciprocalSplit(1), reciprocalSplit(2), reciprocalSplit(3), reciprocalSplit(4),
    reciprocalSplit(5), reciprocalSplit(6), reciprocalSplit(7), reciprocalSplit(8),
};

// Below this a mantissa takes the multiply path of shortDecimal.
inline constexpr uint64_t kShortMantissaLimit = 100000000;

// `magnitude` with the sign bit set when `negative`, without a branch:
// signs alternate unpredictably in outlines.
inline double withSign(double magnitude, bool negative) {
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits |= uint64_t(negative) << 63;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The value of a short decimal, mantissa / 10^fractionDigits, correctly
// rounded as parseDouble rounds it. For a mantissa below 10^8 and up to 8
// fraction digits (smallDecimal): m * head + m * tail, two multiplications
// and an addition in place of a division. m * head is exact (27 + 26 bits),
// and the one rounding of the sum lands where the division's does: checked
// for every such mantissa and digit count. It needs each operation rounded
// to double on its own (no x87 excess precision; the decoder is built
// without fused multiply-add). Other mantissas (at most 2^53, exact as a
// double) are divided by the exact power of ten: one correctly rounded IEEE
// division.
inline double smallDecimal(uint64_t mantissa, int fractionDigits, bool negative) {
    const double m = static_cast<double>(static_cast<int64_t>(mantissa));
#if FLT_EVAL_METHOD == 0
    const ReciprocalSplit& r = kReciprocalsOf10[fractionDigits];
    return withSign(m * r.head + m * r.tail, negative);
#else
    return withSign(m / kExactPowersOf10[fractionDigits], negative);
#endif
}

inline double shortDecimal(uint64_t mantissa, int fractionDigits, bool negative) {
    if (mantissa < kShortMantissaLimit) return smallDecimal(mantissa, fractionDigits, negative);
    const double m = static_cast<double>(static_cast<int64_t>(mantissa));
    return withSign(m / kExactPowersOf10[fractionDigits], negative);
}

// Byte masks of the top k bytes of a word, for k = 0 to 8.
inline constexpr uint64_t kTopBytes[] = {0,
                                         0xFF00000000000000ull,
                                         0xFFFF000000000000ull,
                                         0xFFFFFF0000000000ull,
                                         0xFFFFFFFF00000000ull,
                                         0xFFFFFFFFFF000000ull,
                                         0xFFFFFFFFFFFF0000ull,
                                         0xFFFFFFFFFFFFFF00ull,
                                         0xFFFFFFFFFFFFFFFFull};

// The digits of a decimal of at most 8 bytes at `s`: `intDigits` digits, a
// point and the rest of `digits` digits (or just `intDigits` == `digits`
// digits), as one little-endian word of 8 digit bytes (first digit in the
// low byte) for wordDigitsValue. The word is shifted so that the number's
// last byte is its top one, zeros coming in below, and the digits before
// the point move up over it: the digits then read as one 8-digit number,
// with no shift that depends on where the point was.
inline uint64_t squeezedDigits(const char* s, int intDigits, int digits) {
    const int fractionDigits = digits - intDigits;
    const bool point = fractionDigits > 0;
    const int length = digits + (point ? 1 : 0);
    uint64_t v;
    std::memcpy(&v, s, sizeof v);
    v <<= 8 * (8 - length);
    const uint64_t stay = kTopBytes[point ? fractionDigits : 8];  // the fraction digits, or all for an integer
    return (v & stay) | ((v << 8) & ~stay);
}

// The value of that decimal, as shortDecimal gives it.
inline double wordDecimal(const char* s, int intDigits, int digits, bool negative) {
    const int fractionDigits = digits - intDigits;
    if constexpr (std::endian::native != std::endian::little)
        return smallDecimal(
            digitsValue(s, intDigits) * kDigitScale[fractionDigits] + digitsValue(s + intDigits + 1, fractionDigits),
            fractionDigits, negative);
    return smallDecimal(wordDigitsValue(squeezedDigits(s, intDigits, digits), 8), fractionDigits, negative);
}

#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
// Two decimals at once, as two wordDecimal calls give them: the words of
// squeezedDigits in the two lanes, each step of wordDigitsValue and of
// smallDecimal done on both. The same integer steps, and the same IEEE
// multiplications and addition, each rounded on its own, so the same bits.
inline void twoWordDecimals(uint64_t wordA, int fractionDigitsA, bool negativeA, uint64_t wordB, int fractionDigitsB,
                            bool negativeB, double* out) {
    __m128i v =
        _mm_and_si128(_mm_set_epi64x(static_cast<int64_t>(wordB), static_cast<int64_t>(wordA)), _mm_set1_epi8(0x0F));
    // Byte pairs (first digit low): low * 10 + high in each 16-bit lane.
    v = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                      _mm_srli_epi16(v, 8));
    v = _mm_madd_epi16(v, _mm_set1_epi32(100 | 1 << 16));  // 16-bit pairs: low * 100 + high
    v = _mm_add_epi64(_mm_mul_epu32(v, _mm_set1_epi64x(10000)), _mm_srli_epi64(v, 32));  // below 10^8
    const __m128d m = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 0, 2, 0)));
    const ReciprocalSplit& a = kReciprocalsOf10[fractionDigitsA];
    const ReciprocalSplit& b = kReciprocalsOf10[fractionDigitsB];
    const __m128d d = _mm_add_pd(_mm_mul_pd(m, _mm_set_pd(b.head, a.head)), _mm_mul_pd(m, _mm_set_pd(b.tail, a.tail)));
    const __m128i sign = _mm_set_epi64x(static_cast<int64_t>(uint64_t(negativeB) << 63),
                                        static_cast<int64_t>(uint64_t(negativeA) << 63));
    _mm_storeu_pd(out, _mm_or_pd(d, _mm_castsi128_pd(sign)));
}
#endif

// Reads the float text at [p, end) as scanFloatBytewise does, with the same
// stop and bit for bit the same value. The common form, an optional sign,
// 1 to 8 integer digits and an optional point with 1 to 8 fraction digits,
// ended within 16 bytes by a character that ends the run, is read from the
// digit mask of one vector compare and converted by shortDecimal.
inline const char* scanFloat(const char* p, const char* end, double& value) {
    const NumberWindow window(p, end);
    const char* s = window.bytes;
    const CharClasses c = classify16(s);
    const bool negative = s[0] == '-';
    const int intStart = negative || s[0] == '+' ? 1 : 0;
    const int intDigits = leadingRun(c.digits >> intStart);
    int stop = intStart + intDigits;
    int fractionDigits = 0;
    if (s[stop] == '.') {
        fractionDigits = leadingRun(c.digits >> (stop + 1));
        if (fractionDigits == 0) return scanFloatBytewise(p, end, value);
        stop += 1 + fractionDigits;
    }
    if (intDigits == 0 || intDigits > 8 || fractionDigits > 8 || stop >= 16 || (c.floatChars >> stop & 1))
        return scanFloatBytewise(p, end, value);
    if (stop - intStart <= 8) {
        value = wordDecimal(s + intStart, intDigits, intDigits + fractionDigits, negative);
    } else {
        const uint64_t mantissa = digitsValue(s + intStart, intDigits) * kDigitScale[fractionDigits] +
                                  digitsValue(s + intStart + intDigits + 1, fractionDigits);
        value = shortDecimal(mantissa, fractionDigits, negative);
    }
    return p + stop;
}

// Runs of tagged numbers, the bulk of the font: from a "d" (or "i") tag at
// `p`, reads every number that follows its tag while the next byte is the
// same tag, appends the values to `out` and returns where the run stops.
// Each number reads exactly as scanFloatBytewise (scanInt) reads it. Where
// 80 bytes are left the numbers are found 64 bytes at a time: one mask of
// the bytes that end a number gives every tag in the block, so no number
// waits for the end of the one before it.
const char* scanFloatRun(const char* p, const char* end, std::vector<double>& out);
// The block readers scanFloatRun chooses from, once: the portable one, and
// one in 512-bit vectors (x86-64 with AVX-512 and its byte permutes and
// compresses) where the processor has them. Both read every run alike; a
// caller may name one (Wide runs only where hasWideFloatBlocks()).
enum class FloatBlocks : uint8_t { Portable, Wide };
bool hasWideFloatBlocks();
const char* scanFloatRun(const char* p, const char* end, std::vector<double>& out, FloatBlocks blocks);
const char* scanIntRun(const char* p, const char* end, std::vector<int32_t>& out);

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
