/*
 * Turns the installation's picture files into data a page printer can draw. The bytes are read
 * with a size bound. A PNG is only checked for its signature, its IHDR chunk and its pixel count.
 * An uncompressed BMP is decoded into a Bitmap of premultiplied ARGB pixels, top row first.
 */
#include "print/printers/bitmap_file.h"

#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

// Builds the number from the last byte down, so the bytes 0x36 0 0 0 give 54; the caller must keep
// the range inside the string.
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// Each channel is scaled by alpha with integer division: a = 128 and r = 255 give 255 * 128 / 255
// = 128, while a = 0 makes the whole pixel 0.
uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
}

}  // namespace

std::optional<std::string> read_picture_bytes(const std::string& host_path) {
  std::string bytes;
  if (paths::read_inside(host_path, bytes, kMostPictureBytes) != 0) return std::nullopt;
  return bytes;
}

bool png_of_bounded_size(const std::string& f) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (f.size() < 24 || f.compare(0, 8, kSignature, 8) != 0 || f.compare(12, 4, "IHDR") != 0) return false;
  auto be = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(f[at + i]);
    return v;
  };
  // The width and height are widened to 64 bits, so their product cannot overflow before it is
  // compared with the bound.
  const uint64_t width = be(16), height = be(20);
  return width > 0 && height > 0 && width * height <= kMostPicturePixels;
}

std::optional<Bitmap> read_bitmap(const std::string& f) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return std::nullopt;
  const uint32_t data_at = le(f, 10, 4), header = le(f, 14, 4);
  if (header < 40) return std::nullopt;
  const int32_t width = int32_t(le(f, 18, 4)), raw_height = int32_t(le(f, 22, 4));
  const int bpp = int(le(f, 28, 2)), compression = int(le(f, 30, 4));
  const bool bitfields32 = compression == 3 && bpp == 32;
  // Compression 3 (bit fields) is accepted only at 32 bits per pixel, where the channels are read
  // at the same byte positions as in plain 32-bit pixels.
  if ((compression != 0 && !bitfields32) || width <= 0 || raw_height == 0) return std::nullopt;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
  const bool top_down = raw_height < 0;
  const int height = top_down ? -raw_height : raw_height;
  if (width > 30000 || height > 30000 || uint64_t(width) * uint64_t(height) > kMostPicturePixels) return std::nullopt;
  // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits is 72 bits, and (72 + 31) /
  // 32 * 4 gives 12 bytes.
  const size_t stride = (size_t(width) * size_t(bpp) + 31) / 32 * 4;
  // The check is written as a difference, so the sum cannot overflow, and it keeps every pixel
  // read below inside the string.
  if (data_at > f.size() || f.size() - data_at < stride * size_t(height)) return std::nullopt;
  // The palette follows the header (4 bytes per colour: blue, green, red, 0).
  size_t colours = le(f, 46, 4);
  if (bpp <= 8 && colours == 0) colours = size_t(1) << bpp;
  const size_t palette_at = 14 + header;
  if (bpp <= 8 && palette_at + colours * 4 > data_at) return std::nullopt;
  Bitmap bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.pixels.resize(size_t(width) * size_t(height));
  for (int r = 0; r < height; ++r) {
    // When the rows are not stored top-down, file row height - 1 - r supplies output row r.
    const size_t row_at = data_at + size_t(top_down ? r : height - 1 - r) * stride;
    for (int c = 0; c < width; ++c) {
      uint32_t a = 255, red = 0, green = 0, blue = 0;
      if (bpp <= 8) {
        size_t bit = size_t(c) * size_t(bpp);
        uint8_t byte = uint8_t(f[row_at + bit / 8]);
        // Pixels are packed from the high bits: at 4 bits, column 1 is at bit 4, is shifted by 8 -
        // 4 - 4 = 0 and masked with 0xF.
        size_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index >= colours) index = 0;
        const size_t p = palette_at + index * 4;
        blue = uint8_t(f[p]), green = uint8_t(f[p + 1]), red = uint8_t(f[p + 2]);
      } else {
        const size_t p = row_at + size_t(c) * size_t(bpp / 8);
        blue = uint8_t(f[p]), green = uint8_t(f[p + 1]), red = uint8_t(f[p + 2]);
        // All other pixels stay opaque, and their fourth byte is ignored.
        if (bpp == 32 && header >= 56 && bitfields32) a = uint8_t(f[p + 3]);
      }
      bmp.pixels[size_t(r) * size_t(width) + size_t(c)] = premultiplied(a, red, green, blue);
    }
  }
  return bmp;
}

}  // namespace kpr
