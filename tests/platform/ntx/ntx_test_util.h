// Helpers of the index tests: scratch files, raw little-endian bytes, and an
// independent reader of the public page layout that walks a file's tree and
// checks its shape.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/ntx/ntx_file.h"
#include "platform/text/paths.h"

namespace ntx_test {

// One scratch folder for the whole test binary, removed with everything in
// it when the binary ends (by the process that made it: forked children
// leave through _exit and must not take it away from under the parent).
inline std::string scratch_dir() {
  struct Dir {
    std::string path;
    pid_t owner = getpid();
    Dir() {
      char tmpl[] = "/tmp/kpr_ntx_XXXXXX";
      if (const char* d = mkdtemp(tmpl)) path = d;
      // The installation these tests work in: a build's runs go nowhere else.
      kpr::paths::set_drive('T', path);
    }
    ~Dir() {
      std::error_code ec;
      if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

inline std::string scratch(const std::string& name) { return scratch_dir() + "/" + name; }

// A new index at a scratch path (an existing file there emptied), as the
// tests make them: the program builds into a temporary it holds instead.
inline std::unique_ptr<kpr::ntx::NtxFile> create_ntx(const std::string& path, std::string_view key_text,
                                                     std::string_view for_text, int key_size, int key_dec,
                                                     bool unique, bool descend) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return kpr::ntx::NtxFile::create(fd, path, key_text, for_text, key_size, key_dec, unique, descend);
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Entry {
  std::string key;
  uint32_t recno;
  bool operator==(const Entry&) const = default;
};

// Walks the tree straight from the bytes: the items in order, and whether
// every leaf sits at the same depth and every page but the root holds at
// least half a page of items.
struct RawWalk {
  std::vector<Entry> items;
  bool level_leaves = true;
  bool half_full = true;
  int height = -1;
  size_t pages = 0;
};

inline RawWalk raw_walk(const std::string& path) {
  auto b = read_bytes(path);
  RawWalk w;
  uint16_t key_size = u16(b, 14), max = u16(b, 18), half = u16(b, 20);
  std::function<void(uint32_t, int)> walk = [&](uint32_t page, int depth) {
    ++w.pages;
    uint16_t n = u16(b, page);
    if (depth > 0 && n < half) w.half_full = false;
    (void)max;
    for (int i = 0; i <= n; ++i) {
      size_t it = page + u16(b, page + 2 + 2 * size_t(i));
      uint32_t child = u32(b, it);
      if (child) walk(child, depth + 1);
      else if (i == 0) {
        if (w.height < 0) w.height = depth;
        else if (w.height != depth) w.level_leaves = false;
      }
      if (i < n) w.items.push_back({std::string(reinterpret_cast<const char*>(&b[it + 8]), key_size), u32(b, it + 4)});
    }
  };
  walk(u32(b, 4), 0);
  return w;
}

// Runs fn and answers the general code of the error it raised, 0 when none.
inline int error_code_of(const std::function<void()>& fn) {
  kpr::ErrorRef e = kpr::try_execute(fn);
  return e ? e->gen_code : 0;
}

}  // namespace ntx_test
