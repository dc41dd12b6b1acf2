#include "platform/table/index_writers.h"

#include <atomic>
#include <cerrno>

#include "platform/table/io_errors.h"

namespace kpr::table {

namespace {

std::atomic<uint64_t> g_walks{0};
std::atomic<uint64_t> g_mends{0};

void put(int fd, const std::string& path, uint32_t n) {
  const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  if (!write_all(fd, b, sizeof b, kIndexWritersAt)) raise_io(gen::Write, errno, path, "NTX");
}

}  // namespace

uint32_t index_writers(int fd, const std::string& path) {
  uint8_t b[4];
  if (!read_all_at(fd, b, sizeof b, kIndexWritersAt)) {
    if (errno == 0) return 0;
    raise_io(gen::Read, errno, path, "NTX");
  }
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void add_index_writer(int fd, const std::string& path) {
  const uint32_t n = index_writers(fd, path);
  put(fd, path, n == UINT32_MAX ? n : n + 1);
}

void remove_index_writer(int fd, const std::string& path) {
  const uint32_t n = index_writers(fd, path);
  if (n > 0) put(fd, path, n - 1);
}

void clear_index_writers(int fd, const std::string& path) { put(fd, path, 0); }

uint64_t index_walks() { return g_walks.load(std::memory_order_relaxed); }
void count_index_walk() { g_walks.fetch_add(1, std::memory_order_relaxed); }

uint64_t indexes_mended() { return g_mends.load(std::memory_order_relaxed); }
void count_index_mend() { g_mends.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kpr::table
