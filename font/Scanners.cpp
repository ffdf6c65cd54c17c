// Scanners.cpp - the number-run scanners (called once a run) and the
// scanners that stay off the font's hot path.
#include "font/Scanners.h"

#include "runtime/Numbers.h"

#include <algorithm>
#include <limits>

namespace morvel::font {

namespace {

// For a decimal number that parseDouble found out of range: does its
// magnitude lie above 1 (overflow) rather than below (underflow)?
bool magnitudeAboveOne(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    int64_t exponent10 = 0;  // of the first non-zero digit
    bool seenNonZero = false, afterPoint = false;
    int64_t intDigits = 0, leadingFractionZeros = 0;
    for (; p < end && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        if (!seenNonZero && *p != '0') {
            seenNonZero = true;
            exponent10 = afterPoint ? -(leadingFractionZeros + 1) : 0;
        }
        if (!afterPoint && seenNonZero) ++intDigits;
        if (afterPoint && !seenNonZero) ++leadingFractionZeros;
    }
    if (!seenNonZero) return false;
    if (intDigits > 0) exponent10 = intDigits - 1;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t e = 0;
        for (; p < end && isDigit(*p); ++p) e = std::min<int64_t>(e * 10 + (*p - '0'), 1'000'000'000);
        exponent10 += negative ? -e : e;
    }
    return exponent10 >= 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool readDateField(const char* s, int n, int lo, int hi, int& out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return v >= lo && v <= hi;
}

// Bit masks over the 64 bytes at `s`.
struct BlockClasses {
    uint64_t digits;
    uint64_t floatChars;
};

BlockClasses classify64(const char* s) {
    BlockClasses b{0, 0};
    for (int i = 0; i < 4; ++i) {
        const CharClasses c = classify16(s + 16 * i);
        b.digits |= uint64_t(c.digits) << (16 * i);
        b.floatChars |= uint64_t(c.floatChars) << (16 * i);
    }
    return b;
}

constexpr ptrdiff_t kBlock = 64;
constexpr ptrdiff_t kBlockReach = kBlock + 16;  // digitsValue reads 8 bytes past a digit

// Out of line so that the block loops keep their registers.
[[gnu::noinline, gnu::cold]] double uncommonFloat(const char* p, const char* end) {
    double d;
    scanFloat(p, end, d);
    return d;
}

[[gnu::noinline, gnu::cold]] int32_t longInt(const char* p, const char* end) {
    int32_t k;
    scanInt(p, end, k);
    return k;
}

// Bits first to last - 1.
uint64_t bitSpan(int first, int last) { return (uint64_t(1) << last) - (uint64_t(1) << first); }

// A block holds at most one number a byte: a tag alone is an (uncommon) number.
constexpr size_t kMaxBlockNumbers = kBlock;

// Where a block reader stopped, and how many numbers it wrote.
struct BlockRead {
    const char* stop;
    size_t count;
};

// Where wordDecimal finds a number of a block, and its form.
struct WordNumber {
    uint8_t first;  // offset of its first digit in the block
    uint8_t intDigits;
    uint8_t digits;
    bool negative;
};

// The numbers of a float run whose end lies within the 64 bytes at `base`,
// a "d" tag. Returns where it stopped: at a byte other than "d" that ends a
// number (the run is over) or at the tag of a number that reaches past the
// block. A number of at most 8 bytes after its sign, digits with at most
// one point between them, is read from one word with the point squeezed
// out; any other goes to scanFloat, which stops at the same place: the run
// of float characters ends there.
//
// Two passes: the first finds the numbers, the second converts them. Each
// conversion is a long chain of dependent multiplications; a loop that does
// only those, with no branch and nothing carried from one number to the
// next, lets the processor run several numbers' chains side by side.
BlockRead floatBlock(const char* base, const char* end, double* values) {
    const BlockClasses c = classify64(base);
    const uint64_t nonDigits = ~c.digits;
    uint64_t ends = ~c.floatChars;  // bit 0: the tag
    WordNumber found[kMaxBlockNumbers];
    uint64_t uncommon = 0;  // bit i: number i is read by scanFloat
    size_t count = 0;
    const char* stopped;
    for (;;) {
        const int tag = std::countr_zero(ends);
        ends &= ends - 1;
        if (ends == 0) {
            stopped = base + tag;
            break;
        }
        const int stop = std::countr_zero(ends);
        const bool negative = base[tag + 1] == '-';
        const int first = tag + 1 + (negative ? 1 : 0);
        const uint64_t others = bitSpan(first, stop) & nonDigits;
        const int point = std::countr_zero(others | uint64_t(1) << stop);  // `stop` when there is none
        const int intDigits = point - first;
        const int digits = stop - first - (others ? 1 : 0);
        if (stop - first <= 8 && intDigits > 0 &&
            (others == 0 || ((others & (others - 1)) == 0 && base[point] == '.' && point + 1 < stop))) {
            found[count] = {static_cast<uint8_t>(first), static_cast<uint8_t>(intDigits), static_cast<uint8_t>(digits),
                            negative};
        } else {
            found[count] = {static_cast<uint8_t>(tag), 1, 1, false};  // read again below
            uncommon |= uint64_t(1) << count;
        }
        ++count;
        if (base[stop] != 'd') {
            stopped = base + stop;
            break;
        }
    }
    size_t i = 0;
#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
    for (; i + 2 <= count; i += 2) {
        const WordNumber& a = found[i];
        const WordNumber& b = found[i + 1];
        twoWordDecimals(squeezedDigits(base + a.first, a.intDigits, a.digits), a.digits - a.intDigits, a.negative,
                        squeezedDigits(base + b.first, b.intDigits, b.digits), b.digits - b.intDigits, b.negative,
                        values + i);
    }
#endif
    for (; i < count; ++i) {
        const WordNumber& n = found[i];
        values[i] = wordDecimal(base + n.first, n.intDigits, n.digits, n.negative);
    }
    for (; uncommon; uncommon &= uncommon - 1) {
        const int i = std::countr_zero(uncommon);
        values[i] = uncommonFloat(base + found[i].first + 1, end);
    }
    return {stopped, count};
}

// As floatBlock for an integer run: a number ends at its first non-digit
// after an optional "-".
BlockRead intBlock(const char* base, const char* end, int32_t* values) {
    uint64_t ends = ~classify64(base).digits;  // bit 0: the tag
    size_t count = 0;
    for (;;) {
        const int tag = std::countr_zero(ends);
        ends &= ends - 1;
        const bool negative = base[tag + 1] == '-';
        if (negative) ends &= ends - 1;  // the sign is not a digit
        if (ends == 0) return {base + tag, count};
        const int stop = std::countr_zero(ends);
        const int first = tag + 1 + (negative ? 1 : 0);
        int32_t k;
        if (stop - first == 1) {  // command codes are one digit
            const uint32_t v = static_cast<uint32_t>(base[first] - '0');
            k = static_cast<int32_t>(negative ? 0u - v : v);
        } else if (stop - first <= 8) {
            const uint32_t v = static_cast<uint32_t>(digitsValue(base + first, stop - first));
            k = static_cast<int32_t>(negative ? 0u - v : v);
        } else {
            k = longInt(base + tag + 1, end);
        }
        values[count++] = k;
        if (base[stop] != 'i') return {base + stop, count};
    }
}

// Runs the block reader while 80 bytes are left, then one number at a time.
// The block readers take words as little-endian. The numbers gather in a
// buffer on the stack that goes to `out` when it may not hold another
// block, and at the end: one copy for most runs, not a resize of `out` per
// block.
template <class T, class Block, class One>
const char* scanRun(const char* p, const char* end, char tag, std::vector<T>& out, Block block, One one) {
    constexpr size_t kBuffer = 8 * kMaxBlockNumbers;
    T buffer[kBuffer];
    size_t held = 0;
    while (p < end && *p == tag) {
        if (kBuffer - held < kMaxBlockNumbers) {
            out.insert(out.end(), buffer, buffer + held);
            held = 0;
        }
        if (std::endian::native == std::endian::little && end - p >= kBlockReach) {
            const BlockRead read = block(p, end, buffer + held);
            held += read.count;
            if (read.stop != p) {
                p = read.stop;
                continue;
            }
        }
        p = one(p + 1, end, buffer[held++]);
    }
    out.insert(out.end(), buffer, buffer + held);
    return p;
}

}  // namespace

// Numbers ---------------------------------------------------------------------

const char* scanFloatRun(const char* p, const char* end, std::vector<double>& out) {
    return scanRun(p, end, 'd', out, floatBlock, scanFloat);
}

const char* scanIntRun(const char* p, const char* end, std::vector<int32_t>& out) {
    return scanRun(p, end, 'i', out, intBlock, scanInt);
}

double parseFloatText(const char* p, const char* end) {
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return std::numeric_limits<double>::quiet_NaN();  // one sign only
    }
    double d = 0;
    auto [stop, ec] = rt::parseDouble(p, end, d);
    if (ec == std::errc()) return d;
    if (ec != std::errc::result_out_of_range) return std::numeric_limits<double>::quiet_NaN();
    const bool negative = *p == '-';
    const double magnitude = magnitudeAboveOne(p, stop) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// URL escapes -----------------------------------------------------------------

bool hasUrlEscapes(const char* p, const char* end) {
    return std::find_if(p, end, [](char c) { return c == '%' || c == '+'; }) != end;
}

std::string unescapeUrl(const char* p, const char* end) {
    std::string out;
    out.reserve(static_cast<size_t>(end - p));
    for (; p < end; ++p) {
        if (*p == '+') {
            out += ' ';
        } else if (*p != '%') {
            out += *p;
        } else if (end - p >= 3) {
            out += static_cast<char>(hexValue(p[1]) << 4 | hexValue(p[2]));
            p += 2;
        } else if (end - p == 2) {
            out += static_cast<char>(hexValue(p[1]) << 4);
            ++p;
        }  // a trailing "%" is dropped
    }
    return out;
}

// Base64 ----------------------------------------------------------------------

std::array<int8_t, 256> base64Codes(std::string_view alphabet) {
    std::array<int8_t, 256> codes;
    codes.fill(-1);
    for (size_t i = 0; i < alphabet.size(); ++i)
        codes[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return codes;
}

bool decodeBase64(const unsigned char* p, const unsigned char* end, const std::array<int8_t, 256>& codes,
                  std::vector<uint8_t>& out) {
    const size_t count = static_cast<size_t>(end - p);
    const size_t tail = count % 4;
    out.reserve(out.size() + count / 4 * 3 + (tail > 1 ? tail - 1 : 0));
    int8_t c[4];
    for (size_t i = 0; i < count; i += 4) {
        const size_t group = std::min<size_t>(4, count - i);
        for (size_t k = 0; k < 4; ++k) {
            c[k] = k < group ? codes[p[i + k]] : 0;
            if (c[k] < 0) return false;
        }
        if (group >= 2) out.push_back(static_cast<uint8_t>(c[0] << 2 | c[1] >> 4));
        if (group >= 3) out.push_back(static_cast<uint8_t>((c[1] & 15) << 4 | c[2] >> 2));
        if (group == 4) out.push_back(static_cast<uint8_t>((c[2] & 3) << 6 | c[3]));
    }
    return true;
}

// Dates -----------------------------------------------------------------------

bool scanDate(const char* s, const char* end, rt::Date& d) {
    return end - s >= kDateLength && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
           readDateField(s, 4, 0, 9999, d.year) && readDateField(s + 5, 2, 1, 12, d.month) &&
           readDateField(s + 8, 2, 1, 31, d.day) && readDateField(s + 11, 2, 0, 23, d.hour) &&
           readDateField(s + 14, 2, 0, 59, d.minute) && readDateField(s + 17, 2, 0, 59, d.second);
}

}  // namespace morvel::font
