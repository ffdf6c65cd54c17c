// Snapshot.cpp - PNG writing and reading through stb_image_write and
// stb_image (Debian's libstb-dev), header-only, so both targets share them.
#include "platform/host/Snapshot.h"

#include "runtime/Error.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>

namespace nme {

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// No row filter: a frame is mostly flat paper and glyph rows that repeat
// their neighbours, which the compressor finds as they are; it gave the
// smallest files for the demo's frame, and trying all five filters on each
// row (stb's default) costs time for files no smaller.
constexpr int kRowFilter = 0;  // None

// stb_image_write's deflate searches hash chains; its lowest level (5: the
// number of chain entries it tries) is the fastest, for files a little
// larger than its default's.
constexpr int kCompressionLevel = 5;

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string encodePng(const Frame& frame, const std::string& path) {
    std::vector<uint8_t> rgb(frame.rgba.size() / 4 * 3);
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &frame.rgba[i * 4], 3);
    stbi_write_force_png_filter = kRowFilter;
    stbi_write_png_compression_level = kCompressionLevel;
    std::string png;
    if (!stbi_write_png_to_func(&appendBytes, &png, frame.width, frame.height, 3, rgb.data(), frame.width * 3))
        throw rt::Error("Cannot write PNG " + path + ": encoding failed");
    return png;
}

}  // namespace

void writePng(const Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0) throw rt::Error("Cannot write PNG " + path + ": the frame is empty");
    if (uint64_t(frame.width) * uint64_t(frame.height) > kMaxPixels || !frame.holdsPixels())
        throw rt::Error("Cannot write PNG " + path + ": the frame is too large");
    const std::string png = encodePng(frame, path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw rt::Error("Cannot write PNG " + path + ": " + std::strerror(errno));
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) throw rt::Error("Cannot write PNG " + path + ": " + std::strerror(errno));
}

RgbImage readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw rt::Error("Cannot read PNG " + path + ": " + std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > size_t(INT32_MAX)) throw rt::Error("Cannot read PNG " + path + ": the file is too large");

    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &channels))
        throw rt::Error("Cannot read PNG " + path + ": " + stbi_failure_reason());
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        throw rt::Error("Cannot read PNG " + path + ": the image is too large");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, size, &width, &height, &channels, 3),
                                                     &stbi_image_free);
    if (!pixels) throw rt::Error("Cannot read PNG " + path + ": " + stbi_failure_reason());
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 3);
    return out;
}

}  // namespace nme
