// StagePixels.h - the device pixels an object's drawing can change, shared
// by the stage's damage tracking and its rendering.
#pragma once

#include "platform/display/DisplayObject.h"
#include "platform/raster/Rasterizer.h"

namespace nme {

// The device pixels an object's own drawing can change under `m`, within a
// stage of `width` x `height`.
PixelRect drawingPixels(const DisplayObject& o, const Matrix& m, const Rasterizer& raster, int width, int height);

}  // namespace nme
