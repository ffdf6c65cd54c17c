// ChildGrid.cpp - building, updating and querying the grid.
#include "platform/display/ChildGrid.h"

#include <algorithm>
#include <cmath>

namespace nme {

namespace {

// A box over more cells than this is returned by every query: it would cost
// more to list in every cell than to test each time.
constexpr int kMaxCellsPerBox = 64;
// Cells per side at most, whatever the number of children.
constexpr int kMaxSide = 1024;

bool finiteBox(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// Binary search keeps the list ascending without a full sort. During build the indexes arrive in
// rising order, so each one lands at the end.
void insertSorted(std::vector<uint32_t>& list, uint32_t index) {
    list.insert(std::lower_bound(list.begin(), list.end(), index), index);
}

// An index that is not in the list leaves it unchanged.
void eraseSorted(std::vector<uint32_t>& list, uint32_t index) {
    const auto it = std::lower_bound(list.begin(), list.end(), index);
    if (it != list.end() && *it == index) list.erase(it);
}

}  // namespace

// Discards the previous grid. The first pass measures the extent of the placeable boxes, which
// fixes the cell size; only then can the second pass turn boxes into cell ranges.
void ChildGrid::build(std::span<const PlacedBox> boxes) {
    Bounds extent;
    size_t placed = 0;
    for (const PlacedBox& b : boxes)
        if (!b.loose && !b.box.empty && finiteBox(b.box)) {
            extent.include(b.box.minX, b.box.minY);
            extent.include(b.box.maxX, b.box.maxY);
            ++placed;
        }
    // About one cell per child, shaped like the extent.
    const double w = std::max(extent.width(), 1e-9), h = std::max(extent.height(), 1e-9);
    // Columns times rows should be near the child count, and columns over rows near w / h. For 100
    // children over 400 by 100, side is sqrt(100 * 4) = 20, which gives 20 columns, 5 rows and
    // cells of 20 by 20.
    const double side = std::sqrt(double(std::max<size_t>(placed, 1)) * w / h);
    columns_ = std::clamp(int(std::lround(side)), 1, kMaxSide);
    rows_ = std::clamp(int(std::lround(double(std::max<size_t>(placed, 1)) / columns_)), 1, kMaxSide);
    originX_ = extent.empty ? 0 : extent.minX;
    originY_ = extent.empty ? 0 : extent.minY;
    cellW_ = w / columns_;
    cellH_ = h / rows_;
    cells_.assign(size_t(columns_) * size_t(rows_), {});
    everywhere_.clear();
    spans_.assign(boxes.size(), Span{});
    boxes_.assign(boxes.size(), Bounds{});
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        spans_[i] = spanOf(boxes[i]);
        boxes_[i] = boxes[i].box;
        insert(i, spans_[i]);  // in index order: each list stays sorted
    }
}

// The extent and cell size stay as build set them, so a child that moves outside lands in border
// cells. The erase must come first, while spans_ still holds the range the index was listed under.
void ChildGrid::update(uint32_t index, const PlacedBox& placed) {
    if (index >= spans_.size()) return;
    erase(index, spans_[index]);
    spans_[index] = spanOf(placed);
    boxes_[index] = placed.box;
    insert(index, spans_[index]);
}

const std::vector<uint32_t>& ChildGrid::query(const Bounds& area) const {
    std::vector<uint32_t>& out = found_;
    out.clear();
    if (area.empty) return out;
    if (!finiteBox(area)) {
        for (uint32_t i = 0; i < spans_.size(); ++i) out.push_back(i);
        return out;
    }
    const int x0 = column(area.minX), x1 = column(area.maxX), y0 = row(area.minY), y1 = row(area.maxY);
    // Inclusive comparisons, so boxes that only touch the area count, and a point works as an area
    // of zero size.
    auto meets = [&area](const Bounds& b) {
        return b.minX <= area.maxX && area.minX <= b.maxX && b.minY <= area.maxY && area.minY <= b.maxY;
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (uint32_t i : cells_[size_t(y) * size_t(columns_) + size_t(x)])
                if (meets(boxes_[i])) out.push_back(i);
    out.insert(out.end(), everywhere_.begin(), everywhere_.end());
    // A box spanning several cells is found once in each, and the appended everywhere_ entries
    // break the order. One cell alone is already sorted and free of duplicates.
    if (x0 != x1 || y0 != y1 || !everywhere_.empty()) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

int ChildGrid::column(double x) const {
    const double c = std::floor((x - originX_) / cellW_);
    // Clamps while still a double, since converting a huge value to int is undefined. NaN fails
    // the comparison and gives 0.
    return c >= 0 ? int(std::min(c, double(columns_ - 1))) : 0;
}

int ChildGrid::row(double y) const {
    const double r = std::floor((y - originY_) / cellH_);
    return r >= 0 ? int(std::min(r, double(rows_ - 1))) : 0;
}

ChildGrid::Span ChildGrid::spanOf(const PlacedBox& placed) const {
    Span s;
    if (placed.loose || !finiteBox(placed.box)) {
        s.everywhere = true;
        return s;
    }
    // The default range ends at -1, so the loops in insert and erase do nothing.
    if (placed.box.empty) return s;  // shows nothing, found by no query
    s.x0 = column(placed.box.minX);
    s.x1 = column(placed.box.maxX);
    s.y0 = row(placed.box.minY);
    s.y1 = row(placed.box.maxY);
    // A range of 8 by 8 cells is 64 and stays in the cells; 13 by 5 is 65 and goes to everywhere_.
    if ((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > kMaxCellsPerBox) s = Span{.everywhere = true};
    return s;
}

void ChildGrid::insert(uint32_t index, const Span& s) {
    if (s.everywhere) return insertSorted(everywhere_, index);
    for (int y = s.y0; y <= s.y1; ++y)
        for (int x = s.x0; x <= s.x1; ++x) insertSorted(cells_[size_t(y) * size_t(columns_) + size_t(x)], index);
}

// Needs the same span that insert was given, or stale entries stay behind in other cells.
void ChildGrid::erase(uint32_t index, const Span& s) {
    if (s.everywhere) return eraseSorted(everywhere_, index);
    for (int y = s.y0; y <= s.y1; ++y)
        for (int x = s.x0; x <= s.x1; ++x) eraseSorted(cells_[size_t(y) * size_t(columns_) + size_t(x)], index);
}

}  // namespace nme
