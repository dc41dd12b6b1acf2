#include "platform/table/background_writer.h"

#include <fcntl.h>
#include <sys/uio.h>

#include "platform/text/files.h"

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
      // Neighbours in the file, up to a megabyte, go in one write.
      std::vector<iovec> pieces;
      for (size_t i = 0; i < runs_.size() && !err;) {
        const uint64_t at = runs_[i].at;
        uint64_t end = at;
        pieces.clear();
        for (; i < runs_.size() && runs_[i].at == end && end - at < (1u << 20); ++i) {
          pieces.push_back({data_.data() + runs_[i].from, runs_[i].length});
          end += runs_[i].length;
        }
        err = files::write_pieces(fd_, pieces, at);
        if (!err && to_disk_) ::sync_file_range(fd_, off_t(at), off_t(end - at), SYNC_FILE_RANGE_WRITE);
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
