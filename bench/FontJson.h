// FontJson.h - the font text the decoding benchmarks read, and tagdump's
// JSON of its table (tools/TagJson.h) for the JSON peers.
//
//     const std::string& text = benchsupport::fontText();   // font/morvel.txt
//     const std::string& json = benchsupport::fontJson();   // the same table as JSON
#pragma once

#include "font/FontTable.h"
#include "font/Unserializer.h"
#include "runtime/Numbers.h"
#include "runtime/Object.h"
#include "tools/TagJson.h"

#include <fstream>
#include <sstream>
#include <string>

namespace benchsupport {

using morvel::font::kGlyphRecordFields;

inline void appendFloat(std::string& s, double v) {
    s += 'd';
    char buf[rt::kMaxDoubleText];
    s.append(buf, rt::formatDouble(buf, buf + sizeof buf, v).ptr);
}

// Same shape as the font: per record the commands (1 move, 2 line, 3 curve)
// and their operands on a 0.512 grid.
inline std::string generatedFont() {
    std::string s = "q";
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 2000; };
    for (int code = 32; code <= 126; ++code) {
        s += ':';
        s += std::to_string(code);
        s += 'o';
        std::string commands = "a", data = "a";
        for (int k = 0, operands = 0; operands < 150; ++k) {
            const int cmd = k == 0 ? 1 : 2 + static_cast<int>(next() % 2);
            commands += 'i';
            commands += std::to_string(cmd);
            for (int n = 0; n < (cmd == 3 ? 4 : 2); ++n, ++operands) appendFloat(data, next() * 0.512);
        }
        commands += "h", data += "h";
        for (size_t f = 0; f < kGlyphRecordFields.size(); ++f) {
            if (code == 32) {
                s += 'y';
                s += std::to_string(kGlyphRecordFields[f].name.size());
                s += ':';
                s += kGlyphRecordFields[f].name;
            } else {
                s += 'R';
                s += std::to_string(f);
            }
            if (f == 1) {
                s += data;
            } else if (f == 13) {
                s += commands;
            } else if (f == 10) {
                s += 'i';
                s += std::to_string(code);
            } else {
                appendFloat(s, next() * 1.024 - 400);
            }
        }
        s += "g";
    }
    return s + "h";
}

inline const std::string& fontText() {
    static const std::string text = [] {
        std::ifstream f(MORVEL_FONT_TEXT, std::ios::binary);
        if (!f) return generatedFont();
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    return text;
}

inline const std::string& fontJson() {
    static const std::string json = tagdump::toJson(morvel::font::Unserializer::run(rt::Value::string(fontText())));
    return json;
}

}  // namespace benchsupport
