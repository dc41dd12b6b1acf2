// A workstation that hangs while it holds a lock: a child process takes
// one byte's lock of a file (made when missing), stops itself with
// SIGSTOP, and lets go and ends only when go_on() tells it to. It dies
// with the test and by an alarm of its own; the test kills and reaps it by
// its id.
//
// It stops in a process group of its own. In the test's group it would be
// continued by job control meant for the test: a shell's fg or bg, or the
// SIGHUP and SIGCONT the kernel sends to a group with a stopped member when
// the group's last tie to its session ends (a test run in the background
// of a script that has gone on). Let go then, the lock would be free while
// the test counts on it being held. Continued by anything but go_on(), it
// still holds the lock and waits for the word.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/console/memory_console.h"
#include "platform/table/byte_locks.h"

namespace kpr::testing_support {

class StoppedWorkstation {
 public:
  StoppedWorkstation(const std::string& host_file, uint64_t byte, bool exclusive) {
    int ready[2], go[2] = {-1, -1};
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      ::setpgid(0, 0);
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(host_file.c_str(), O_RDWR | O_CREAT, 0644);
      const char c = fd >= 0 && table::try_lock_range(fd, byte, 1, exclusive) ? '1' : '0';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      ::raise(SIGSTOP);
      char word = 0;
      while (::read(go[0], &word, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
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
    const char word = 'g';
    EXPECT_EQ(::write(go_, &word, 1), 1);
    ::kill(pid_, SIGCONT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  ~StoppedWorkstation() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(go_);
  }
  StoppedWorkstation(const StoppedWorkstation&) = delete;
  StoppedWorkstation& operator=(const StoppedWorkstation&) = delete;

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// The in-memory console with the time a try really takes on its clock: its
// waits pass in virtual time as ever, and what runs between them (a try
// that waits inside the table engine for a lock the stopped workstation
// holds) adds the real time it took. Installed for the life of the object;
// the console it stood in for comes back afterwards.
class TriesTakeTheirTime {
 public:
  TriesTakeTheirTime() {
    auto mine = std::make_unique<Clock>();
    console_ = mine.get();
    previous_ = install_console(std::move(mine));
  }
  ~TriesTakeTheirTime() { install_console(std::move(previous_)); }
  MemoryConsole* operator->() const { return console_; }
  TriesTakeTheirTime(const TriesTakeTheirTime&) = delete;
  TriesTakeTheirTime& operator=(const TriesTakeTheirTime&) = delete;

 private:
  class Clock : public MemoryConsole {
   public:
    double clock() const override {
      return MemoryConsole::clock() +
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

   private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  };
  MemoryConsole* console_;
  std::unique_ptr<Console> previous_;
};

}  // namespace kpr::testing_support
