// The numbers home: one correctly rounded reading of decimals on every
// target, with the standard's errors, and the shortest text back.
#include "runtime/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr double kUntouched = 12345.0;  // what `value` holds before a failed read

// (std::bit_cast is missing from emscripten's libc++ 13.)
uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// (as is string_view's constructor from two pointers)
std::string_view written(const char* first, const char* end) {
    return std::string_view(first, static_cast<size_t>(end - first));
}

struct ReadCase {
    std::string_view text;
    std::errc ec;
    size_t length;  // of what was read
    double value;  // kUntouched when ec is not success
};

// The values as glibc's from_chars gives them; every target must agree to the bit.
const ReadCase kReadCases[] = {
    // Long digit strings, and zeros ahead of the digits taking them past 19
    // characters: the ones mingw's own conversion got a last bit wrong.
    {"00000007874390029468293e8", std::errc(), 25, 0x1.4d7e4ec9faff3p+79},
    {"7874390029468293e8", std::errc(), 18, 0x1.4d7e4ec9faff3p+79},
    {"0.000000000000000000000000000000007874390029468293e41", std::errc(), 53, 0x1.777aecd7931b4p+29},
    {"0.1e-0000000000000000000000000000000000000000000000030", std::errc(), 54, 0x1.039d66589688p-103},
    {"9007199254740993", std::errc(), 16, 0x1p+53},  // halfway: to even
    {"9007199254740993.0000000000000000000001", std::errc(), 39, 0x1.0000000000001p+53},
    {"1.00000000000000011102230246251565404236316680908203125", std::errc(), 55, 0x1p+0},
    {"1.00000000000000011102230246251565404236316680908203126", std::errc(), 55, 0x1.0000000000001p+0},
    // The ends of the range.
    {"1.7976931348623157e308", std::errc(), 22, 0x1.fffffffffffffp+1023},
    {"1.7976931348623158e308", std::errc(), 22, 0x1.fffffffffffffp+1023},
    {"1.7976931348623159e308", std::errc::result_out_of_range, 22, kUntouched},
    {"1e400", std::errc::result_out_of_range, 5, kUntouched},
    {"-1e400", std::errc::result_out_of_range, 6, kUntouched},
    {"2.2250738585072011e-308", std::errc(), 23, 0x0.fffffffffffffp-1022},
    {"2.2250738585072014e-308", std::errc(), 23, 0x1p-1022},
    {"4.9406564584124654e-324", std::errc(), 23, 0x0.0000000000001p-1022},
    {"2.4703282292062328e-324", std::errc(), 23, 0x0.0000000000001p-1022},
    {"2.4703282292062327e-324", std::errc::result_out_of_range, 23, kUntouched},  // just below half: zero
    {"1e-400", std::errc::result_out_of_range, 6, kUntouched},
    {"0e400", std::errc(), 5, 0.0},
    {"-0.0e-999", std::errc(), 9, -0.0},
    // Where a number ends, and what is none.
    {"1e", std::errc(), 1, 1.0},
    {"1e+", std::errc(), 1, 1.0},
    {".5", std::errc(), 2, 0.5},
    {"5.", std::errc(), 2, 5.0},
    {"0x10", std::errc(), 1, 0.0},
    {"", std::errc::invalid_argument, 0, kUntouched},
    {"-", std::errc::invalid_argument, 0, kUntouched},
    {".", std::errc::invalid_argument, 0, kUntouched},
    {"+1", std::errc::invalid_argument, 0, kUntouched},
    {" 1", std::errc::invalid_argument, 0, kUntouched},
    {"e5", std::errc::invalid_argument, 0, kUntouched},
    {"inf", std::errc(), 3, std::numeric_limits<double>::infinity()},
    {"infinit", std::errc(), 3, std::numeric_limits<double>::infinity()},
    {"-Infinity", std::errc(), 9, -std::numeric_limits<double>::infinity()},
};

TEST(Numbers, ReadsEveryCaseAsTheStandardDoesOnLinux) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(std::string(c.text));
        double value = kUntouched;
        const auto [ptr, ec] = rt::parseDouble(c.text.data(), c.text.data() + c.text.size(), value);
        EXPECT_EQ(ec, c.ec);
        EXPECT_EQ(static_cast<size_t>(ptr - c.text.data()), c.length);
        EXPECT_EQ(bitsOf(value), bitsOf(c.value));
    }
    for (std::string_view nan : {"nan", "NaN(x_1)", "-nan"}) {
        double value = 0;
        const auto [ptr, ec] = rt::parseDouble(nan.data(), nan.data() + nan.size(), value);
        EXPECT_EQ(ec, std::errc()) << nan;
        EXPECT_EQ(ptr, nan.data() + nan.size()) << nan;
        EXPECT_TRUE(std::isnan(value)) << nan;
    }
}

