// Several reads, of one file or of several, made with one system call.
//
// On a network share every system call is a round trip. Moves there run
// under a read lease of the index and read the records the index names
// next, with the next index page, together; handed to the system at once,
// the reads cost one call and travel side by side instead of one after the
// other.
//
// The reads go through an io_uring of the calling thread when the system
// offers one; otherwise (an older kernel, a container that forbids it, or
// force_separate_reads) each piece is read with its own pread, with the
// same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

namespace kpr::ntx {

struct ReadPiece {
  int fd = -1;
  void* buf = nullptr;
  size_t n = 0;
  uint64_t off = 0;
  // After the read: the bytes read (fewer than n at the end of the file),
  // or -errno.
  ssize_t got = 0;
};

// Reads every piece; each piece's `got` tells how it went. One system call
// for up to 64 pieces on the io_uring path.
void read_together(std::span<ReadPiece> pieces);

// Makes read_together read piece by piece from now on (tests of that
// path on a system that offers the ring).
void force_separate_reads(bool on);

}  // namespace kpr::ntx
