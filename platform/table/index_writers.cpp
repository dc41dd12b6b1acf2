/*
 * Keeps a count of index writers as four little-endian bytes at kIndexWritersAt in an NTX file,
 * next to a range of one-byte writer slots each taken by an exclusive byte lock. A writer takes a
 * slot and raises the count; settle_index_writers recounts the slots locked through other open
 * descriptions, plus this one when asked, and writes that number back when the stored count
 * differs.
 */
#include "platform/table/index_writers.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/table/byte_locks.h"

#include "platform/table/io_errors.h"

namespace kpr::table {

namespace {

// Relaxed atomics: plain tallies read only as totals, ordering nothing else.
std::atomic<uint64_t> g_walks{0};
std::atomic<uint64_t> g_mends{0};

// Little-endian: 258 is written as 02 01 00 00.
void put(int fd, const std::string& path, uint32_t n) {
  const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  if (!write_all(fd, b, sizeof b, kIndexWritersAt)) raise_io(gen::Write, errno, path, "NTX");
}

}  // namespace

uint32_t index_writers(int fd, const std::string& path) {
  uint8_t b[4];
  if (!read_all_at(fd, b, sizeof b, kIndexWritersAt)) {
    // A failed read that leaves errno 0 counts as no writers; any other errno raises the read
    // error.
    if (errno == 0) return 0;
    raise_io(gen::Read, errno, path, "NTX");
  }
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void add_index_writer(int fd, const std::string& path) {
  const uint32_t n = index_writers(fd, path);
  // Stays at UINT32_MAX instead of wrapping round to 0.
  put(fd, path, n == UINT32_MAX ? n : n + 1);
}

void remove_index_writer(int fd, const std::string& path) {
  const uint32_t n = index_writers(fd, path);
  // A count already at 0 is left as it is.
  if (n > 0) put(fd, path, n - 1);
}

void clear_index_writers(int fd, const std::string& path) { put(fd, path, 0); }

// The first slot free from 0 up, taken without waiting; -1 when every slot is locked.
int take_writer_slot(int fd) {
  for (uint32_t i = 0; i < kIndexWriterSlotCount; ++i)
    if (try_lock_range(fd, kIndexWriterSlots + i, 1, true)) return int(i);
  return -1;
}

void let_go_writer_slot(int fd, int slot) {
  if (slot >= 0) unlock_range(fd, kIndexWriterSlots + uint64_t(slot), 1);
}

namespace {

// The slots held through other open files of the index: each look finds
// one held slot in a range (the system names any one), and the ranges
// either side of it are looked at in turn.
uint32_t slots_held_elsewhere(int fd, const std::string& path) {
  uint32_t held = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges{{kIndexWriterSlots, kIndexWriterSlots + kIndexWriterSlotCount}};
  while (!ranges.empty()) {
    const auto [from, to] = ranges.back();
    ranges.pop_back();
    if (from >= to) continue;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(from);
    fl.l_len = off_t(to - from);
    // OFD locks of fd's own open description never conflict, so the slot this description holds is
    // not counted here.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) raise_io(gen::Read, errno, path, "NTX");
    if (fl.l_type == F_UNLCK) continue;
    // Clipped to the range. A lock at 3 of length 2 in slots 0 to 8 adds 2, then 0 to 3 and 5 to 8
    // are searched.
    const uint64_t at = std::max<uint64_t>(from, uint64_t(fl.l_start));
    // An l_len of 0 means the lock runs on to the end, so it is counted up to `to`.
    const uint64_t end = fl.l_len == 0 ? to : std::min<uint64_t>(to, uint64_t(fl.l_start + fl.l_len));
    held += uint32_t(end - at);
    ranges.push_back({from, at});
    ranges.push_back({end, to});
  }
  return held;
}

}  // namespace

void settle_index_writers(int fd, const std::string& path, bool counted_here) {
  const uint32_t alive = slots_held_elsewhere(fd, path) + (counted_here ? 1 : 0);
  if (index_writers(fd, path) != alive) put(fd, path, alive);
}

uint64_t index_walks() { return g_walks.load(std::memory_order_relaxed); }
void count_index_walk() { g_walks.fetch_add(1, std::memory_order_relaxed); }

uint64_t indexes_mended() { return g_mends.load(std::memory_order_relaxed); }
void count_index_mend() { g_mends.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kpr::table
