/*
 * Decodes a PNG file into packed RGB bytes. The reader walks the chunks once, taking the size and
 * channel count from IHDR and joining the IDAT payloads, then inflates the joined stream and
 * undoes the row filters from top to bottom. Each row is rebuilt from the one above, so the order
 * matters. A failure returns early with a message in the image's error, and width, height or some
 * pixels may already be set by then.
 */
#include "png.hpp"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zun::report::fixtures {

namespace {

// The bytes go through uint8_t first because a signed char of 0x80 or more would sign-extend and
// spoil the OR. The caller makes sure that four bytes exist at this offset.
std::uint32_t big_endian(const std::string& data, std::size_t at) {
  return std::uint32_t(std::uint8_t(data[at])) << 24 |
         std::uint32_t(std::uint8_t(data[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(data[at + 2])) << 8 | std::uint8_t(data[at + 3]);
}

// Ties go to a, then b, then c, as the format demands. For a = 10, b = 20, c = 15: p = 15, the
// distances are 5, 5 and 0, so c wins.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

Image read_png(const std::string& path) {
  Image image;
  std::ifstream file(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return image.error = "not a PNG file: " + path, image;
  std::string compressed;
  unsigned channels = 0;
  for (std::size_t at = 8; at + 12 <= data.size();) {
    const std::uint32_t length = big_endian(data, at);
    // The loop condition keeps this subtraction from wrapping below zero.
    if (length > data.size() - at - 12)
      return image.error = "truncated chunk", image;
    const std::string type = data.substr(at + 4, 4);
    if (type == "IHDR") {
      image.width = big_endian(data, at + 8);
      image.height = big_endian(data, at + 12);
      const int depth = std::uint8_t(data[at + 16]), colour = std::uint8_t(data[at + 17]);
      if (depth != 8 || (colour != 2 && colour != 6) || data[at + 20] != 0)
        return image.error = "unsupported PNG kind", image;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the pieces are joined before
      // inflating.
      compressed += data.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0 || image.width == 0 || image.height == 0 || image.width > 20000 ||
      image.height > 20000)
    return image.error = "no usable IHDR", image;
  const std::size_t stride = std::size_t(image.width) * channels;
  // Each row is preceded by one filter byte.
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      size != raw.size())
    return image.error = "corrupt image data", image;

  // The row above the first counts as zeros.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  image.rgb.reserve(std::size_t(image.width) * image.height * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* line = &raw[y * (stride + 1) + 1];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0, b = previous[i];
      const int c = i >= channels ? previous[i - channels] : 0;
      const int predictor = filter == 0   ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                                          : paeth(a, b, c);
      if (filter > 4)
        return image.error = "bad filter type", image;
      // The cast keeps the sum modulo 256, as the filters require: 250 + 10 gives 4.
      row[i] = std::uint8_t(line[i] + predictor);
    }
    for (std::uint32_t x = 0; x < image.width; ++x)
      for (unsigned k = 0; k < 3; ++k)
        image.rgb.push_back(row[x * channels + k]);
    previous.swap(row);
  }
  return image;
}

} // namespace zun::report::fixtures
