/*
 * Runs file writes on one lazily started thread, one job at a time, so the caller can fill its
 * next buffer while the previous one is written. start hands the caller's buffer and runs to the
 * thread by swapping vectors under m_, and sets busy_. run clears busy_ when the job ends and
 * keeps only the first errno. wait blocks until busy_ is false and reports that errno once. Every
 * submit calls wait first, so at most one job is pending. The destructor waits for the current
 * job, sets stop_ and joins.
 */
#include "platform/table/background_writer.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <chrono>
#include <utility>

#include "platform/core/before_waiting.h"
#include "platform/text/files.h"

namespace kpr::table {

namespace {
constexpr auto kTurnEvery = std::chrono::milliseconds(20);
std::function<void()> g_writer_hook;
}  // namespace

void set_writer_hook_for_tests(std::function<void()> hook) { g_writer_hook = std::move(hook); }

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(m_);
    // Waiting for busy_ to clear before setting stop_ lets a pending job finish, because run only
    // returns when stop_ is set and nothing is busy.
    cv_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

int BackgroundWriter::submit(int fd, std::vector<char>& data, uint64_t offset) {
  std::vector<Run> one{{offset, 0, data.size()}};
  return start(fd, data, one, false);
}

int BackgroundWriter::submit(int fd, std::vector<char>& data, std::vector<Run>& runs) {
  return start(fd, data, runs, true);
}

int BackgroundWriter::start(int fd, std::vector<char>& data, std::vector<Run>& runs, bool to_disk) {
  // The errno returned belongs to the previous job, not the one started here.
  int err = wait();
  {
    std::lock_guard lock(m_);
    // The caller gets back the writer's old buffer, cleared but keeping its capacity, to refill.
    data_.swap(data);
    data.clear();
    runs_.swap(runs);
    runs.clear();
    to_disk_ = to_disk;
    fd_ = fd;
    busy_ = true;
  }
  // The thread starts on the first job and is then kept for every later one.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_all();
  return err;
}

int BackgroundWriter::wait() {
  std::unique_lock lock(m_);
  // A job whose box is up turns it while the disk keeps it here.
  if (turns_while_waiting())
    while (!cv_.wait_for(lock, kTurnEvery, [this] { return !busy_; })) {
      // The lock is released while turning so the writer thread can take m_ to mark its job done.
      lock.unlock();
      turn_while_waiting();
      lock.lock();
    }
  // With no turning this is the whole wait. After the loop it only confirms busy_ is false.
  cv_.wait(lock, [this] { return !busy_; });
  int err = error_;
  error_ = 0;
  return err;
}

void BackgroundWriter::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return busy_ || stop_; });
    if (busy_) {
      lock.unlock();
      if (g_writer_hook) g_writer_hook();
      int err = 0;
      // Neighbours in the file, up to a megabyte, go in one write.
      std::vector<iovec> pieces;
      for (size_t i = 0; i < runs_.size() && !err;) {
        const uint64_t at = runs_[i].at;
        uint64_t end = at;
        pieces.clear();
        // A piece joins the write while it starts where the last ended and the write so far is
        // under 1 MiB, so one write can pass 1 MiB by one piece. Example: runs at 0 (100 bytes),
        // 100 (50) and 500 give one write of 0..150, then one at 500.
        for (; i < runs_.size() && runs_[i].at == end && end - at < (1u << 20); ++i) {
          pieces.push_back({data_.data() + runs_[i].from, runs_[i].length});
          end += runs_[i].length;
        }
        err = files::write_pieces(fd_, pieces, at);
        if (!err && to_disk_) ::sync_file_range(fd_, off_t(at), off_t(end - at), SYNC_FILE_RANGE_WRITE);
      }
      lock.lock();
      // Only the first failure is kept until wait reports it.
      if (err && !error_) error_ = err;
      busy_ = false;
      cv_.notify_all();
    } else if (stop_) {
      return;
    }
  }
}

}  // namespace kpr::table
