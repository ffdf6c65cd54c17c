// appicon as the build runs it: the program's icon at hicolor's sizes, the
// font's H in white on the blue square, and Windows' icon file kept in the
// tree (packaging/morvel-demo.ico, which the Windows build cannot draw
// itself) the same pictures as the tool draws today.
#include "tests/support/ReadPng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quoted, testsupport::utf8;

using testsupport::fileBytes;

uint32_t little(const std::string& bytes, size_t at, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
    return v;
}

struct IcoImage {
    int size;
    testsupport::RgbImage image;
};

// Every image of an .ico made of PNGs, decoded.
std::vector<IcoImage> readIco(const fs::path& path) {
    const std::string bytes = fileBytes(path);
    EXPECT_GE(bytes.size(), 6u);
    EXPECT_EQ(little(bytes, 0, 2), 0u);
    EXPECT_EQ(little(bytes, 2, 2), 1u);
    std::vector<IcoImage> images;
    const uint32_t count = little(bytes, 4, 2);
    for (uint32_t k = 0; k < count; ++k) {
        const size_t entry = 6 + 16 * k;
        const int side = static_cast<int>(little(bytes, entry, 1));
        const uint32_t length = little(bytes, entry + 8, 4), offset = little(bytes, entry + 12, 4);
        EXPECT_LE(size_t(offset) + length, bytes.size());
        const fs::path png = testsupport::ownTempPath("ico-" + std::to_string(k) + ".png");
        std::ofstream(png, std::ios::binary) << bytes.substr(offset, length);
        images.push_back({side == 0 ? 256 : side, testsupport::readPng(utf8(png))});
    }
    return images;
}

TEST(AppIcon, DrawsTheFontsHAtHicolorsSizes) {
    const fs::path dir = testsupport::ownTempPath("icons");
    ASSERT_EQ(testsupport::runShell(quoted(APPICON_PATH) + " " + quoted(utf8(dir))), 0);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string side = std::to_string(size);
        const testsupport::RgbImage icon =
            testsupport::readPng(utf8(dir / (side + "x" + side) / "apps" / "morvel-demo.png"));
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        EXPECT_EQ(icon.pixel(0, 0), 0x1D4E89u);  // the paper reaches every corner
        EXPECT_EQ(icon.pixel(size - 1, size - 1), 0x1D4E89u);
        int ink = 0;  // mostly white: the H's stems and crossbar, thin at the small sizes
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) ink += (icon.pixel(x, y) >> 16) > 0x90;
        EXPECT_GT(ink, size * size / 20);
        EXPECT_LT(ink, size * size / 3);
    }
}

TEST(AppIcon, TheWindowsIconInTheTreeIsWhatTheToolDraws) {
    const fs::path drawn = testsupport::ownTempPath("drawn.ico");
    ASSERT_EQ(testsupport::runShell(quoted(APPICON_PATH) + " " + quoted(utf8(drawn))), 0);
    const std::vector<IcoImage> fresh = readIco(drawn), kept = readIco("packaging/morvel-demo.ico");
    ASSERT_EQ(kept.size(), fresh.size()) << "run build/appicon packaging/morvel-demo.ico";
    std::vector<int> sizes;
    for (size_t k = 0; k < kept.size(); ++k) {
        sizes.push_back(kept[k].size);
        EXPECT_EQ(kept[k].size, fresh[k].size);
        EXPECT_EQ(kept[k].image.width, kept[k].size);
        EXPECT_TRUE(kept[k].image.rgb == fresh[k].image.rgb)
            << kept[k].size << ": run build/appicon packaging/morvel-demo.ico";
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
