#include "raster.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace raster {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Be32(const std::string& s, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

Image ReadPpm(const std::filesystem::path& path) {
  std::string data = Slurp(path);
  std::istringstream header(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  header >> magic >> width >> height >> maxval;
  if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255) throw std::runtime_error(path.string() + ": not a P6 PPM");
  size_t start = static_cast<size_t>(header.tellg()) + 1;
  Image image{width, height, {}};
  size_t size = static_cast<size_t>(width) * height * 3;
  if (data.size() < start + size) throw std::runtime_error(path.string() + ": truncated");
  image.rgb.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
  return image;
}

Image ReadPng(const std::filesystem::path& path) {
  std::string data = Slurp(path);
  if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error(path.string() + ": not a PNG");
  int width = 0, height = 0, depth = 0, colour = 0, interlace = 0;
  std::string idat;
  for (size_t at = 8; at + 8 <= data.size();) {
    std::uint32_t length = Be32(data, at);
    std::string type = data.substr(at + 4, 4);
    if (at + 12 + length > data.size()) throw std::runtime_error(path.string() + ": truncated chunk");
    if (type == "IHDR") {
      width = static_cast<int>(Be32(data, at + 8));
      height = static_cast<int>(Be32(data, at + 12));
      depth = static_cast<unsigned char>(data[at + 16]);
      colour = static_cast<unsigned char>(data[at + 17]);
      interlace = static_cast<unsigned char>(data[at + 20]);
    } else if (type == "IDAT") {
      idat.append(data, at + 8, length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  int channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
  if (depth != 8 || channels == 0 || interlace != 0 || width <= 0 || height <= 0)
    throw std::runtime_error(path.string() + ": only 8-bit RGB/RGBA PNG is read here");
  size_t stride = static_cast<size_t>(width) * channels;
  std::vector<std::uint8_t> raw((stride + 1) * height);
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK || rawSize != raw.size())
    throw std::runtime_error(path.string() + ": bad image data");
  std::vector<std::uint8_t> pixels(stride * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = &raw[y * (stride + 1)];
    std::uint8_t* row = &pixels[y * stride];
    const std::uint8_t* up = y ? &pixels[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
      int b = up ? up[i] : 0;
      int c = up && i >= static_cast<size_t>(channels) ? up[i - channels] : 0;
      int x = in[1 + i];
      switch (in[0]) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: x += Paeth(a, b, c); break;
        default: throw std::runtime_error(path.string() + ": bad filter");
      }
      row[i] = static_cast<std::uint8_t>(x);
    }
  }
  Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
    const std::uint8_t* px = &pixels[p * channels];
    int alpha = channels == 4 ? px[3] : 255;
    for (int k = 0; k < 3; ++k) image.rgb[p * 3 + k] = static_cast<std::uint8_t>((px[k] * alpha + 255 * (255 - alpha)) / 255);
  }
  return image;
}

Image TurnClockwise(const Image& image) {
  Image out{image.height, image.width, std::vector<std::uint8_t>(image.rgb.size())};
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The output's top-right corner shows the input's top-left.
      const std::uint8_t* from = image.At(y, image.height - 1 - x);
      std::uint8_t* to = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  return out;
}

Image Crop(const Image& image, int left, int top, int right, int bottom) {
  left = std::clamp(left, 0, image.width);
  right = std::clamp(right, left, image.width);
  top = std::clamp(top, 0, image.height);
  bottom = std::clamp(bottom, top, image.height);
  Image out{right - left, bottom - top, {}};
  out.rgb.reserve(static_cast<size_t>(out.width) * out.height * 3);
  if (out.width == 0) return out;
  for (int y = top; y < bottom; ++y) out.rgb.insert(out.rgb.end(), image.At(left, y), image.At(left, y) + out.width * 3);
  return out;
}

Difference Compare(const Image& a, const Image& b) {
  Difference d;
  d.sameSize = a.width == b.width && a.height == b.height;
  if (!d.sameSize) return d;
  double total = 0;
  size_t far = 0;
  for (size_t p = 0; p < a.rgb.size() / 3; ++p) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      int diff = std::abs(static_cast<int>(a.rgb[p * 3 + k]) - static_cast<int>(b.rgb[p * 3 + k]));
      total += diff;
      worst = std::max(worst, diff);
    }
    if (worst > 64) ++far;
  }
  d.meanAbsolute = total / static_cast<double>(a.rgb.size());
  d.farFraction = static_cast<double>(far) / static_cast<double>(a.rgb.size() / 3);
  return d;
}

bool Close(const Difference& d) { return d.sameSize && d.meanAbsolute < 2.0 && d.farFraction < 0.01; }

std::string Describe(const Difference& d) {
  if (!d.sameSize) return "the images differ in size";
  return "mean difference " + std::to_string(d.meanAbsolute) + ", far pixels " + std::to_string(d.farFraction * 100) + "%";
}

}  // namespace raster
