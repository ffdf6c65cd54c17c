// same_pixels A.png B.png - whether two snapshots show the same picture:
// exit 0 when their sizes and every RGB byte agree, 1 (naming the
// difference) when not, 2 when one cannot be read. The package tests compare
// an unpacked program's first frame with the build tree's this way, whatever
// the PNG encoder made of the bytes around the pixels.
#include "runtime/Error.h"
#include "tests/support/ReadPng.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A.png B.png\n");
        return 2;
    }
    try {
        const testsupport::RgbImage a = testsupport::readPng(argv[1]), b = testsupport::readPng(argv[2]);
        if (a.width != b.width || a.height != b.height) {
            std::printf("%s is %d x %d, %s is %d x %d\n", argv[1], a.width, a.height, argv[2], b.width, b.height);
            return 1;
        }
        size_t differing = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i) differing += a.rgb[i] != b.rgb[i];
        if (differing == 0) return 0;
        std::printf("%zu bytes of RGB differ between %s and %s\n", differing, argv[1], argv[2]);
        return 1;
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "same_pixels: %s\n", e.what());
        return 2;
    }
}
