// ReadPng.cpp - PNG reading through stb_image (Debian's libstb-dev),
// header-only, so every target shares it.
#include "tests/support/ReadPng.h"

#include "platform/os/Files.h"
#include "runtime/Error.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

namespace os = nme::os;

// 2^28 is 268,435,456 pixels, so an image of 16384 by 16384 just passes the check in readPng.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;  // as many as a snapshot may have

// The whole file, for stb_image, which takes at most INT32_MAX bytes.
std::string fileBytes(const std::string& path) {
    os::FileHandle in(os::openFile(path, "rb"));
    if (!in) throw rt::Error("Cannot read PNG " + path + ": " + std::strerror(errno));
    std::string bytes;
    char block[1 << 16];
    // A read of zero bytes ends the loop both at the end of the file and on a read error; the
    // ferror check below tells the two apart.
    while (const size_t n = std::fread(block, 1, sizeof block, in.get())) {
        // Checked before the append, so the string stays within INT32_MAX bytes and readPng can
        // narrow its size to int without loss.
        if (bytes.size() + n > size_t(INT32_MAX))
            throw rt::Error("Cannot read PNG " + path + ": the file is too large");
        bytes.append(block, n);
    }
    if (std::ferror(in.get())) throw rt::Error("Cannot read PNG " + path + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace

RgbImage readPng(const std::string& path) {
    const std::string bytes = fileBytes(path);

    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // Reads just the dimensions, so that an oversized image is refused before the decoder
    // allocates its pixels.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels))
        throw rt::Error("Cannot read PNG " + path + ": " + stbi_failure_reason());
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        throw rt::Error("Cannot read PNG " + path + ": the image is too large");
    // The final 3 asks for RGB whatever the file holds, while `channels` receives the file's own
    // count; the copy below therefore multiplies by 3. The unique_ptr frees the buffer even if
    // that copy throws.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, size, &width, &height, &channels, 3),
                                                     &stbi_image_free);
    if (!pixels) throw rt::Error("Cannot read PNG " + path + ": " + stbi_failure_reason());
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 3);
    return out;
}

}  // namespace testsupport
