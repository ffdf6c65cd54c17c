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
// single contour. Coverage is min(1, |sum|): the non-zero rule, exact for
// contours that do not overlap and for the inside of overlaps; only pixels
// where edges of overlapping contours meet are overcounted (the usual
// approximation). Pixels are blended source-over straight in sRGB bytes,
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

    const Flattened& flatten(const Matrix& m, const DrawItem& item, double tolerance);
    bool missesClip(const Frame& frame, const PixelRect& clip, const Matrix& m, const DrawItem& item,
                    double radius) const;
    double strokeRadius(const Matrix& m, const DrawItem& item) const;
    bool beginRegion(const Frame& frame, const PixelRect& clip, double minX, double minY, double maxX, double maxY);
    [[gnu::always_inline]] inline void addLine(Point a, Point b);
    [[gnu::always_inline]] inline void addRowSpan(int row, double xa, double xb, double d);
    [[gnu::always_inline]] inline void addClippedLine(double x0, double y0, double x1, double y1, float dir);
    void addSubpathFill(const Point* points, const Subpath& s);
    void composite(Frame& frame, uint32_t rgb, double alpha);
};

// One-off convenience: renders with a temporary Rasterizer (allocates).
void renderItems(Frame& frame, const Matrix& m, const std::vector<DrawItem>& items, const RenderOptions& options = {});

}  // namespace nme
