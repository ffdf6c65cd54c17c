// The decoder's scanners on their own. The decoder's tests cover what each
// text means; these pin what only the scanners can show: a scanner reads
// nothing at or past the end of its range, however the bytes behind it go on,
// and the number-run scanners read every number as the byte-wise scanners
// they stand in for do, and as parseDouble does, wherever the text ends.
#include "font/Scanners.h"
#include "font/Unserializer.h"
#include "runtime/Numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace morvel::font;

namespace {

// `text` scanned with the range cut after `length` bytes.
struct NumberCase {
    std::string_view text;
    size_t length;
    double value;  // NaN for "no number"
    size_t consumed;  // where the scanner stopped
};

TEST(Scanners, FloatStopsAtTheEndOfItsRange) {
    const NumberCase cases[] = {
        {"1.25", 4, 1.25, 4},
        {"1.25", 3, 1.2, 3},
        {"12e5", 3, 12, 3},
        {"12e5", 4, 12e5, 4},
        {"-7", 1, NAN, 1},
        {"0.1", 0, NAN, 0},
        {"1,5h", 4, 1, 3},
        {"3.5e-1", 5, 3.5, 5},
        {"123456789012345678901", 20, 12345678901234567890.0, 20},  // past the fast path's digits
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.substr(0, c.length)));
        double d = -1;
        const char* stop = scanFloat(c.text.data(), c.text.data() + c.length, d);
        EXPECT_EQ(static_cast<size_t>(stop - c.text.data()), c.consumed);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(d)) << d;
        } else {
            EXPECT_EQ(d, c.value);
        }
    }
}

TEST(Scanners, IntStopsAtTheEndOfItsRangeAndWraps) {
    const NumberCase cases[] = {
        {"-123", 4, -123, 4}, {"-123", 3, -12, 3},       {"-", 1, 0, 1},
        {"7", 0, 0, 0},       {"4294967297", 10, 1, 10}, {"2147483648", 10, -2147483648.0, 10},
        {"12x", 3, 12, 2},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.substr(0, c.length)));
        int32_t k = -1;
        const char* stop = scanInt(c.text.data(), c.text.data() + c.length, k);
        EXPECT_EQ(static_cast<size_t>(stop - c.text.data()), c.consumed);
        EXPECT_EQ(k, static_cast<int32_t>(c.value));
    }
}

TEST(Scanners, UrlEscapesEndWithTheirRange) {
    struct Case {
        std::string_view text;
        size_t length;
        std::string_view out;
    };
    const Case cases[] = {
        {"a+b%41", 6, "a bA"}, {"%41", 2, "@"}, {"%41", 1, ""}, {"%zz", 3, std::string_view("\0", 1)}, {"ab", 2, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.substr(0, c.length)));
        const char* p = c.text.data();
        EXPECT_EQ(hasUrlEscapes(p, p + c.length), c.out != c.text.substr(0, c.length));
        EXPECT_EQ(unescapeUrl(p, p + c.length), c.out);
    }
}

TEST(Scanners, Base64GroupsAndShortTails) {
    const auto codes = base64Codes(Unserializer::kBase64);
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"QUJD", true, "ABC"}, {"QUI", true, "AB"}, {"QQ", true, "A"},      {"Q", true, ""},
        {"", true, ""},        {"QU=D", false, ""}, {"QUJDQ", true, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto* p = reinterpret_cast<const unsigned char*>(c.text.data());
        std::vector<uint8_t> out;
        ASSERT_EQ(decodeBase64(p, p + c.text.size(), codes, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
        }
    }
}

TEST(Scanners, DateNeedsAllNineteenCharactersInItsRange) {
    const std::string_view text = "2024-02-29 23:59:58 and more";
    rt::Date d;
    ASSERT_TRUE(scanDate(text.data(), text.data() + kDateLength, d));
    EXPECT_EQ(d.format(), "2024-02-29 23:59:58");
    rt::Date cut;
    EXPECT_FALSE(scanDate(text.data(), text.data() + kDateLength - 1, cut));
}

// Number runs ------------------------------------------------------------------

struct Random {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    uint64_t operator()(uint64_t n) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed % n;
    }
};

