// CellCoverage.h - the exact non-zero coverage of one pixel from the lines
// that cross its row, for the few pixels where the rasterizer's signed-area
// sum is not enough: where pieces of a path overlap.
//
//     std::vector<nme::RowLine> lines = ...;   // every line of the item within row [top, top + 1]
//     nme::CellScratch scratch;                // keep it: no allocation once it has grown
//     nme::CellCoverage c = nme::cellCoverage(lines, x, top, scratch);
//     // c.area: the part of [x, x + 1] x [top, top + 1] where the winding is not zero
//     // c.overlapped: whether the winding there takes more values than 0 and one of +-1
//
// How: the pixel is cut into horizontal slabs at every height where the
// picture inside it can change its kind (where lines end or cross its
// sides or each other inside it, and level edges). Within a
// slab the lines keep their order, so the length of the pixel's row at
// height y where the winding is not zero is linear in y, and its value at
// the slab's middle times the slab's height is the slab's area exactly.
// The winding at the pixel's left side comes from the lines left of it.
//
// Where the signed-area sum of a pixel is already exact (the winding takes
// only 0 and one of +-1 in it), `overlapped` is false and the caller keeps
// the sum, so that paths without overlaps keep their pixels.
//
// The slab count grows with the square of the lines crossing the pixel;
// past kMaxExactLines of them (or kMaxLeftLines left of it) the pixel is
// sampled on kSampleSlabs heights instead, so no input makes it slow
// beyond that.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace nme {

// A line within one row, top to bottom (y0 < y1), with the winding it adds
// to everything right of it: +1 where the edge runs down, -1 where it runs
// up. A level edge (y0 == y1) adds none, but marks where the picture inside
// a pixel it runs into may change.
struct RowLine {
    double x0, y0, x1, y1;
    int dir;
};

struct CellCoverage {
    double area = 0;  // 0..1
    bool overlapped = false;
};

struct CellScratch {
    std::vector<double> heights;
    std::vector<const RowLine*> inside;  // the lines that reach into the pixel
    std::vector<const RowLine*> left;  // and those wholly left of it
    std::vector<double> middles;
    std::vector<int> leftWinding;
    std::vector<std::pair<double, int>> crossings;
};

constexpr size_t kMaxExactLines = 48, kMaxLeftLines = 1024;
constexpr int kSampleSlabs = 64;

CellCoverage cellCoverage(std::span<const RowLine> lines, int x, double top, CellScratch& scratch);

}  // namespace nme
