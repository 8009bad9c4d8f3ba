#pragma once
// Rendered pages as RGB rasters, read from the PPM files mutool writes and the PNG files
// xpstopng writes, and compared with a small tolerance.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace raster {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, 3 bytes a pixel
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

/// Binary PPM (P6, maxval 255). Throws std::runtime_error on anything else.
Image ReadPpm(const std::filesystem::path& path);
/// 8-bit RGB or RGBA PNG, not interlaced (alpha composed over white).
Image ReadPng(const std::filesystem::path& path);

/// The image turned a quarter turn clockwise.
Image TurnClockwise(const Image& image);

/// The pixels from (left, top) up to but not including (right, bottom), the rectangle first
/// clipped to the image.
Image Crop(const Image& image, int left, int top, int right, int bottom);

struct Difference {
  bool sameSize = false;
  double meanAbsolute = 0;  // per channel, 0..255
  double farFraction = 0;   // pixels with a channel more than 64 apart
};
Difference Compare(const Image& a, const Image& b);
/// Same size, mean difference below 2 levels, under 1% of pixels far apart (edges may differ
/// by anti-aliasing).
bool Close(const Difference& d);
std::string Describe(const Difference& d);

}  // namespace raster
