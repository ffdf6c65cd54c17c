// appicon - draws the program's icon, the font's own "H" in white on a blue
// square, at the sizes desktops ask for, through our own platform offscreen
// as the demo draws.
//
//     build/appicon DIR        # DIR/NxN/apps/morvel-demo.png for every size, hicolor's layout
//     build/appicon OUT.ico    # Windows' icon file
//
// The build runs the first for the Linux packages. The second writes
// Windows' icon file from the same pictures (each size a PNG in it), which
// is kept in the tree as packaging/morvel-demo.ico for the Windows build,
// whose tools cannot run where it is built; tests/app/AppIconTest.cpp holds
// it to what this tool draws.
// Exit status: 0 written, 1 on an error ("Error : ..." on standard output),
// 2 on a usage error, 3 when memory ran out.
#include "app/CommandLine.h"
#include "font/FontTable.h"
#include "font/Resource.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "platform/host/Snapshot.h"
#include "platform/os/Files.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "text/Glyph.h"
#include "text/TextClasses.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const morvel::ProgramInfo kProgram{
    .name = "appicon",
    .operands = "DIR|OUT.ico",
    .summary =
        "Draw the program's icon into DIR/NxN/apps/morvel-demo.png at every size, or,\n"
        "given a name ending in .ico, into that one Windows icon file.\n",
    .details = "Exit status: 0 when written; 1 on an error; 2 on a usage error; 3 when memory ran out.\n",
    .maxOperands = 1,
};

// hicolor's usual sizes; Windows' icon takes those it shows.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};
constexpr uint32_t kPaper = 0x1D4E89, kInk = 0xFFFFFF;
constexpr int kCode = 'H';
constexpr double kFill = 0.78;  // of the side, the glyph's larger extent

// The glyph, scaled to fill kFill of a `size` square and centred on its box.
void buildIcon(int size) {
    using tovan::gui::text::Glyph;
    const rt::Value font = morvel::font::loadFontTable("morvel");
    auto glyph = rt::makeRef<Glyph>(font.asIntMap()->get(kCode));
    glyph->color = kInk;
    glyph->render();
    // The box in font units (y up); the outline is drawn y down, baseline at 1024.
    const double width = glyph->xMax - glyph->xMin, height = glyph->yMax - glyph->yMin;
    const double scale = kFill * size / std::max(width, height);
    glyph->setScaleX(scale);
    glyph->setScaleY(scale);
    glyph->setX(size / 2.0 - scale * (glyph->xMin + glyph->xMax) / 2);
    glyph->setY(size / 2.0 - scale * (1024 - (glyph->yMin + glyph->yMax) / 2));
    nme::Lib::current()->stage()->addChild(glyph);
}

std::string drawPng(int size, const std::filesystem::path& path) {
    nme::Lib::create([size] { buildIcon(size); }, size, size, 30, kPaper, 0);
    std::filesystem::create_directories(path.parent_path());
    const std::u8string name = path.u8string();
    const std::string file(name.begin(), name.end());
    nme::writePng(nme::Lib::lastFrame(), file);
    nme::Lib::reset();
    return file;
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    nme::os::FileHandle f(nme::os::openFile(path, "rb"));
    if (!f) throw rt::Error("Cannot read " + path + ": " + std::strerror(errno));
    char buf[1 << 14];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) bytes.append(buf, n);
    return bytes;
}

void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k) & 0xFF);
}

// An .ico of PNG images: the header, one directory entry per image (width
// and height 0 mean 256), then the PNGs as they are.
void writeIco(const std::string& out) {
    const std::string folder = out + ".sizes";
    const std::filesystem::path scratch(std::u8string(folder.begin(), folder.end()));
    std::vector<std::string> pngs;
    for (int size : kIcoSizes) pngs.push_back(readBytes(drawPng(size, scratch / (std::to_string(size) + ".png"))));
    std::filesystem::remove_all(scratch);

    std::string ico;
    putLittle(ico, 0, 2);
    putLittle(ico, 1, 2);  // an icon
    putLittle(ico, static_cast<uint32_t>(pngs.size()), 2);
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(pngs.size());
    for (size_t k = 0; k < pngs.size(); ++k) {
        const int size = kIcoSizes[k];
        putLittle(ico, size == 256 ? 0 : size, 1);
        putLittle(ico, size == 256 ? 0 : size, 1);
        putLittle(ico, 0, 2);  // no palette, reserved
        putLittle(ico, 1, 2);  // planes
        putLittle(ico, 24, 2);  // bits per pixel, RGB
        putLittle(ico, static_cast<uint32_t>(pngs[k].size()), 4);
        putLittle(ico, offset, 4);
        offset += static_cast<uint32_t>(pngs[k].size());
    }
    for (const std::string& png : pngs) ico += png;
    nme::os::FileHandle f(nme::os::openFile(out, "wb"));
    if (!f || std::fwrite(ico.data(), 1, ico.size(), f.get()) != ico.size() || std::fflush(f.get()) != 0)
        throw rt::Error("Cannot write " + out + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    const morvel::CommandLine line = morvel::parseCommandLine(nme::os::commandLineArguments(argc, argv), kProgram);
    if (line.action != morvel::CommandAction::Run) return morvel::answer(line, kProgram, stdout, stderr);
    if (line.operands.empty()) {
        const morvel::CommandLine usage{
            .action = morvel::CommandAction::UsageError, .operands = {}, .problem = "missing operand"};
        return morvel::answer(usage, kProgram, stdout, stderr);
    }
    const std::string& target = line.operands[0];
    const bool ico = target.ends_with(".ico");
    nme::os::setEnvironmentVariable("NME_OFFSCREEN", "1");
    nme::os::setEnvironmentVariable("NME_SNAPSHOT", "");
    nme::os::setEnvironmentVariable("NME_SCRIPT", "");
    return rt::runProcess({
        .registerResources = [] { morvel::font::registerResources(morvel::font::embeddedResources()); },
        .registerClasses = [] { tovan::gui::text::registerClasses(); },
        .main =
            [&] {
                if (ico) return writeIco(target);
                const std::filesystem::path dir(std::u8string(target.begin(), target.end()));
                for (int size : kSizes) {
                    const std::string side = std::to_string(size);
                    drawPng(size, dir / (side + "x" + side) / "apps" / "morvel-demo.png");
                }
            },
    });
}
