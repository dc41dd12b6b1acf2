// Reading a file that other processes change without a system call per
// read: a read-only shared mapping of it.
//
// Only where the file system keeps such a mapping coherent with every other
// process's writes, which holds on the local file systems (ext2/3/4, xfs,
// btrfs, tmpfs). A network file system (NFS, SMB/CIFS) keeps the pages of a
// file per machine and shows another machine's writes only when a lock is
// taken or the file opened, so there the tables and indexes are read
// through the descriptor under the lock, as before. A file system not known
// to be local takes that path too.
//
// The mapping reaches past the file's end, so that a file growing under it
// needs no new mapping; the caller says how far the file is known to reach
// (a byte past the file's real end must never be touched).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/work_meter.h"

namespace kpr::ntx {

// The system calls made on tables, indexes and memos (locks, reads, size
// look-ups), counted where they are made: on a network share each is a
// round trip, so their number per move is what a shared move costs there.
inline std::atomic<uint64_t> g_file_system_calls{0};
// An evaluation under a budget that calls a function reading a table owes
// each call's steps.
inline void count_file_system_call() {
  g_file_system_calls.fetch_add(1, std::memory_order_relaxed);
  work::owe(work::kStepsPerFileSystemCall);
}
inline uint64_t file_system_calls() { return g_file_system_calls.load(std::memory_order_relaxed); }

enum class ReadPath { Mapped, Descriptor };

// The path a file's reads take, from the type of its file system.
ReadPath read_path_for(int fd);
// The name of the file system type of fd, for messages and notes.
const char* file_system_name(int fd);

// Makes every file opened from now on take the descriptor path, as on a
// network share (tests of that path run on local disks).
void force_descriptor_path(bool on);

class ReadMapping {
 public:
  ReadMapping() = default;
  ~ReadMapping() { unmap(); }
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  // Maps fd for reading, known to reach file_size bytes. False (and
  // nothing mapped) when the system refuses.
  bool map(int fd, uint64_t file_size);
  void unmap();
  bool mapped() const { return base_ != nullptr; }

  // The file is now known to reach file_size bytes: within the room mapped
  // the view grows, past it the file is mapped again. False when that
  // fails (the view is gone then).
  bool reach(int fd, uint64_t file_size);

  // The bytes [off, off + n) when the file is known to hold them, else
  // nullptr.
  const unsigned char* at(uint64_t off, size_t n) const {
    return off + n <= known_ && off + n >= off ? base_ + off : nullptr;
  }
  uint64_t known() const { return known_; }

 private:
  unsigned char* base_ = nullptr;
  size_t length_ = 0;
  uint64_t known_ = 0;
};

}  // namespace kpr::ntx
