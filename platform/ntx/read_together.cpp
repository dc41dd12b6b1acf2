#include "platform/ntx/read_together.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/ntx/read_mapping.h"

namespace kpr::ntx {

namespace {

std::atomic<bool> g_separate{false};

// Moved in every process fork() makes, so that it knows the rings it
// holds are its parent's (asking the process id would be a system call
// per read).
std::atomic<unsigned> g_forks{0};
[[maybe_unused]] const int g_fork_watch = pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); });

// A read ahead under a lease: a few dozen records and an index page.
constexpr unsigned kEntries = 64;

void read_piece(ReadPiece& p) {
  size_t got = 0;
  while (got < p.n) {
    count_file_system_call();
    const ssize_t r = pread(p.fd, static_cast<char*>(p.buf) + got, p.n - got, off_t(p.off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      p.got = -errno;
      return;
    }
    if (r == 0) break;
    got += size_t(r);
  }
  p.got = ssize_t(got);
}

// One thread's submission and completion rings. A process made by fork()
// shares the parent's rings: it leaves them alone and makes its own.
class Ring {
 public:
  Ring() = default;
  ~Ring() { release(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // Reads up to kEntries pieces with one call; false when the ring cannot
  // be used (the pieces are then read one by one by the caller, except
  // those already answered, whose `got` is set).
  bool read(std::span<ReadPiece> pieces, std::span<bool> done) {
    if (!ready()) return false;
    unsigned tail = *sq_tail_;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const unsigned at = tail & *sq_mask_;
      io_uring_sqe& e = sqes_[at];
      std::memset(&e, 0, sizeof e);
      e.opcode = IORING_OP_READ;
      e.fd = pieces[i].fd;
      e.addr = reinterpret_cast<uint64_t>(pieces[i].buf);
      e.len = unsigned(pieces[i].n);
      e.off = pieces[i].off;
      e.user_data = i;
      sq_array_[at] = at;
      ++tail;
    }
    __atomic_store_n(sq_tail_, tail, __ATOMIC_RELEASE);
    const unsigned want = unsigned(pieces.size());
    unsigned submitted = 0, reaped = 0;
    for (;;) {
      // Once the ring failed only the reads it took are waited for: they
      // write into the caller's buffers.
      const unsigned to_submit = dead_ ? 0 : want - submitted;
      const unsigned wait_for = (dead_ ? submitted : want) - reaped;
      if (wait_for == 0) break;
      count_file_system_call();
      const long r = syscall(__NR_io_uring_enter, fd_, to_submit, wait_for, IORING_ENTER_GETEVENTS, nullptr, 0);
      if (r < 0) {
        const bool passing = errno == EINTR || ((errno == EAGAIN || errno == EBUSY) && submitted > reaped);
        if (!passing) dead_ = true;
      } else {
        submitted += unsigned(std::min<long>(r, long(to_submit)));
        if (r == 0 && to_submit > 0 && submitted == reaped) dead_ = true;
      }
      reap(pieces, done, reaped);
    }
    // What the system did not take stays in the ring, which this thread
    // does not use again.
    return !dead_;
  }

 private:
  void reap(std::span<ReadPiece> pieces, std::span<bool> done, unsigned& reaped) {
    unsigned head = *cq_head_;
    const unsigned tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
    while (head != tail) {
      const io_uring_cqe& c = cqes_[head & *cq_mask_];
      if (c.user_data < pieces.size() && !done[c.user_data]) {
        pieces[c.user_data].got = c.res;
        done[c.user_data] = true;
        ++reaped;
      }
      ++head;
    }
    __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
  }

  bool ready() {
    if (dead_) return false;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (fd_ >= 0 && forks_ == forks) return true;
    if (fd_ >= 0) release();  // the parent's rings
    forks_ = forks;
    return setup();
  }

  bool setup() {
    // One thread submits and reaps, and only when it waits: the system
    // then finishes the reads in the call itself, without waking anyone.
    io_uring_params p{};
    p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    long fd = syscall(__NR_io_uring_setup, kEntries, &p);
    if (fd < 0) {
      p = io_uring_params{};
      fd = syscall(__NR_io_uring_setup, kEntries, &p);
    }
    if (fd < 0) {
      dead_ = true;
      return false;
    }
    fd_ = int(fd);
    sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = p.features & IORING_FEAT_SINGLE_MMAP;
    if (single) sq_size_ = cq_size_ = std::max(sq_size_, cq_size_);
    sq_ = mmap(nullptr, sq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    if (sq_ == MAP_FAILED) sq_ = nullptr;
    if (sq_ && single) {
      cq_ = sq_;
    } else if (sq_) {
      cq_ = mmap(nullptr, cq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
      if (cq_ == MAP_FAILED) cq_ = nullptr;
    }
    sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
    void* s = mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    sqes_ = s == MAP_FAILED ? nullptr : static_cast<io_uring_sqe*>(s);
    if (!sq_ || !cq_ || !sqes_) {
      release();
      dead_ = true;
      return false;
    }
    auto* sq = static_cast<char*>(sq_);
    auto* cq = static_cast<char*>(cq_);
    sq_tail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sq_mask_ = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cq_head_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cq_tail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cq_mask_ = reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
  }

  void release() {
    if (sqes_) munmap(sqes_, sqes_size_);
    if (cq_ && cq_ != sq_) munmap(cq_, cq_size_);
    if (sq_) munmap(sq_, sq_size_);
    if (fd_ >= 0) close(fd_);
    sqes_ = nullptr;
    sq_ = cq_ = nullptr;
    fd_ = -1;
  }

  int fd_ = -1;
  unsigned forks_ = 0;  // g_forks when the ring was made
  bool dead_ = false;
  void* sq_ = nullptr;
  void* cq_ = nullptr;
  size_t sq_size_ = 0, cq_size_ = 0, sqes_size_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  unsigned *sq_tail_ = nullptr, *sq_mask_ = nullptr, *sq_array_ = nullptr;
  unsigned *cq_head_ = nullptr, *cq_tail_ = nullptr, *cq_mask_ = nullptr;
  io_uring_cqe* cqes_ = nullptr;
};

}  // namespace

void force_separate_reads(bool on) { g_separate = on; }

void read_together(std::span<ReadPiece> pieces) {
  thread_local Ring ring;
  while (!pieces.empty()) {
    const std::span<ReadPiece> part = pieces.first(std::min<size_t>(pieces.size(), kEntries));
    bool done[kEntries] = {};
    if (part.size() > 1 && !g_separate) ring.read(part, std::span<bool>(done, part.size()));
    for (size_t i = 0; i < part.size(); ++i) {
      if (done[i]) {
        // The ring reads once; a piece cut short mid-file (a signal, a
        // network file system's own limit) gets the rest the plain way.
        ReadPiece& p = part[i];
        if (p.got > 0 && size_t(p.got) < p.n) {
          ReadPiece rest{p.fd, static_cast<char*>(p.buf) + p.got, p.n - size_t(p.got), p.off + uint64_t(p.got)};
          read_piece(rest);
          if (rest.got > 0) p.got += rest.got;
        }
        continue;
      }
      read_piece(part[i]);
    }
    pieces = pieces.subspan(part.size());
  }
}

}  // namespace kpr::ntx
