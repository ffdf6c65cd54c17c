// The decoder's scanners on their own. The decoder's tests cover what each
// text means; these pin what only the scanners can show: a scanner reads
// nothing at or past the end of its range, however the bytes behind it go on.
#include "font/Scanners.h"
#include "font/Unserializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

using namespace morvel::font;

namespace {

// `text` scanned with the range cut after `length` bytes.
struct NumberCase {
    std::string_view text;
    size_t length;
    double value;     // NaN for "no number"
    size_t consumed;  // where the scanner stopped
};

TEST(Scanners, FloatStopsAtTheEndOfItsRange) {
    const NumberCase cases[] = {
        {"1.25", 4, 1.25, 4}, {"1.25", 3, 1.2, 3},  {"12e5", 3, 12, 3},  {"12e5", 4, 12e5, 4},
        {"-7", 1, NAN, 1},    {"0.1", 0, NAN, 0},   {"1,5h", 4, 1, 3},   {"3.5e-1", 5, 3.5, 5},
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
        {"-123", 4, -123, 4}, {"-123", 3, -12, 3}, {"-", 1, 0, 1}, {"7", 0, 0, 0},
        {"4294967297", 10, 1, 10}, {"2147483648", 10, -2147483648.0, 10}, {"12x", 3, 12, 2},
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
    const auto codes = base64Codes(Unserializer::BASE64);
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"QUJD", true, "ABC"}, {"QUI", true, "AB"}, {"QQ", true, "A"}, {"Q", true, ""},
        {"", true, ""},       {"QU=D", false, ""}, {"QUJDQ", true, "ABC"},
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

}  // namespace