// A decimal as the decoder's float test makes them: sign, 1 to 22 digits,
// maybe a point, maybe an exponent.
std::string decimal(Random& next) {
    std::string num = next(4) == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(next(next(2) ? 22 : 9));
    const int point = static_cast<int>(next(digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
        if (d == point) num += '.';
        num += static_cast<char>('0' + next(10));
    }
    if (next(3) == 0) num += 'e' + std::to_string(static_cast<int>(next(80)) - 40);
    return num;
}

// The text in a block of exactly its size, so that a read past its end is
// caught under AddressSanitizer.
struct ExactText {
    std::unique_ptr<char[]> bytes;
    size_t size;
    explicit ExactText(const std::string& s) : bytes(new char[s.size()]), size(s.size()) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    const char* begin() const { return bytes.get(); }
    const char* end() const { return bytes.get() + size; }
};

// A run read number after number by the byte-wise scanner `one`, and where
// it stops.
template <class T, class One>
std::pair<std::vector<T>, const char*> bytewiseRun(const ExactText& t, char tag, One one) {
    std::vector<T> values;
    const char* p = t.begin();
    while (p < t.end() && *p == tag) {
        T v;
        p = one(p + 1, t.end(), v);
        values.push_back(v);
    }
    return {values, p};
}

const char* const kRunEnds[] = {"", "h", "i1", "y1:a",
                                "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"};

// Forms off the common path: signs, points and exponents out of place, and
// characters that continue a float run without belonging to a number.
const char* const kOddFloats[] = {"",
                                  "+5",
                                  "1.",
                                  ".5",
                                  "-",
                                  "--1",
                                  "1,5",
                                  "1/2",
                                  "1e",
                                  "1e+",
                                  "-0",
                                  "-0.000",
                                  "1..2",
                                  "+-3",
                                  "12345678.9",
                                  "0.123456789",
                                  "123456789",
                                  "1.5e3",
                                  "9007199254740993",
                                  "1e400",
                                  "-1e-400"};

// The float run's block readers this processor runs.
std::vector<FloatBlocks> floatBlockReaders() {
    std::vector<FloatBlocks> readers{FloatBlocks::Portable};
    if (hasWideFloatBlocks()) readers.push_back(FloatBlocks::Wide);
    return readers;
}

// The multiply path of shortDecimal against the division it replaces. The
// whole range (every mantissa below 10^8, 1 to 8 fraction digits) was
// checked once; this keeps every small mantissa and a spread of large ones.
TEST(Scanners, ShortDecimalsRoundAsTheDivision) {
    Random next;
    for (int k = 0; k <= 8; ++k) {
        SCOPED_TRACE(k);
        for (uint64_t i = 0; i < 300000; ++i) {
            const uint64_t m = i < 100000 ? i : next(kShortMantissaLimit);
            const double expected = static_cast<double>(m) / kExactPowersOf10[k];
            const double got = shortDecimal(m, k, false);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << m;
        }
    }
    const double negativeZero = shortDecimal(0, 3, true);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(shortDecimal(728064, 3, true), -728.064);
    EXPECT_EQ(shortDecimal(uint64_t(1) << 53, 8, false), 9007199254740992.0 / 1e8);  // the division path
}

// Long and zero-led decimals, and the ends of the range, as the Linux
// build reads them: the same bits on every target (mingw's own conversion
// was a last bit off for some whose zeros take them past 19 characters).
TEST(Scanners, FloatRunsReadLongAndZeroLedDecimalsAsOnLinux) {
    const std::pair<const char*, double> cases[] = {
        {"00000007874390029468293e8", 0x1.4d7e4ec9faff3p+79},
        {"0000004697895792085701e8", 0x1.8ded6060d94fdp+78},
        {"000003502923598386331e9", 0x1.72e2ef33e3dd5p+81},
        {"0000007801190943573353e15", 0x1.89dc079d074b5p+102},
        {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
        {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"1e400", HUGE_VAL},
        {"-1e-400", -0.0},
    };
    std::string text;
    for (const auto& c : cases) text += std::string("d") + c.first;
    text += 'h';
    const ExactText t(text);
    for (FloatBlocks blocks : floatBlockReaders()) {
        SCOPED_TRACE(static_cast<int>(blocks));
        std::vector<double> got;
        scanFloatRun(t.begin(), t.end(), got, blocks);
        ASSERT_EQ(got.size(), std::size(cases));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(std::memcmp(&got[i], &cases[i].second, sizeof(double)), 0) << cases[i].first << ": " << got[i];
    }
}

// The oracle is rt::parseDouble, correctly rounded on every target (the
// i686 Windows toolchain's own from_chars computes on the x87 unit and can be
// a last bit off: 77.8344123e22, whose 778344123 * 1e15 is one correctly
// rounded product, is such a number).
TEST(Scanners, FloatRunsReadEveryNumberAsTheBytewiseScannerAndParseDouble) {
    Random next;
    int checked = 0;
    for (int trial = 0; checked < 100000; ++trial) {
        std::string text;
        std::vector<std::string> numbers;
        const int count = 1 + static_cast<int>(next(next(4) ? 40 : 200));
        const bool empties = trial % 100 == 0;  // numbers of one byte, the tag alone: 64 in a block
        for (int k = 0; k < count; ++k) {
            numbers.push_back(empties ? "" : next(8) == 0 ? kOddFloats[next(std::size(kOddFloats))] : decimal(next));
            text += 'd' + numbers.back();
        }
        text += kRunEnds[next(std::size(kRunEnds))];
        const ExactText t(text);

        const auto [expected, expectedStop] = bytewiseRun<double>(t, 'd', scanFloatBytewise);
        for (FloatBlocks blocks : floatBlockReaders()) {
            SCOPED_TRACE(static_cast<int>(blocks));
            std::vector<double> got;
            const char* stop = scanFloatRun(t.begin(), t.end(), got, blocks);
            ASSERT_EQ(stop - t.begin(), expectedStop - t.begin()) << text;
            ASSERT_EQ(got.size(), expected.size()) << text;
            ASSERT_EQ(got.size(), numbers.size()) << text;
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(double)), 0) << numbers[i] << " in " << text;
                double d = 0;
                const std::string& n = numbers[i];
                const auto [end, ec] = rt::parseDouble(n.data(), n.data() + n.size(), d);
                if (ec == std::errc() && end == n.data() + n.size()) {
                    ASSERT_EQ(std::memcmp(&got[i], &d, sizeof d), 0) << n;
                    checked += blocks == FloatBlocks::Portable;
                }
            }
        }
    }
}

