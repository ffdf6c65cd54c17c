// FontGlyphs.h - the embedded font's glyph outlines as paths, for tests and
// benchmarks that draw real glyphs without the display list.
//
//     const rt::Value font = fontglyphs::loadEmbeddedFont();
//     std::vector<nme::PathCommand> h = fontglyphs::outline(font, 'H');   // outline space
//     double advance = fontglyphs::advance(font, 'H');                    // font units
//
// Outline space is the font's: 1024 units to the em, y down, the baseline at
// y 1024 (see font/FontTable.h). A glyph drawn at size S is scaled by S / 1024.
#pragma once

#include "font/FontTable.h"
#include "font/Resource.h"
#include "platform/raster/DrawItem.h"
#include "platform/raster/PathGeometry.h"
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace fontglyphs {

inline rt::Value loadEmbeddedFont() {
    morvel::font::registerResources(morvel::font::embeddedResources());
    return morvel::font::loadFontTable("morvel");
}

// The drawing commands of the glyph for `code`, as a Glyph draws them; empty
// for a code the font lacks or a glyph without ink.
inline std::vector<nme::PathCommand> outline(const rt::Value& font, int code) {
    std::vector<nme::PathCommand> path;
    const rt::Value record = font.asIntMap()->get(code);
    if (record.isNull()) return path;
    const rt::Array* codes = rt::getField(record, "commands").asArray();
    const rt::Array* data = rt::getField(record, "data").asArray();
    if (!codes || !data) return path;
    size_t p = 0;
    for (const rt::Value& c : *codes) {
        auto d = [&](size_t k) { return data->doubleAt(p + k); };
        switch (c.toInt()) {
        case morvel::font::kMoveCommand: path.push_back({nme::PathCommand::Move, d(0), d(1), 0, 0}), p += 2; break;
        case morvel::font::kLineCommand: path.push_back({nme::PathCommand::Line, d(0), d(1), 0, 0}), p += 2; break;
        case morvel::font::kCurveCommand:
            path.push_back({nme::PathCommand::Curve, d(2), d(3), d(0), d(1)}), p += 4;
            break;
        default: break;
        }
    }
    return path;
}

inline double advance(const rt::Value& font, int code) {
    const rt::Value record = font.asIntMap()->get(code);
    return record.isNull() ? 0.0 : rt::getField(record, "_width").toDouble();
}

// A glyph at `size` px in a frame of its own: its box and a margin of 2 px
// (or `margin`, for a stroke's width) all round, moved by (dx, dy) of a
// pixel so that its edges fall anywhere on the pixel grid.
struct Placement {
    int width = 0, height = 0;
    nme::Matrix m;
};
inline Placement place(const std::vector<nme::PathCommand>& path, double size, double dx, double dy,
                       double margin = 2) {
    const double s = size / morvel::font::kUnitsPerEm;
    const nme::Bounds b = nme::localBounds({nme::DrawItem{true, 0, 1, 1, path}});
    const int m = int(std::ceil(margin));
    Placement p;
    p.width = int(std::ceil(b.width() * s)) + 2 * m + 1;
    p.height = int(std::ceil(b.height() * s)) + 2 * m + 1;
    p.m = {s, 0, 0, s, m + dx - b.minX * s, m + dy - b.minY * s};
    return p;
}

// Each glyph of `text` that has an outline, placed at `size` px with
// `margin` around it and a fraction of a pixel of its own (so that the
// glyphs together meet the pixel grid at many offsets): fn(path, placement).
template <class Fn>
void forEachPlacedGlyph(const rt::Value& font, std::string_view text, double size, double margin, const Fn& fn) {
    int k = 0;
    for (char ch : text) {
        const std::vector<nme::PathCommand> path = outline(font, ch);
        if (path.empty()) continue;
        ++k;
        fn(path, place(path, size, std::fmod(0.13 + 0.37 * k, 1.0), std::fmod(0.71 + 0.29 * k, 1.0), margin));
    }
}

// The text of the demo's line, and every printable ASCII character.
inline constexpr std::string_view kDemoText = "Hello world!";
inline std::string printableAscii() {
    std::string s;
    for (char c = ' '; c <= '~'; ++c) s += c;
    return s;
}

}  // namespace fontglyphs
