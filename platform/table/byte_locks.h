// Byte-range locks shared between workstations.
//
// Only open-file-description locks are used: a classic fcntl lock belongs
// to the process and vanishes when any descriptor of the file is closed
// (another work area closing the same table would drop our locks), and
// flock cannot lock ranges. The offsets follow the Clipper NTX-family
// scheme, so that other programs of the family on a shared disk see them.
#pragma once

#include <cstdint>
#include <string>

namespace kpr::table {

namespace lock_offsets {
// The table header lock, taken around an append.
inline constexpr uint64_t kHeader = 1000000000ULL;
// A record's lock byte is kHeader + record number.
inline constexpr uint64_t record(uint64_t recno) { return kHeader + recno; }
// The file lock covers every record's byte.
inline constexpr uint64_t kFileStart = kHeader + 1;
inline constexpr uint64_t kFileLength = 1000000000ULL;
// An index file is locked at this byte while its pages change.
inline constexpr uint64_t kIndex = 1000000000ULL;
// A writer waiting for the index byte holds the byte after it, so that
// read leases taken meanwhile wait behind it (see read_lease.h).
inline constexpr uint64_t kIndexTurnstile = kIndex + 1;
// Shared and exclusive opens hold this byte shared or exclusive.
inline constexpr uint64_t kOpenMode = 0x7fffffffULL;
// The opener building a table's missing indexes holds this byte of the
// table alone: another that finds them missing meanwhile waits for it,
// then uses what it built.
inline constexpr uint64_t kIndexBuild = kOpenMode - 1;
}  // namespace lock_offsets

// Tries to lock [start, start + length) without waiting. True when locked.
bool try_lock_range(int fd, uint64_t start, uint64_t length, bool exclusive);
// Waits for the lock (used only for locks that are held for an instant):
// quietly at first, then through the operator's timed wait (see
// lock_wait.h); false when that was given up (errno EAGAIN) or the lock
// cannot be had at all (errno says why). Before it waits, every read
// lease of the process ends: nobody waits for a lock while holding what
// another workstation may be waiting for.
bool wait_lock_range(int fd, uint64_t start, uint64_t length, bool exclusive);
// The same for a lock an operation cannot go on without: LockGivenUp when
// the wait was given up.
bool lock_range_or_give_up(int fd, uint64_t start, uint64_t length, bool exclusive);
void unlock_range(int fd, uint64_t start, uint64_t length);
// The name of the file open at fd, as the program spells names ("" when
// unknown): what a wait for its lock shows.
std::string name_of_open_file(int fd);

// Holds a lock for a scope; used for the short header and index locks.
// LockGivenUp when the wait for it was given up.
class RangeLock {
 public:
  RangeLock(int fd, uint64_t start, uint64_t length, bool active = true, bool exclusive = true)
      : fd_(fd), start_(start), length_(length), held_(active && lock_range_or_give_up(fd, start, length, exclusive)) {}
  ~RangeLock() {
    if (held_) unlock_range(fd_, start_, length_);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  uint64_t start_, length_;
  bool held_;
};

// Holds byte 0 of a lock file (made when missing, inside the installation)
// alone for a scope: the way several files, or a look and the write that
// depends on it, are changed by one workstation at a time. The file stays:
// erasing it would let two workstations lock two files of one name. Not
// held when the file cannot be opened, made or locked at all (open_error()
// says why) or the wait for it was given up (open_error() is 0).
class LockFileHold {
 public:
  // `wait` false: tried once, not held when another holds it.
  explicit LockFileHold(const std::string& host_path, bool wait = true);
  ~LockFileHold();
  LockFileHold(const LockFileHold&) = delete;
  LockFileHold& operator=(const LockFileHold&) = delete;
  bool held() const { return held_; }
  int open_error() const { return open_error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  int open_error_ = 0;
};

}  // namespace kpr::table
