// Snapshot.cpp - PNG writing and reading through libpng's simplified API
// (no setjmp, so no jump across C++ frames).
#include "platform/Snapshot.h"

#include "runtime/Error.h"

#include <png.h>

#include <cstring>

namespace nme {

namespace {
// 268,435,456 pixels. At three bytes each that is 805,306,368 bytes, so the buffer size still fits
// in 32 bits, and either side of an accepted image fits in an int.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
}  // namespace

// Expects `rgba` to hold four bytes per pixel, rows packed from the first one. Alpha is dropped,
// not blended, so the colours are written as stored.
void writePng(const Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0)
        throw rt::Error("Cannot write PNG " + path + ": the frame is empty");
    const size_t pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[i * 3], &frame.rgba[i * 4], 3);

    png_image image;
    // libpng requires the structure to be zeroed, with only the version set, before its first use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    const std::string reason = image.message;
    png_image_free(&image);
    if (!ok) throw rt::Error("Cannot write PNG " + path + ": " + reason);
}

RgbImage readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    RgbImage out;
    // This reads only the header, so the size can be refused before memory for the pixels is
    // allocated.
    if (png_image_begin_read_from_file(&image, path.c_str())) {
        if (uint64_t(image.width) * image.height > kMaxPixels) {
            png_image_free(&image);
            throw rt::Error("Cannot read PNG " + path + ": the image is too large");
        }
        // Must come before PNG_IMAGE_SIZE, which works out the byte count from the format as well
        // as the dimensions.
        image.format = PNG_FORMAT_RGB;
        out.width = static_cast<int>(image.width);
        out.height = static_cast<int>(image.height);
        out.rgb.resize(PNG_IMAGE_SIZE(image));
        // On success libpng has already released its own state. Failure of either call falls
        // through to the shared error path below.
        if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
    }
    const std::string reason = image.message;
    png_image_free(&image);
    throw rt::Error("Cannot read PNG " + path + ": " + reason);
}

}  // namespace nme
