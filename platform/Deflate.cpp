// Deflate.cpp - see Deflate.h.
#include "platform/Deflate.h"

#include <array>
#include <bit>
#include <cstring>

namespace nme {

namespace {

constexpr size_t kWindow = 32768;
constexpr int kMinMatch = 3, kMaxMatch = 258;
constexpr int kHashBits = 15;

// Bits go out least significant first; Huffman codes are defined most
// significant first, so they are reversed before writing.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t bits = 0;
    int count = 0;

    void put(uint32_t value, int n) {
        bits |= uint64_t(value) << count;
        count += n;
        while (count >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void flush() {
        if (count > 0) out.push_back(uint8_t(bits));
        bits = 0;
        count = 0;
    }
};

constexpr uint32_t reversed(uint32_t code, int n) {
    uint32_t r = 0;
    for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
    return r;
}

struct Code {
    uint16_t bits;  // already reversed
    uint8_t length;
};

// The fixed literal/length code (RFC 1951, 3.2.6).
constexpr std::array<Code, 288> kLiteralCodes = [] {
    std::array<Code, 288> t{};
    for (uint32_t s = 0; s < 288; ++s) {
        if (s < 144) t[s] = {uint16_t(reversed(0x30 + s, 8)), 8};
        else if (s < 256) t[s] = {uint16_t(reversed(0x190 + s - 144, 9)), 9};
        else if (s < 280) t[s] = {uint16_t(reversed(s - 256, 7)), 7};
        else t[s] = {uint16_t(reversed(0xC0 + s - 280, 8)), 8};
    }
    return t;
}();

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbol (index into the tables above) whose base is the largest not
// above `value`.
template <size_t N>
int symbolFor(const std::array<uint16_t, N>& base, uint32_t value) {
    int s = int(N) - 1;
    while (base[size_t(s)] > value) --s;
    return s;
}

void putLiteral(BitWriter& w, int symbol) {
    const Code c = kLiteralCodes[size_t(symbol)];
    w.put(c.bits, c.length);
}

void putMatch(BitWriter& w, uint32_t length, uint32_t distance) {
    const int ls = symbolFor(kLengthBase, length);
    putLiteral(w, 257 + ls);
    w.put(length - kLengthBase[size_t(ls)], kLengthExtra[size_t(ls)]);
    const int ds = symbolFor(kDistanceBase, distance);
    w.put(reversed(uint32_t(ds), 5), 5);
    w.put(distance - kDistanceBase[size_t(ds)], kDistanceExtra[size_t(ds)]);
}

// How many bytes from a and b agree, up to limit; eight at a time while
// they last (loaded little-endian, as on both our targets).
static_assert(std::endian::native == std::endian::little);
size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + size_t(std::countr_zero(x ^ y) / 8);  // the lowest byte comes first
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

uint32_t hash3(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    while (size > 0) {
        // 5552 bytes is the most that cannot overflow b before the modulo.
        const size_t n = size < 5552 ? size : 5552;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += n;
        size -= n;
    }
    return b << 16 | a;
}

}  // namespace

std::vector<uint8_t> zlibCompressFast(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size / 8 + 64);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // fastest; the header's check bits
    BitWriter w{out};
    w.put(1, 1);  // the final block
    w.put(1, 2);  // fixed Huffman codes

    std::vector<int64_t> head(size_t(1) << kHashBits, -1);  // last position with that hash
    size_t i = 0;
    while (i + kMinMatch <= size) {
        const uint32_t h = hash3(data + i);
        const int64_t candidate = head[h];
        head[h] = int64_t(i);
        size_t length = 0;
        if (candidate >= 0 && i - size_t(candidate) <= kWindow) {
            const size_t limit = size - i < size_t(kMaxMatch) ? size - i : size_t(kMaxMatch);
            length = matchLength(data + candidate, data + i, limit);
        }
        if (length >= size_t(kMinMatch)) {
            putMatch(w, uint32_t(length), uint32_t(i - size_t(candidate)));
            i += length;
            // The match's last position stays findable: the next run may
            // continue it at a short distance.
            if (i - 1 + kMinMatch <= size) head[hash3(data + i - 1)] = int64_t(i - 1);
        } else {
            putLiteral(w, data[i]);
            ++i;
        }
    }
    for (; i < size; ++i) putLiteral(w, data[i]);
    putLiteral(w, 256);  // end of block
    w.flush();

    const uint32_t check = adler32(data, size);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(check >> shift));
    return out;
}

}  // namespace nme