struct WriteCase {
    double value;
    std::string_view text;
};

// std::to_chars's texts: shortest digits, then fixed or scientific, whichever is shorter.
const WriteCase kWriteCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {1.0, "1"},
    {0.1, "0.1"},
    {1.0 / 3, "0.3333333333333333"},
    {123456.0, "123456"},
    {1e5, "1e+05"},
    {1e22, "1e+22"},
    {1e23, "1e+23"},
    {0.001, "0.001"},
    {1e-5, "1e-05"},
    {-728.064, "-728.064"},
    {9007199254740992.0, "9007199254740992"},
    {0x1.4d7e4ec9faff3p+79, "7.874390029468292e+23"},
    {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
    {0x1p-1022, "2.2250738585072014e-308"},
    {0x0.0000000000001p-1022, "5e-324"},
    {0x1p-1074 * 3, "1.5e-323"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
};

TEST(Numbers, WritesTheShortestTextOnEveryTarget) {
    for (auto format : {rt::formatDouble, rt::formatDoubleWithPrintf}) {
        for (const WriteCase& c : kWriteCases) {
            char buf[rt::kMaxDoubleText];
            const auto [ptr, ec] = format(buf, buf + sizeof buf, c.value);
            ASSERT_EQ(ec, std::errc());
            EXPECT_EQ(written(buf, ptr), c.text);
        }
    }
    char small[4];
    EXPECT_EQ(rt::formatDoubleWithPrintf(small, small + sizeof small, 0.125).ec, std::errc::value_too_large);
    EXPECT_EQ(rt::formatDoubleWithPrintf(small, small + sizeof small, 0.25).ptr, small + 4);
}

#if MORVEL_HAVE_DOUBLE_CHARCONV

double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Random doubles of every magnitude, the powers of two (beside which the
// gap below a double is half the gap above) and their neighbours.
template <class Check>
void forManyDoubles(Check check) {
    std::mt19937_64 next(0x5eed);
    for (int i = 0; i < 300000; ++i) check(fromBits(next()));
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        check(p);
        check(std::nextafter(p, 0.0));
        check(std::nextafter(p, HUGE_VAL));
    }
    for (uint64_t bits = 1; bits < 2000; ++bits) check(fromBits(bits));  // subnormals
}

TEST(Numbers, PrintfFallbackWritesWhatToCharsWrites) {
    forManyDoubles([](double d) {
        if (std::isnan(d)) return;
        char want[64], got[rt::kMaxDoubleText];
        const std::string_view expected = written(want, std::to_chars(want, want + sizeof want, d).ptr);
        const auto [ptr, ec] = rt::formatDoubleWithPrintf(got, got + sizeof got, d);
        ASSERT_EQ(ec, std::errc());
        ASSERT_EQ(written(got, ptr), expected) << std::hexfloat << d;
    });
}

TEST(Numbers, ReadsRandomDecimalsAsFromChars) {
    std::mt19937_64 next(0xdec);
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text.clear();
        if (next() % 4 == 0) text += '-';
        const int leadingZeros = next() % 3 == 0 ? static_cast<int>(next() % 12) : 0;
        text.append(leadingZeros, '0');
        const int digits = 1 + static_cast<int>(next() % (i % 2 ? 30 : 17));
        const int point = static_cast<int>(next() % (digits + 2)) - 1;  // -1: no point
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + next() % 10);
        }
        if (next() % 2) text += 'e' + std::to_string(static_cast<int>(next() % 700) - 350);
        double expected = kUntouched, got = kUntouched;
        const auto want = std::from_chars(text.data(), text.data() + text.size(), expected);
        const auto have = rt::parseDouble(text.data(), text.data() + text.size(), got);
        ASSERT_EQ(have.ec, want.ec) << text;
        ASSERT_EQ(have.ptr, want.ptr) << text;
        ASSERT_EQ(bitsOf(got), bitsOf(expected)) << text;
    }
}

#endif

}  // namespace
