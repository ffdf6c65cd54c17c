// Snapshot.cpp - PNG writing through stb_image_write (Debian's libstb-dev),
// header-only, so every target shares it; it deflates through zlib where the
// build has it (not on the web), several times faster than its own
// compressor, for smaller files.
#include "platform/host/Snapshot.h"

#include "platform/os/Files.h"
#include "runtime/Error.h"

#include <cstdlib>
#include <cstring>

#ifdef NME_SNAPSHOT_ZLIB
#include <zlib.h>

namespace nme {
namespace {
// stb_image_write's deflate hook: a zlib stream of the filtered rows, in
// memory that stb releases with free().
unsigned char* zlibCompress(unsigned char* data, int size, int* outSize, int level) {
    uLongf capacity = compressBound(uLong(size));
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    if (!out) return nullptr;
    if (compress2(out, &capacity, data, uLong(size), level) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outSize = static_cast<int>(capacity);
    return out;
}
}  // namespace
}  // namespace nme

#define STBIW_ZLIB_COMPRESS nme::zlibCompress
#endif

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cerrno>
#include <memory>

namespace nme {

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// No row filter: a frame is mostly flat paper and glyph rows that repeat
// their neighbours, which the compressor finds as they are. On the demo's
// frame Sub and Up give files 10% larger, and trying all five filters on
// each row (stb's default) takes twice the time for a file 1% larger.
constexpr int kRowFilter = 0;  // None

// zlib's fastest level: on the demo's frame a quarter of the time of
// stb_image_write's own deflate at its fastest, for a file a sixth smaller.
// Levels 2 and 3 take 8-14% longer for files 2-4% smaller.
constexpr int kCompressionLevel = 1;

// A failed snapshot never leaves part of a file: it is written beside the
// target under this suffix (and the process id) and renamed over it whole,
// where the target can be replaced (see os::writeTarget).
constexpr const char* kTemporarySuffix = ".tmp";
constexpr int kTemporaryNameTries = 100;

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A new file in the target's folder, named after it; null with errno set.
std::FILE* createTemporaryBeside(const std::string& path, std::string& temporary) {
    const std::string stem = path + kTemporarySuffix + std::to_string(os::processId());
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temporary = i ? stem + "-" + std::to_string(i) : stem;
        if (std::FILE* file = os::createNewFile(temporary)) return file;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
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

// All of `png` into `out`, which this closes; "" or the system's reason.
std::string writeAndClose(std::FILE* out, const std::string& png) {
    bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size() && std::fflush(out) == 0;
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    return written ? "" : std::strerror(error);
}

}  // namespace

void writePng(const Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0) throw rt::Error("Cannot write PNG " + path + ": the frame is empty");
    if (uint64_t(frame.width) * uint64_t(frame.height) > kMaxPixels || !frame.holdsPixels())
        throw rt::Error("Cannot write PNG " + path + ": the frame is too large");
    const std::string png = encodePng(frame, path);
    const os::WriteTarget target = os::writeTarget(path);
    if (!target.replaceable) {  // a FIFO, a device: only a stream can go there
        std::FILE* out = os::openFile(path, "wb");
        const std::string reason = out ? writeAndClose(out, png) : std::strerror(errno);
        if (!reason.empty()) throw rt::Error("Cannot write PNG " + path + ": " + reason);
        return;
    }
    std::string temporary;
    std::FILE* out = createTemporaryBeside(target.path, temporary);
    if (!out) throw rt::Error("Cannot write PNG " + path + ": " + std::strerror(errno));
    std::string reason = writeAndClose(out, png);
    if (reason.empty()) reason = os::replaceFile(temporary, target.path);
    if (!reason.empty()) {
        os::removeFile(temporary);
        throw rt::Error("Cannot write PNG " + path + ": " + reason);
    }
}

}  // namespace nme
