// ChildGrid.h - a uniform grid over the boxes of a container's children, so
// that a hit test or a repaint looks only at the children near a point or a
// rectangle instead of at every child.
//
//     grid.build(boxes);                       // boxes[i]: child i, container coordinates
//     grid.update(7, newBox);                  // child 7 moved
//     for (uint32_t i : grid.query(area)) ...  // the children whose box may meet area
//
// A box that cannot be placed (marked `loose`: non-finite, or of a child
// whose box does not bound what it shows) and one that spans many cells sit
// in a list that every query returns. Points outside the grid's extent fall
// into its border cells, and so do boxes, so a query finds every box that
// meets it. Candidates come in ascending index order, each once, and only
// those whose box meets the area (or that sit in every query's list).
#pragma once

#include "platform/raster/Geometry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nme {

struct PlacedBox {
    Bounds box;
    bool loose = false;  // no box bounds what the child shows
};

class ChildGrid {
public:
    void build(std::span<const PlacedBox> boxes);
    void update(uint32_t index, const PlacedBox& placed);
    // The indexes whose box may meet `area`, in a list of the grid's own
    // that the next query overwrites.
    const std::vector<uint32_t>& query(const Bounds& area) const;

private:
    struct Span {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive cell range; empty when x1 < x0
        bool everywhere = false;  // in `everywhere_` instead of cells
    };
    double originX_ = 0, originY_ = 0, cellW_ = 1, cellH_ = 1;
    int columns_ = 1, rows_ = 1;
    std::vector<std::vector<uint32_t>> cells_;  // row-major; each sorted
    std::vector<uint32_t> everywhere_;  // sorted
    std::vector<Span> spans_;  // per index
    std::vector<Bounds> boxes_;  // per index
    mutable std::vector<uint32_t> found_;  // the last query's answer

    Span spanOf(const PlacedBox& placed) const;
    int column(double x) const;
    int row(double y) const;
    void insert(uint32_t index, const Span& s);
    void erase(uint32_t index, const Span& s);
};

}  // namespace nme
