// glyphsheet - draws every glyph of the embedded font into one PNG sheet.
//
//     build/glyphsheet [OUT.png]        (default: glyphsheet.png)
//     glyphsheet --help | --version
//
// Ten glyphs a row, each filled at size 90 with its bounding box in red and
// its character code written above it in the font's own digits. Rendering
// goes through our own platform, offscreen, exactly as the demo draws.
// Exit status: 0 written, 1 on an error ("Error : ..." on standard output,
// the picture not written), 2 on a usage error, 3 when memory ran out.
#include "app/CommandLine.h"
#include "font/FontTable.h"
#include "font/Resource.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/host/PlatformClasses.h"
#include "platform/os/Files.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "text/Glyph.h"
#include "text/TextClasses.h"
#include "text/TextField.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const morvel::ProgramInfo kProgram{
    .name = "glyphsheet",
    .operands = "[OUT.png]",
    .summary =
        "Draw every glyph of the embedded font, codes 32 to 126, with its bounding box\n"
        "and its code, into the PNG file OUT.png (glyphsheet.png when not given).\n",
    .details =
        "Exit status: 0 when the sheet was written; 1 when it could not be (\"Error : ...\"\n"
        "on standard output); 2 on a usage error; 3 when memory ran out.\n",
    .maxOperands = 1,
};

constexpr int kColumns = 10, kCellWidth = 150, kCellHeight = 180;
constexpr double kGlyphSize = 90, kLabelSize = 24;

rt::Value textFormat(const rt::Value& font, double size) {
    auto f = rt::Record::make();
    f->set("font", font);
    f->set("size", rt::Value(size));
    f->set("color", rt::Value(int32_t(0)));
    f->set("outlines", rt::Value(false));
    return rt::Value(f);
}

void buildSheet() {
    using namespace tovan::gui::text;
    const rt::Value font = morvel::font::loadFontTable("morvel");
    const rt::Value labelFormat = textFormat(font, kLabelSize);
    nme::Stage* stage = nme::Lib::current()->stage();
    for (int code = 32; code <= 126; ++code) {
        const int cell = code - 32;
        const double left = (cell % kColumns) * kCellWidth, top = (cell / kColumns) * kCellHeight;

        auto label = rt::makeRef<TextField>(labelFormat, rt::Value::string(std::to_string(code)));
        label->setX(left + 6);
        label->setY(top - 2);
        stage->addChild(label);

        auto glyph =
            rt::makeRef<Glyph>(font.asIntMap()->get(code), rt::Value(false), rt::Value(true), rt::Value(false));
        glyph->setScaleX(kGlyphSize / 1024);
        glyph->setScaleY(kGlyphSize / 1024);
        // Room on the left for glyphs that start before their origin.
        glyph->setX(left + 40);
        glyph->setY(top + 20);
        stage->addChild(glyph);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // UTF-8, as the platform's paths
    const morvel::CommandLine line = morvel::parseCommandLine(nme::os::commandLineArguments(argc, argv), kProgram);
    if (line.action != morvel::CommandAction::Run) return morvel::answer(line, kProgram, stdout, stderr);
    const std::string out = line.operands.empty() ? "glyphsheet.png" : line.operands[0];
    // The platform's own settings: render offscreen, write one frame, quit.
    nme::os::setEnvironmentVariable("NME_OFFSCREEN", "1");
    nme::os::setEnvironmentVariable("NME_SNAPSHOT", out);
    nme::os::setEnvironmentVariable("NME_SCRIPT", "");
    const int rows = (95 + kColumns - 1) / kColumns;
    return rt::runProcess({
        .registerResources = [] { morvel::font::registerResources(morvel::font::embeddedResources()); },
        .registerClasses = [] { tovan::gui::text::registerClasses(); },
        .main =
            [&] {
                nme::Lib::create(buildSheet, kColumns * kCellWidth, rows * kCellHeight, 30, 0xFFFFFF, 0);
                std::fprintf(stderr, "glyphsheet: wrote %s\n", out.c_str());
            },
    });
}
