// CellCoverage.h - the exact non-zero coverage of one pixel from the lines
// that reach into it and the rasterizer's signed-area sum for it, for the
// few pixels where the sum alone is not enough: where pieces of a path
// overlap.
//
//     std::vector<nme::RowLine> lines = ...;   // the item's lines that reach into the pixel, cut to its row
//     nme::CellScratch scratch;                // keep it: no allocation once it has grown
//     nme::CellCoverage c = nme::cellCoverage(lines, x, top, sum, scratch);
//     // sum: the pixel's signed area, the integral of the winding over it
//     // c.area: the part of [x, x + 1] x [top, top + 1] where the winding is not zero
//     // c.overlapped: whether the winding there takes more values than 0 and one of +-1
//
// How: the pixel is cut into horizontal slabs at every height where the
// picture inside it can change its kind (where lines end or cross its
// sides or each other inside it, and level edges). Within a slab the lines
// keep their order, so the length of the pixel's row at height y where the
// winding is not zero is linear in y, and its value at the slab's middle
// times the slab's height is the slab's area exactly.
//
// The winding itself needs no line outside the pixel. Down a vertical line
// through the pixel that no line ends on, it changes only where lines
// reaching in cross it; across each slab, only at the lines' crossings.
// So the lines give the winding everywhere in the pixel up to one constant,
// the winding w0 at the top of that vertical, and the signed-area sum is w0
// plus the integral of the rest: w0 is the whole number nearest their
// difference. Where that difference is not within 0.25 of a whole number
// (a sum of far more lines than a pixel can hold honestly), the caller
// keeps the sum.
//
// Where the signed-area sum of a pixel is already exact (the winding takes
// only 0 and one of +-1 in it), `overlapped` is false and the caller keeps
// the sum, so that paths without overlaps keep their pixels.
//
// The slab count grows with the square of the lines in the pixel; past
// kMaxExactLines of them the pixel is sampled on kSampleSlabs heights
// instead, so no input makes it slow beyond that.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace nme {

// A line within one row, top to bottom (y0 < y1), with the winding it adds
// to everything right of it: +1 where the edge runs down, -1 where it runs
// up. A level edge (y0 == y1, x0 < x1) adds none across the row, but marks
// where the picture inside a pixel it runs into may change, and changes
// the winding from above it to below: its dir is +1 where the edge runs
// right (the winding below is one less) and -1 where it runs left.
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
    struct Crossing {
        double at;
        int dir;
        bool operator<(const Crossing& o) const { return at < o.at || (at == o.at && dir < o.dir); }
    };
    struct Slab {
        double h;
        int winding;  // along the vertical, less w0
        size_t first, count;  // its crossings, in `slabCrossings`
    };
    std::vector<Slab> slabs;
    std::vector<Crossing> slabCrossings;
};

constexpr size_t kMaxExactLines = 48;
constexpr int kSampleSlabs = 64;

CellCoverage cellCoverage(std::span<const RowLine> lines, int x, double top, double sum, CellScratch& scratch);

}  // namespace nme
