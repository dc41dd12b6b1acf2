// Writes one buffer at a time on a thread of its own, so that a long run of
// appends or changes to a table in exclusive use goes on filling the next
// buffer while the system copies the previous one into the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kpr::table {

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits for the previous buffer, then starts writing data at offset of
  // fd. data comes back empty (a buffer to fill again). Answers the errno
  // of a previous write that failed, 0 when all went well.
  int submit(int fd, std::vector<char>& data, uint64_t offset);
  // The same for pieces of data that go to places of their own: each run
  // of `length` bytes from `from` in data to `at` in the file, the system
  // asked to start putting it on the disk at once. Runs that follow each
  // other in the file go in one write. runs comes back empty.
  struct Run {
    uint64_t at;
    size_t from, length;
  };
  int submit(int fd, std::vector<char>& data, std::vector<Run>& runs);
  // Waits until nothing is being written; answers the errno of a failed
  // write (once), 0 when all went well. The submits wait here too: a job
  // that shows its progress turns its box meanwhile (before_waiting.h).
  int wait();

 private:
  int start(int fd, std::vector<char>& data, std::vector<Run>& runs, bool to_disk);
  void run();

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  std::vector<char> data_;
  std::vector<Run> runs_;
  bool to_disk_ = false;
  int fd_ = -1;
  bool busy_ = false;
  bool stop_ = false;
  int error_ = 0;
};

// Tests: called on the writer's thread before it writes each buffer (a
// test holds the writer there to see what its waits do meanwhile).
void set_writer_hook_for_tests(std::function<void()> hook);

}  // namespace kpr::table
