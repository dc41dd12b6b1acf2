// The pictures drawn on page printers: their bytes read through the
// installation's own reads (a link leading out or a FIFO is never opened),
// a reader of uncompressed BMP files (1, 4, 8, 24 and 32 bits per pixel)
// and the size a PNG file says it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kpr {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // premultiplied ARGB, top row first
};

// A picture holds at most this many pixels (a page at 400 dots per inch
// and more), and its file at most this many bytes (such a picture with 32
// bits per pixel and its headers).
inline constexpr uint64_t kMostPicturePixels = uint64_t(16) << 20;
inline constexpr size_t kMostPictureBytes = size_t(80) << 20;

// The bytes of a picture file of the installation; nullopt for one that
// is missing, refused (outside, not a plain file) or longer than
// kMostPictureBytes.
std::optional<std::string> read_picture_bytes(const std::string& host_path);
// Nullopt for bytes that are not a BMP, are compressed or hold more than
// kMostPicturePixels.
std::optional<Bitmap> read_bitmap(const std::string& bytes);
// True for the bytes of a PNG file whose header gives a size of at most
// kMostPicturePixels.
bool png_of_bounded_size(const std::string& bytes);

}  // namespace kpr
