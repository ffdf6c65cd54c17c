// Scanners.cpp - the number-run scanners (called once a run) and the
// scanners that stay off the font's hot path.
#include "font/Scanners.h"

#include "runtime/Numbers.h"

#include <algorithm>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define MORVEL_WIDE_FLOAT_BLOCK 1
#else
#define MORVEL_WIDE_FLOAT_BLOCK 0
#endif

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

#if MORVEL_WIDE_FLOAT_BLOCK
// GCC 12 takes the placeholder inside its own 512-bit intrinsics for an
// uninitialized read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define MORVEL_WIDE_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,popcnt,lzcnt,bmi")))

alignas(64) constexpr uint8_t kByteOffsets[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                  48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

constexpr double kHeadsOf10[8] = {kReciprocalsOf10[0].head, kReciprocalsOf10[1].head, kReciprocalsOf10[2].head,
                                  kReciprocalsOf10[3].head, kReciprocalsOf10[4].head, kReciprocalsOf10[5].head,
                                  kReciprocalsOf10[6].head, kReciprocalsOf10[7].head};
constexpr double kTailsOf10[8] = {kReciprocalsOf10[0].tail, kReciprocalsOf10[1].tail, kReciprocalsOf10[2].tail,
                                  kReciprocalsOf10[3].tail, kReciprocalsOf10[4].tail, kReciprocalsOf10[5].tail,
                                  kReciprocalsOf10[6].tail, kReciprocalsOf10[7].tail};

// floatBlock in 512-bit vectors, for processors that have them (AVX-512
// with the byte permutes and compresses): the same numbers, the same stop,
// bit for bit the same values. The positions of the numbers' ends are
// compressed out of the block's end mask in one instruction; then eight
// numbers at a time are read in the eight 64-bit lanes, each lane doing what
// floatBlock does for one number: the eight bytes before the number's end,
// the point squeezed out by one byte permute, summed pairwise in three
// multiplies and scaled by the same head and tail of 10^-k, each IEEE
// operation rounded on its own (no fused multiply-add is enabled here).
// A number that is not of the common form goes to scanFloat, as there.
MORVEL_WIDE_TARGET BlockRead wideFloatBlock(const char* base, const char* end, double* values) {
    const __m512i b = _mm512_loadu_si512(base);
    const uint64_t digits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const uint64_t signToNine =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8('+')), _mm512_set1_epi8('9' - '+' + 1));
    const uint64_t exponentMarks =
        _mm512_cmpeq_epi8_mask(_mm512_or_si512(b, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('e'));
    const uint64_t tags = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('d'));
    const uint64_t points = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('.'));
    const uint64_t minus = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('-'));
    uint64_t ends = ~(signToNine | exponentMarks);  // bit 0: the tag
    const char* stopped;
    if (const uint64_t closing = ends & ~tags) {
        const int close = std::countr_zero(closing);
        ends &= (uint64_t(2) << close) - 1;  // all bits for close = 63
        stopped = base + close;
    } else {
        stopped = base + (63 - std::countl_zero(ends));  // the tag of a number that reaches past the block
    }
    const int count = std::popcount(ends) - 1;
    // Byte k: where end k is; past the last, zeros (stand-in lanes read them).
    alignas(64) uint8_t at[128];
    _mm512_store_si512(at, _mm512_maskz_compress_epi8(ends, _mm512_load_si512(kByteOffsets)));
    _mm512_store_si512(at + 64, _mm512_setzero_si512());

    const __m512i one = _mm512_set1_epi64(1);
    const __m512i eight = _mm512_set1_epi64(8);
    const __m512i lowByteEverywhere =
        _mm512_set_epi64(0x0808080808080808, 0, 0x0808080808080808, 0, 0x0808080808080808, 0, 0x0808080808080808, 0);
    const __m512i byteInLane = _mm512_set1_epi64(0x0706050403020100);
    const __m512i nonDigits = _mm512_set1_epi64(static_cast<int64_t>(~digits));
    const __m512d heads = _mm512_loadu_pd(kHeadsOf10);
    const __m512d tails = _mm512_loadu_pd(kTailsOf10);
    uint64_t uncommon = 0;  // bit i: number i is read by scanFloat
    for (int g = 0; g * 8 < count; ++g) {
        const __m512i tag =
            _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * g)));
        const __m512i stop =
            _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * g + 1)));
        const __m512i afterTag = _mm512_add_epi64(tag, one);
        const __m512i negative =
            _mm512_and_si512(_mm512_srlv_epi64(_mm512_set1_epi64(static_cast<int64_t>(minus)), afterTag), one);
        const __m512i first = _mm512_min_epu64(_mm512_add_epi64(afterTag, negative), stop);
        const __m512i stopBit = _mm512_sllv_epi64(one, stop);
        const __m512i others = _mm512_and_si512(_mm512_sub_epi64(stopBit, _mm512_sllv_epi64(one, first)), nonDigits);
        const __m512i pointOrStop = _mm512_or_si512(others, stopBit);
        const __m512i lowest = _mm512_and_si512(pointOrStop, _mm512_sub_epi64(_mm512_setzero_si512(), pointOrStop));
        const __m512i point = _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(lowest));
        const __m512i length = _mm512_sub_epi64(stop, first);
        const __mmask8 hasPoint = _mm512_test_epi64_mask(others, others);
        const __mmask8 pointFits = _mm512_test_epi64_mask(others, _mm512_set1_epi64(static_cast<int64_t>(points))) &
                                   _mm512_cmplt_epu64_mask(_mm512_add_epi64(point, one), stop);
        const __mmask8 common = _mm512_cmple_epu64_mask(length, eight) & _mm512_cmpgt_epu64_mask(point, first) &
                                _mm512_testn_epi64_mask(others, _mm512_sub_epi64(others, one)) &
                                (static_cast<__mmask8>(~hasPoint) | pointFits);
        const __m512i fractionDigits = _mm512_maskz_sub_epi64(hasPoint, stop, _mm512_add_epi64(point, one));
        const __m512i digitCount = _mm512_min_epu64(_mm512_mask_sub_epi64(length, hasPoint, length, one), eight);
        // Byte j of a lane reads the byte 8 - j before the number's end, or
        // one more before for the bytes up to the point.
        const __m512i squeezeBelow = _mm512_maskz_sub_epi64(hasPoint, eight, fractionDigits);
        __m512i index = _mm512_add_epi8(_mm512_shuffle_epi8(stop, lowByteEverywhere),
                                        _mm512_set1_epi64(static_cast<int64_t>(0xFFFEFDFCFBFAF9F8ull)));
        index = _mm512_mask_sub_epi8(
            index, _mm512_cmplt_epu8_mask(byteInLane, _mm512_shuffle_epi8(squeezeBelow, lowByteEverywhere)), index,
            _mm512_set1_epi8(1));
        const __mmask64 digitBytes = _mm512_cmpge_epu8_mask(
            byteInLane, _mm512_shuffle_epi8(_mm512_sub_epi64(eight, digitCount), lowByteEverywhere));
        const __m512i digitValues =
            _mm512_maskz_sub_epi8(digitBytes, _mm512_permutexvar_epi8(index, b), _mm512_set1_epi8('0'));
        __m512i v = _mm512_maddubs_epi16(digitValues, _mm512_set1_epi16(0x010A));  // byte pairs: first * 10 + second
        v = _mm512_madd_epi16(v, _mm512_set1_epi32(0x00010064));  // 16-bit pairs: first * 100 + second
        v = _mm512_add_epi64(_mm512_mul_epu32(v, _mm512_set1_epi64(10000)), _mm512_srli_epi64(v, 32));
        const __m512d m = _mm512_cvtepi64_pd(v);  // below 10^8: exact
        const __m512d d = _mm512_add_pd(_mm512_mul_pd(m, _mm512_permutexvar_pd(fractionDigits, heads)),
                                        _mm512_mul_pd(m, _mm512_permutexvar_pd(fractionDigits, tails)));
        _mm512_storeu_pd(values + 8 * g,
                         _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(d), _mm512_slli_epi64(negative, 63))));
        const int inGroup = std::min(count - 8 * g, 8);
        uncommon |= uint64_t(static_cast<uint8_t>(~common) & ((1u << inGroup) - 1)) << (8 * g);
    }
    for (; uncommon; uncommon &= uncommon - 1) {
        const int i = std::countr_zero(uncommon);
        values[i] = uncommonFloat(base + at[i] + 1, end);
    }
    return {stopped, static_cast<size_t>(std::max(count, 0))};
}

bool processorHasWideFloatBlocks() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}
#pragma GCC diagnostic pop
#endif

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

bool hasWideFloatBlocks() {
#if MORVEL_WIDE_FLOAT_BLOCK
    static const bool has = processorHasWideFloatBlocks();
    return has;
#else
    return false;
#endif
}

const char* scanFloatRun(const char* p, const char* end, std::vector<double>& out, FloatBlocks blocks) {
#if MORVEL_WIDE_FLOAT_BLOCK
    if (blocks == FloatBlocks::Wide && hasWideFloatBlocks())
        return scanRun(
            p, end, 'd', out, [](const char* b, const char* e, double* v) { return wideFloatBlock(b, e, v); },
            scanFloat);
#endif
    (void)blocks;
    return scanRun(
        p, end, 'd', out, [](const char* b, const char* e, double* v) { return floatBlock(b, e, v); }, scanFloat);
}

const char* scanFloatRun(const char* p, const char* end, std::vector<double>& out) {
    return scanFloatRun(p, end, out, FloatBlocks::Wide);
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
