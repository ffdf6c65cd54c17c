// FontTable.h - the font table, its glyph records and their drawing commands.
//
// The font table is an integer map from character code to glyph record; a
// code it lacks gives null. It is decoded once from the font resource and
// nothing changes it afterwards:
//
//     rt::Value font = morvel::font::loadFontTable("morvel");
//     rt::Value record = font.asIntMap()->get('H');
//
// Units. Every length is in font units, 1024 to the em (a glyph drawn at
// size S is scaled by S / 1024). Two spaces are used:
//   - font space, for the metrics and the box: y grows upwards from the
//     baseline through the glyph's origin;
//   - outline space, for the operands in `data`: y = 1024 - (font-space y),
//     so y grows downwards, the baseline lies at y = 1024 and the EM square
//     runs from (0, 0) to (1024, 1024).
//
// Glyph record. A record with the fields of kGlyphRecordFields, in their
// stored order, each read by name (see Glyph and TextField for who reads
// what). `commands` is a list of drawing command codes; each takes its
// operands from `data` in order, through a running index from 0:
//   kMoveCommand  x, y          begins a contour at (x, y)
//   kLineCommand  x, y          a straight segment to (x, y)
//   kCurveCommand cx, cy, x, y  a quadratic curve with control (cx, cy) to (x, y)
// Contours are closed explicitly by a segment back to their start; there is
// no close command.
#pragma once

#include "runtime/Value.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace morvel::font {

inline constexpr double kUnitsPerEm = 1024;
// The baseline's y in outline space: one em below the EM square's top.
inline constexpr double kOutlineBaselineY = 1024;

// The drawing command codes of a record's `commands`.
inline constexpr int32_t kMoveCommand = 1;
inline constexpr int32_t kLineCommand = 2;
inline constexpr int32_t kCurveCommand = 3;

// Where a record field's numbers live.
enum class FieldSpace {
    FontUnits,  // a length along no axis of its own (metrics, the advance)
    FontSpace,  // a coordinate, y up from the baseline (the box)
    OutlineSpace,  // coordinates, y down with the baseline at 1024 (`data`)
    None,  // no length: codes and the character code
};

struct GlyphRecordField {
    std::string_view name;
    FieldSpace space;
};

// The 14 fields of a glyph record, in the order the font resource stores them.
inline constexpr std::array<GlyphRecordField, 14> kGlyphRecordFields = {{
    {"ascent", FieldSpace::FontUnits},  // the font's height above the baseline
    {"data", FieldSpace::OutlineSpace},  // the operands of `commands`, x before y
    {"_width", FieldSpace::FontUnits},  // the advance, origin to next origin
    {"xMax", FieldSpace::FontSpace},  // the box, which takes in every operand
    {"xMin", FieldSpace::FontSpace},  //   point, control points included
    {"yMax", FieldSpace::FontSpace},
    {"yMin", FieldSpace::FontSpace},
    {"_height", FieldSpace::FontUnits},  // carried with the record, used by nobody
    {"leading", FieldSpace::FontUnits},  // the font's line gap
    {"descent", FieldSpace::FontUnits},  // the font's depth below the baseline, positive
    {"charCode", FieldSpace::None},  // the record's key in the table
    {"leftsideBearing", FieldSpace::FontUnits},  // origin to the box's left edge
    {"advanceWidth", FieldSpace::FontUnits},  // the advance again
    {"commands", FieldSpace::None},  // the drawing command codes
}};

// Fetches the resource `name` from the registered resource table and decodes
// it into the font table. Errors pass to the caller as rt::Error with the
// decoder's message; a missing resource decodes as absent text, which no
// value can be read from.
rt::Value loadFontTable(std::string_view name);

}  // namespace morvel::font
