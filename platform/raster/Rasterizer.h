// Rasterizer.h - anti-aliased rendering of DrawItems into an RGBA8 frame.
//
// Usage:
//   nme::Frame frame(1024, 768);
//   nme::Rasterizer raster;              // keep it: it owns the scratch buffers
//   frame.clear(0xFFFFFF);
//   raster.render(frame, objectMatrix, graphicsItems);   // once per object
//   ... present frame.rgba (R, G, B, A bytes, row-major, A always 255)
//
// How it works: every item is flattened into line segments in device space
// (curves to RenderOptions::tolerance). Each segment deposits signed area
// and cover into a float accumulation buffer over the item's device box
// (clipped to the frame), the way font-rs does; a running sum along each
// row then gives each pixel's signed winding coverage, exact-area for any
// single contour. Coverage is min(1, |sum|): the non-zero rule, exact
// wherever the winding in a pixel takes only 0 and one of +-1, and inside
// overlaps. Where pieces of a path overlap in a pixel the sum would count
// the overlap twice, so those pixels are found and worked out exactly
// (CellCoverage.h): each contour (and each stroke) is cut into runs that
// cannot overlap themselves, nor any run next to them; every cell records
// the runs whose edges cross it, and only a cell crossed by runs that are
// not neighbours is worked out again (of a stroke, only where two such
// runs' centre lines come within two radii of each other), from the lines
// of those runs that reach into it and its own sum. Paths without overlaps
// keep the sum in every pixel. Pixels are blended source-over straight in sRGB bytes,
// like Cairo, with no gamma conversion (Composite.h).
//
// Strokes are outlined by the Stroker (round joins and caps, see
// Stroker.h) and its edges go through the same buffer. The stroke width is the item's thickness scaled by the transform's
// mean scale sqrt(|det|), never less than minStrokeWidth device pixels, so
// a 1-unit outline on a scaled-down glyph stays a 1 px hairline (a full
// dark pixel where it runs along a pixel row).
//
// Robustness: subpaths with a non-finite point after the transform are
// skipped whole, and so are strokes of non-finite thickness; coordinates
// are clamped to +-1e150 so differences cannot overflow; every edge's work
// is clipped to the frame, and curve and arc step counts are capped, so no
// input can make a frame hang.
#pragma once

#include "platform/raster/CellCoverage.h"
#include "platform/raster/Composite.h"
#include "platform/raster/DrawItem.h"
#include "platform/raster/Frame.h"
#include "platform/raster/PathGeometry.h"
#include "platform/raster/Stroker.h"

#include <cstdint>
#include <vector>

namespace nme {

struct RenderOptions {
    double tolerance = kCurveTolerance;  // curve flattening, in device pixels
    double minStrokeWidth = 1.0;  // in device pixels
};

class Rasterizer final {
public:
    RenderOptions options;

    explicit Rasterizer(const RenderOptions& o = {}) : options(o) {}

    // Draws the items in order with `m` mapping local to device coordinates,
    // changing only the pixels inside `clip` (the whole frame by default).
    // Inside the clip every pixel comes out exactly as without one: each
    // item's edges are set up over the item's whole box, and the clip only
    // picks which rows are accumulated and which pixels are written.
    // Throws std::invalid_argument if frame.rgba does not hold width*height*4 bytes.
    void render(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items);
    void render(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const PixelRect& clip);
    void renderItem(Frame& frame, const Matrix& m, const DrawItem& item, const PixelRect& clip);

    // How far past the box of its path points an item under `m` can change
    // pixels: half the stroke width and one pixel of anti-aliasing.
    double deviceMargin(const Matrix& m, const DrawItem& item) const;

    // Memory held between calls. The accumulation buffer grows with the
    // largest item drawn and shrinks when the frame drawn into is far smaller
    // than it (see Frame::resize).
    size_t scratchBytes() const;

private:
    struct Subpath {
        size_t first, count;
    };
    // Scratch kept across calls so steady-state rendering does not allocate.
    // The last few items' flattened device points are kept by revision,
    // matrix and tolerance: an item drawn again unchanged (a neighbour of
    // what a drag moves, frame after frame) is not flattened again.
    struct Flattened {
        uint64_t revision = 0;  // 0: holds nothing reusable
        Matrix m;
        double tolerance = 0;
        uint64_t lastUse = 0;
        std::vector<Point> points;
        std::vector<Subpath> subpaths;
    };
    static constexpr size_t kKeptFlattened = 4;
    Flattened flattened_[kKeptFlattened];
    uint64_t uses_ = 0;
    Stroker stroker_;
    struct RowRange {
        int begin = 1 << 30, end = 0;  // cells written in a row
    };
    std::vector<float> cells_;  // accumulation buffer, rows of stride_ floats
    std::vector<RowRange> touched_;  // per row of the region
    int originX_ = 0, originY_ = 0, width_ = 0, height_ = 0, stride_ = 0;
    struct {
        double x0 = 0, y0 = 0, width = 0, height = 0;
    } box_;  // the region's origin and size in doubles, for the edges' arithmetic
    PixelRect clip_;  // the rows and columns of the region that are drawn, region-relative
    double clipRight_ = 0;  // clip_.x1

