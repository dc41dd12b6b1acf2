// A reader of uncompressed BMP files (1, 4, 8, 24 and 32 bits per pixel)
// for the bitmaps drawn on page printers.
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

// Nullopt for a file that is missing, not a BMP or compressed.
std::optional<Bitmap> read_bitmap_file(const std::string& host_path);

}  // namespace kpr