// The block readers convert the short forms several at a time (two, or
// eight in the wide reader's lanes): every form of at most 8 digits (1 to 8
// before the point, 0 to 8 - that after it, either sign) beside every
// other, so that each lane meets each form with each neighbour, against
// parseDouble.
TEST(Scanners, FloatRunsReadEveryShortFormBesideEveryOther) {
    Random next;
    std::vector<std::string> forms;
    for (int whole = 1; whole <= 8; ++whole)
        for (int fraction = 0; whole + fraction <= 8; ++fraction)
            for (const char* sign : {"", "-"}) {
                std::string n = sign;
                for (int d = 0; d < whole + fraction; ++d) {
                    if (d == whole) n += '.';
                    n += static_cast<char>('0' + next(10));
                }
                forms.push_back(n);
            }
    for (const std::string& a : forms) {
        std::string text;
        std::vector<const std::string*> numbers;
        for (const std::string& b : forms) {
            text += 'd' + a + 'd' + b;
            numbers.push_back(&a);
            numbers.push_back(&b);
        }
        const ExactText t(text + 'h');
        for (FloatBlocks blocks : floatBlockReaders()) {
            SCOPED_TRACE(static_cast<int>(blocks));
            std::vector<double> got;
            ASSERT_EQ(scanFloatRun(t.begin(), t.end(), got, blocks), t.end() - 1);
            ASSERT_EQ(got.size(), numbers.size());
            for (size_t i = 0; i < got.size(); ++i) {
                const std::string& n = *numbers[i];
                double d = 0;
                rt::parseDouble(n.data(), n.data() + n.size(), d);
                ASSERT_EQ(std::memcmp(&got[i], &d, sizeof d), 0) << n << " at " << i << " after " << a;
            }
        }
    }
}

void expectIntRunAsBytewise(const std::string& text) {
    const ExactText t(text);
    const auto [expected, expectedStop] = bytewiseRun<int32_t>(t, 'i', scanInt);
    std::vector<int32_t> got;
    const char* stop = scanIntRun(t.begin(), t.end(), got);
    ASSERT_EQ(stop - t.begin(), expectedStop - t.begin()) << text;
    ASSERT_EQ(got, expected) << text;
}

TEST(Scanners, IntRunsReadEveryNumberAsTheBytewiseScanner) {
    // Numbers of one byte, the tag alone: 64 of them in a block.
    for (const char* one : {"i", "i-", "i7"}) {
        std::string run;
        for (int k = 0; k < 100; ++k) run += one;
        expectIntRunAsBytewise(run + "h");
    }
    Random next;
    for (int trial = 0; trial < 5000; ++trial) {
        std::string text;
        const int count = 1 + static_cast<int>(next(next(4) ? 40 : 200));
        for (int k = 0; k < count; ++k) {
            text += 'i';
            if (next(4) == 0) text += '-';
            if (next(20) == 0) text += '-';  // a second sign ends the number at it
            const int digits = static_cast<int>(next(next(5) ? 4 : 13));  // up to 12: wraps
            for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + next(10));
        }
        expectIntRunAsBytewise(text + kRunEnds[next(std::size(kRunEnds))]);
    }
}

}  // namespace
