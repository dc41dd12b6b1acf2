#include "platform/table/background_writer.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/table/io_errors.h"

namespace kpr::table {

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(m_);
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
  int err = wait();
  {
    std::lock_guard lock(m_);
    data_.swap(data);
    data.clear();
    runs_.swap(runs);
    runs.clear();
    to_disk_ = to_disk;
    fd_ = fd;
    busy_ = true;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_all();
  return err;
}

int BackgroundWriter::wait() {
  std::unique_lock lock(m_);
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
      int err = 0;
      for (const Run& run : runs_) {
        if (!write_all(fd_, data_.data() + run.from, run.length, run.at)) {
          err = errno ? errno : EIO;
          break;
        }
        if (to_disk_) ::sync_file_range(fd_, off_t(run.at), off_t(run.length), SYNC_FILE_RANGE_WRITE);
      }
      lock.lock();
      if (err && !error_) error_ = err;
      busy_ = false;
      cv_.notify_all();
    } else if (stop_) {
      return;
    }
  }
}

}  // namespace kpr::table
