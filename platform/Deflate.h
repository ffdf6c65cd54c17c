// Deflate.h - a fast zlib stream (RFC 1950/1951) for PNG snapshots.
//
//     std::vector<uint8_t> z = nme::zlibCompressFast(bytes, size);
//
// One greedy LZ77 pass with a single-entry hash of 3 bytes and the fixed
// Huffman codes: the ratio of a fast zlib level, at several times the speed
// of stb_image_write's own compressor, which searches hash chains. Made for
// filtered frames, which are mostly long runs and repeated rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nme {

std::vector<uint8_t> zlibCompressFast(const uint8_t* data, size_t size);

}  // namespace nme
