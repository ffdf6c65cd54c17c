// Numbers.cpp - doubles to and from text (see Numbers.h).
#include "runtime/Numbers.h"

#include <fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace rt {

namespace {

// fast_float gives an infinity or a zero as success where the standard
// reports the number out of range: a finite text whose value is infinite,
// or non-zero digits (before any exponent) that came out as zero.
bool outOfRange(const char* first, const char* end, double parsed) {
    if (std::isinf(parsed)) {
        const char* p = first + (*first == '-');
        return *p != 'i' && *p != 'I';
    }
    if (parsed != 0) return false;
    for (const char* p = first; p < end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

// A decimal d1.d2d3... x 10^exponent, as printf's %e shows it.
struct Decimal {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int exponent = 0;
};

// `value` rounded to `precision` significant digits.
Decimal roundedDecimal(double value, int precision) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    Decimal d;
    const char* p = text;
    d.negative = *p == '-';
    if (d.negative) ++p;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    d.exponent = *p ? std::atoi(p + 1) : 0;
    return d;
}

bool readsBack(const Decimal& d, double value) {
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%s%.*se%d", d.negative ? "-" : "", d.count, d.digits,
                                d.exponent - d.count + 1);
    double back = 0;
    parseDouble(text, text + n, back);
    return back == value;
}

// The last digit of `d` moved by `step` (+1 or -1); false where that would
// change the count of digits.
bool neighbour(Decimal& d, int step) {
    for (int i = d.count - 1; i >= 0; --i) {
        char& c = d.digits[i];
        if (step > 0 ? c < '9' : c > '0') {
            c = static_cast<char>(c + step);
            return i > 0 || c != '0';
        }
        c = step > 0 ? '0' : '9';
    }
    return false;
}

// `value` rounded to `precision` digits when that reads back, or else the
// decimal one step beside it that does: beside a power of two the gap below
// a double is half the gap above, and only a decimal on the far side may
// read back.
bool decimalThatReadsBack(double value, int precision, Decimal& d) {
    d = roundedDecimal(value, precision);
    if (readsBack(d, value)) return true;
    for (int step : {1, -1}) {
        Decimal next = d;
        if (neighbour(next, step) && readsBack(next, value)) {
            d = next;
            return true;
        }
    }
    return false;
}

// The fewest digits that read back as `value`, the nearest such. For a
// normal double, any decimal of up to 15 digits that reads back is `value`
// rounded to 15 digits (decimals of 15 digits lie further apart than
// doubles), so the shortest is that with its trailing zeros dropped; 17
// digits always read back. Subnormals have fewer bits than that: they try
// every count of digits.
Decimal shortestDecimal(double value) {
    Decimal d;
    const bool normal = std::fabs(value) >= std::numeric_limits<double>::min() || value == 0;
    for (int precision = normal ? 15 : 1; precision < 17; ++precision) {
        if (!decimalThatReadsBack(value, precision, d)) continue;
        while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
        return d;
    }
    return roundedDecimal(value, 17);
}

size_t decimalDigits(int n) {
    size_t count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

size_t scientificLength(const Decimal& d) {
    const int e = d.exponent < 0 ? -d.exponent : d.exponent;
    return d.negative + d.count + (d.count > 1) + 2 + (e < 10 ? 2 : decimalDigits(e));
}

size_t fixedLength(const Decimal& d) {
    if (d.exponent < 0) return d.negative + 2 + (-d.exponent - 1) + d.count;
    const int whole = d.exponent + 1;
    return d.negative + (d.count > whole ? d.count + 1 : whole);
}

char* writeScientific(char* out, const Decimal& d) {
    if (d.negative) *out++ = '-';
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        out = std::copy(d.digits + 1, d.digits + d.count, out);
    }
    const int e = d.exponent < 0 ? -d.exponent : d.exponent;
    *out++ = 'e';
    *out++ = d.exponent < 0 ? '-' : '+';
    if (e < 10) *out++ = '0';
    return std::to_chars(out, out + 8, e).ptr;
}

// A whole number longer than its shortest digits is written with the
// digits of its exact value, as std::to_chars does ("6814281266282382336",
// not "6814281266282382000"): as many characters either way.
char* writeFixed(char* out, const Decimal& d, double value) {
    if (d.count < d.exponent + 1) {
        char exact[kMaxDoubleText];
        const int n = std::snprintf(exact, sizeof exact, "%.0f", value);
        return std::copy(exact, exact + n, out);
    }
    if (d.negative) *out++ = '-';
    if (d.exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -d.exponent - 1, '0');
        return std::copy(d.digits, d.digits + d.count, out);
    }
    const int whole = d.exponent + 1;
    if (d.count == whole) return std::copy(d.digits, d.digits + d.count, out);
    out = std::copy(d.digits, d.digits + whole, out);
    *out++ = '.';
    return std::copy(d.digits + whole, d.digits + d.count, out);
}

std::to_chars_result writeText(char* first, char* last, const char* text) {
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(last - first) < n) return {last, std::errc::value_too_large};
    return {std::copy(text, text + n, first), std::errc()};
}

}  // namespace

std::from_chars_result parseDouble(const char* first, const char* last, double& value) noexcept {
    double parsed = 0;
    const auto [ptr, ec] = fast_float::from_chars(first, last, parsed, fast_float::chars_format::general);
    if (ec != std::errc()) return {ptr, ec};
    if (outOfRange(first, ptr, parsed)) return {ptr, std::errc::result_out_of_range};
    value = parsed;
    return {ptr, std::errc()};
}

std::to_chars_result formatDoubleWithPrintf(char* first, char* last, double value) noexcept {
    if (std::isnan(value)) return writeText(first, last, std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return writeText(first, last, value < 0 ? "-inf" : "inf");
    const Decimal d = shortestDecimal(value);
    const size_t fixed = fixedLength(d), scientific = scientificLength(d);
    if (static_cast<size_t>(last - first) < std::min(fixed, scientific)) return {last, std::errc::value_too_large};
    return {fixed <= scientific ? writeFixed(first, d, value) : writeScientific(first, d), std::errc()};
}

std::to_chars_result formatDouble(char* first, char* last, double value) noexcept {
#if MORVEL_HAVE_DOUBLE_CHARCONV
    return std::to_chars(first, last, value);
#else
    return formatDoubleWithPrintf(first, last, value);
#endif
}

void appendDoubleText(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buf[kMaxDoubleText];
    out.append(buf, formatDouble(buf, buf + sizeof buf, value).ptr);
}

}  // namespace rt
