#include "platform/table/read_lease.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/before_waiting.h"
#include "platform/core/lock_wait.h"
#include "platform/table/byte_locks.h"

namespace kpr::table {

using Clock = std::chrono::steady_clock;

// The leases held by the process and the thread that ends them at their
// time. One per process: a process made by fork() shares its parent's open
// files and with them the locks, so it leaves the parent's leases alone
// (their locks are the parent's to let go) and starts a keeper of its own.
struct LeaseKeeper {
  // Recursive: an error raised while a read holds it may reach a handler
  // that waits for a key, which lets every lease go.
  std::recursive_mutex m;
  std::condition_variable_any wake;
  std::vector<ReadLease*> held;
  std::atomic<size_t> count{0};  // held.size(), looked at without the mutex
  bool watching = false;         // the watcher thread runs
  bool idle = false;             // it waits with no lease to end

  // In a process fork() made: the lease's lock is the parent's.
  static void forget_in_child(ReadLease& l) { l.held_.store(false, std::memory_order_relaxed); }

  // Under m.
  void release(ReadLease& l) {
    unlock_range(l.fd_, lock_offsets::kIndex, 1);
    l.held_.store(false, std::memory_order_release);
    for (size_t i = 0; i < held.size(); ++i)
      if (held[i] == &l) {
        held[i] = held.back();
        held.pop_back();
        break;
      }
    count.store(held.size(), std::memory_order_relaxed);
  }

  // Under m. False when no thread can be had: leases then end with their
  // move.
  bool start_watching() {
    if (watching) return true;
    try {
      std::thread([this] { watch(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    watching = true;
    return true;
  }

  void watch() {
    std::unique_lock<std::recursive_mutex> l(m);
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point first = Clock::time_point::max();
      for (size_t i = held.size(); i-- > 0;) {
        if (held[i]->deadline_ <= now)
          release(*held[i]);
        else if (held[i]->deadline_ < first)
          first = held[i]->deadline_;
      }
      if (first == Clock::time_point::max()) {
        idle = true;
        wake.wait(l);
        idle = false;
      } else {
        wake.wait_until(l, first);
      }
    }
  }
};

namespace {

// Never destroyed: the watcher may still wait on it while the process ends.
LeaseKeeper* g_keeper = new LeaseKeeper();
std::atomic<uint64_t> g_taken{0};

[[maybe_unused]] const int g_fork_watch = pthread_atfork(
    [] { g_keeper->m.lock(); }, [] { g_keeper->m.unlock(); },
    [] {
      // The old keeper stays locked and unused; its watcher is the parent's.
      for (ReadLease* l : g_keeper->held) LeaseKeeper::forget_in_child(*l);
      g_keeper = new LeaseKeeper();
    });

}  // namespace

ReadLease::~ReadLease() { end(); }

void ReadLease::take() {
  end();
  // Both bytes in one call; a writer holding the turnstile makes this wait,
  // and the wait lets go every lease of this process first. A writer that
  // hangs is waited for as any other workstation is, and the move ends
  // when the operator gives up.
  lock_range_or_give_up(fd_, lock_offsets::kIndex, 2, false);
  unlock_range(fd_, lock_offsets::kIndexTurnstile, 1);
  static const bool hooked = (set_before_waiting(end_read_leases), true);
  (void)hooked;
  LeaseKeeper& k = *g_keeper;
  std::lock_guard<std::recursive_mutex> l(k.m);
  moves_ = 0;
  ++epoch_;
  held_.store(true, std::memory_order_release);
  g_taken.fetch_add(1, std::memory_order_relaxed);
  if (!k.start_watching()) {
    // Nobody would end it at its time: good for this move only.
    moves_ = kLeaseMoves - 1;
  }
  deadline_ = Clock::now() + kLeaseTime;
  k.held.push_back(this);
  k.count.store(k.held.size(), std::memory_order_relaxed);
  if (k.idle) k.wake.notify_one();
}

void ReadLease::end() {
  if (!held()) return;
  LeaseKeeper& k = *g_keeper;
  std::lock_guard<std::recursive_mutex> l(k.m);
  if (held()) k.release(*this);
}

ReadLease::Reading::Reading(const ReadLease& lease) : ok((g_keeper->m.lock(), lease.held())), m_(&g_keeper->m) {}
ReadLease::Reading::~Reading() { m_->unlock(); }

void end_read_leases() {
  LeaseKeeper& k = *g_keeper;
  if (k.count.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::recursive_mutex> l(k.m);
  while (!k.held.empty()) k.release(*k.held.back());
}

uint64_t read_leases_taken() { return g_taken.load(std::memory_order_relaxed); }

void lock_index_for_writing(int fd) {
  end_read_leases();
  if (try_lock_range(fd, lock_offsets::kIndex, 1, true)) return;
  lock_range_or_give_up(fd, lock_offsets::kIndexTurnstile, 1, true);
  const bool held = wait_lock_range(fd, lock_offsets::kIndex, 1, true);
  const bool given_up = !held && errno == EAGAIN;
  unlock_range(fd, lock_offsets::kIndexTurnstile, 1);
  if (given_up) throw LockGivenUp(name_of_open_file(fd));
}

void unlock_index(int fd) { unlock_range(fd, lock_offsets::kIndex, 1); }

}  // namespace kpr::table
