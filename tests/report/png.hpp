// Just enough of a PNG reader to look at a browser's screenshot: 8-bit RGB or RGBA, not
// interlaced (what headless Chromium writes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zun::report::fixtures {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb; // 3 bytes per pixel, rows top to bottom
  std::string error;             // why the file could not be read
};

Image read_png(const std::string& path);

} // namespace zun::report::fixtures
