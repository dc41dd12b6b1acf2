// Read leases: on a network share a run of moves in index order holds the
// index's shared lock across moves instead of taking it for each.
//
// On a share every system call is a round trip, and a move that took the
// lock, read the header and the record and let the lock go cost three. A
// lease takes the lock once and reads the header once; while it is held no
// other workstation can change the index (a change takes the lock
// exclusively), so the pages read stay good without a header read per move,
// and the records read under it are what the table held during the lease.
// A lease is held for at most kLeaseMoves moves and kLeaseTime, whichever
// comes first; a watcher thread ends it at its time even when the program
// moves no more (it computes, prints, or waits for something else). Every
// lease of the process ends before a wait for a key, before any lock this
// workstation waits for, before a write and before a record or file lock.
// A change another workstation makes is seen at the first move after the
// lease that was open during it ends: at most the bound later.
//
// Writers are not starved. The lease takes the index byte and the byte
// after it (the turnstile) shared in one call and lets the turnstile go at
// once; a writer that finds the index byte taken holds the turnstile
// exclusively while it waits for the index byte, so new leases wait behind
// it and it gets in when the leases open now end. Other workstations that
// take only the index byte, briefly, see the index locked as before.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace kpr::table {

inline constexpr int kLeaseMoves = 256;
inline constexpr std::chrono::microseconds kLeaseTime{2000};

class ReadLease {
 public:
  // fd: the index file's descriptor (the lock is its open file
  // description's).
  explicit ReadLease(int fd) : fd_(fd) {}
  ~ReadLease();
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  // Held now (the watcher or another part of the program may end it at any
  // moment; what was read under it stays as read).
  bool held() const { return held_.load(std::memory_order_acquire); }
  // Held, and with moves left before its bound.
  bool open() const { return held() && moves_ < kLeaseMoves; }
  int moves_left() const { return moves_ < kLeaseMoves ? kLeaseMoves - moves_ : 0; }
  void count_move() { ++moves_; }
  // Moves at every take(): what was read under an older lease is not good
  // under this one.
  uint64_t epoch() const { return epoch_; }

  // Takes the lease afresh (a held one ends first). When a writer holds or
  // waits for the index, every lease of the process ends and this one waits
  // for the writer (LockGivenUp when that wait is given up).
  void take();
  void end();

  // Keeps the lease held while a read of the file under it runs (the
  // watcher waits for it); ok is false, and the caller takes the lease
  // again, when it had ended.
  class Reading {
   public:
    explicit Reading(const ReadLease& lease);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    const bool ok;

   private:
    std::recursive_mutex* m_;
  };

 private:
  friend struct LeaseKeeper;
  const int fd_;
  std::atomic<bool> held_{false};
  int moves_ = 0;
  uint64_t epoch_ = 0;
  std::chrono::steady_clock::time_point deadline_{};  // under the keeper's mutex
};

// Ends every lease of this process now.
void end_read_leases();

// Leases taken by this process so far (tests and benchmarks measure a
// writer's wait by them).
uint64_t read_leases_taken();

// The index byte lock for changing an index of a shared table: taken at
// once when free; otherwise the turnstile is held while waiting for it, so
// that leases taken meanwhile wait behind this writer. Every lease of the
// process ends first. LockGivenUp when the wait is given up.
void lock_index_for_writing(int fd);
void unlock_index(int fd);

}  // namespace kpr::table
