// A workstation that hangs while it holds a lock: a child process takes
// one byte's lock of a file (made when missing), stops itself with
// SIGSTOP, and once continued lets go and ends. It dies with the test and
// by an alarm of its own; the test kills and reaps it by its id.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/table/byte_locks.h"

namespace kpr::testing_support {

class StoppedWorkstation {
 public:
  StoppedWorkstation(const std::string& host_file, uint64_t byte, bool exclusive) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      ::close(ready[0]);
      const int fd = ::open(host_file.c_str(), O_RDWR | O_CREAT, 0644);
      const char c = fd >= 0 && table::try_lock_range(fd, byte, 1, exclusive) ? '1' : '0';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      ::raise(SIGSTOP);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    ::close(ready[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, WUNTRACED), pid_);
    EXPECT_TRUE(WIFSTOPPED(status));
  }
  // Goes on (SIGCONT), lets go and ends.
  void go_on() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~StoppedWorkstation() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  StoppedWorkstation(const StoppedWorkstation&) = delete;
  StoppedWorkstation& operator=(const StoppedWorkstation&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace kpr::testing_support
