#pragma once
// Frames the host copied out, written as PNG files a person can open.
#include "dv-core/result.hpp"
#include "dv-gpu/frame_reader.hpp"

#include <string>

namespace dv::headless {

// An 8-bit RGBA PNG of the frame, its bytes as they are (the frames are already sRGB-encoded).
Result<void> write_frame_png(const std::string& path, const gpu::FramePixels& frame);

}  // namespace dv::headless