    // Overlaps: per cell, the run whose edges crossed it last, shifted up by
    // two bits that say which of its neighbour runs crossed it too (if any);
    // run numbers grow from item to item, so a number below the item's
    // first is an empty cell and the buffer is never cleared.
    std::vector<uint32_t> owners_;
    uint32_t run_ = 0;  // of the edges being added
    uint32_t firstRun_ = 1, nextRun_ = 1;  // the item's first run, and the next number free
    std::vector<uint32_t> wrapOf_;  // per run of the item: the run it meets round a loop, or 0
    std::vector<uint8_t> involved_;  // per run of the item: whether its edges cross an overlap cell (settleOverlapCells)
    struct RunEdges {
        uint32_t run;
        uint32_t first, end;  // its edges: of a fill, from its subpath's points (i to i + 1, the last
                              // closing it); of a stroke, in the stroker's edges
        uint32_t subpath;  // of a fill
    };
    std::vector<RunEdges> fillRuns_;  // of a fill, each run
    std::vector<RunEdges> strokeRuns_;  // of a stroke, each subpath: `run` its first run
    std::vector<size_t> overlapCells_;  // cells crossed by runs that are not neighbours
    // Per overlap cell, the runs that crossed it (as many as fit); of a
    // stroke, a cell where each two of them that are no neighbours keep
    // apart (see Stroker::runCentres) is no overlap after all.
    struct CellRuns {
        static constexpr int kMax = 6;
        uint32_t run[kMax];
        int count = 0;  // more than kMax: keep the cell
        void add(uint32_t r) {
            for (int i = 0; i < std::min(count, kMax); ++i)
                if (run[i] == r) return;
            if (count < kMax) run[count] = r;
            ++count;
        }
    };
    std::vector<CellRuns> cellRuns_;  // per overlap cell
    std::vector<std::pair<size_t, uint32_t>> laterRuns_;  // a run crossing a cell already an overlap cell
    std::vector<uint32_t> order_;  // settleOverlapCells' scratch: overlap cells by cell
    std::vector<Stroker::RunCentre> runCentres_;  // of a stroke, per run of the item
    struct PairVerdict {
        uint32_t a, b;
        bool apart;
    };
    std::vector<PairVerdict> verdicts_;
    struct Override {
        int row;
        CellOverride cell;
    };
    std::vector<Override> overrides_;  // the exact coverage of those that need it, in row order
    std::vector<CellOverride> rowOverrides_;
    struct Piece {
        uint32_t cell;  // which of overlapCells_ the line reaches into
        RowLine line;  // the part of a line of the item within that cell's row
    };
    std::vector<Piece> pieces_;
    size_t linesKept_ = 0;  // the lines they are parts of
    std::vector<RowLine> cellLines_;  // the pieces, cell after cell
    std::vector<size_t> cellStart_, cellFill_;  // per overlap cell: where its lines start
    std::vector<int> overlapRowsBefore_;  // per row, how many rows above it hold overlap cells
    CellScratch cellScratch_;

    const Flattened& flatten(const Matrix& m, const DrawItem& item, double tolerance);
    bool missesClip(const Frame& frame, const PixelRect& clip, const Matrix& m, const DrawItem& item,
                    double radius) const;
    double strokeRadius(const Matrix& m, const DrawItem& item) const;
    bool beginRegion(const Frame& frame, const PixelRect& clip, double minX, double minY, double maxX, double maxY);
    // What a pass over an item's edges does with them: the sums and the
    // runs that cross each cell; the sums alone or the runs alone (a fill's
    // first run, whose neighbour round the loop is known only at its end);
    // or the lines kept for the overlap cells.
    enum class Pass { Draw, SumOnly, MarkOnly, Collect };
    template <Pass P>
    [[gnu::always_inline]] inline void addLine(Point a, Point b);
    template <Pass P>
    [[gnu::always_inline]] inline void addRowSpan(int row, double xa, double xb, double d);
    template <Pass P>
    [[gnu::always_inline]] inline void addClippedLine(double x0, double y0, double x1, double y1, float dir);
    void markFlat(double x0, double x1, double y);
    [[gnu::always_inline]] inline void markRun(int row, int begin, int end);
    [[gnu::noinline]] void claimCell(size_t cell);
    void collectLine(double x0, double y0, double x1, double y1, float dir);
    void bucketLines();
    uint32_t beginRuns(uint32_t count);
    void addSubpathFill(const Point* points, const Subpath& s, uint32_t subpath);
    void addItemEdges(const Flattened& flat, const DrawItem& item, double radius, double tolerance);
    void collectOverlapLines(const Flattened& flat, const DrawItem& item);
    bool runsKeepApart(uint32_t a, uint32_t b, double margin);
    void settleOverlapCells(bool stroke, double margin);
    void resolveOverlaps(const Flattened& flat, const DrawItem& item);
    void composite(Frame& frame, uint32_t rgb, double alpha);
};

// One-off convenience: renders with a temporary Rasterizer (allocates).
void renderItems(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const RenderOptions& options = {});

}  // namespace nme
