// Snapshot.h - the stage's frame as a PNG file (RGB, 8 bits per channel).
//
//     nme::writePng(frame, "out.png");            // raises rt::Error on failure
//
// Writing drops the frame's alpha (it is always opaque), through
// stb_image_write (deflating with zlib); the program never reads a PNG (the
// tests' reader is tests/support/ReadPng.h). Paths are UTF-8. A write to a
// regular file or a new name goes to a new file beside it and is renamed
// over it only when all of it is written: a write that fails leaves whatever
// file was there as it was, and no part of the new one. Through a symbolic
// link the file it names is replaced (the link stays). Anything else there
// (a FIFO, a device such as /dev/null or NUL) is written directly, as a
// stream. Failures raise
//     "Cannot write PNG PATH: <the reason>"
#pragma once

#include "platform/raster/Frame.h"

#include <string>

namespace nme {

void writePng(const Frame& frame, const std::string& path);

}  // namespace nme
