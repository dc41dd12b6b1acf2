// Several workstations at once, for the tests of what two or more of them
// may do together on shared files: child processes forked from the test
// and released at one instant, each answering with an exit code; and busy
// loops on every core, so that the workstations are preempted anywhere,
// as on a loaded machine. A rare failure under load is a fault: run many
// rounds.
//
// Children never outlive the test: each dies with its parent and by an
// alarm of its own, and the test kills and reaps those it started, by
// their process ids.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kpr::testing {

// Exit codes of a workstation that did not end by its own answer.
inline constexpr int kWorkstationThrew = 99;   // its work raised an exception
inline constexpr int kWorkstationKilled = 98;  // a signal ended it (its alarm included)
inline constexpr int kWorkstationNoStart = 97;

// The rounds of a stress test: KPR_STRESS_ROUNDS when set, else the few a
// normal run of the suite takes.
inline int stress_rounds(int few) {
  const char* v = std::getenv("KPR_STRESS_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : few;
}

namespace workstation_detail {
// In a child: ends with the parent, and in any case after `seconds`.
inline void tie_to_parent(pid_t parent, unsigned seconds) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kWorkstationKilled);
  ::alarm(seconds);
}
}  // namespace workstation_detail

// Busy loops in child processes, one per core unless told otherwise, for
// as long as this lives.
class BusyMachine {
 public:
  explicit BusyMachine(unsigned loops = std::thread::hardware_concurrency(), unsigned most_seconds = 7200) {
    const pid_t parent = ::getpid();
    for (unsigned i = 0; i < loops; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        workstation_detail::tie_to_parent(parent, most_seconds);
        // Nothing of the test's stays open here: a table's lock lives as
        // long as any descriptor of its open file.
        ::close_range(3, ~0U, 0);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// Runs work(i) for i = 0 .. n-1, each in a child process of its own; all
// start their work at the same instant, once every one of them is there.
// Answers the exit codes in order: work's answer (keep it below 97), or
// one of the codes above. A child still running after `seconds` is killed
// by its alarm. The children share the test's open files, and the locks
// on them, as any child does: close the tables before.
inline std::vector<int> run_workstations(int n, const std::function<int(int)>& work, unsigned seconds = 300) {
  int go[2];
  if (::pipe(go) != 0) return std::vector<int>(size_t(n), kWorkstationNoStart);
  const pid_t parent = ::getpid();
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      workstation_detail::tie_to_parent(parent, seconds);
      ::close(go[1]);
      char c;
      // The parent closes its end when all are forked: every read ends
      // at once.
      if (::read(go[0], &c, 1) != 0) ::_exit(kWorkstationNoStart);
      int code = kWorkstationThrew;
      try {
        code = work(i);
      } catch (...) {
      }
      ::_exit(code);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
      codes.push_back(kWorkstationNoStart);
      continue;
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : kWorkstationKilled);
  }
  return codes;
}

// "2 of 8 workstations failed: 3 1" style summary of non-zero codes; ""
// when all answered 0.
inline std::string failed_workstations(const std::vector<int>& codes) {
  std::string list;
  int failed = 0;
  for (int c : codes)
    if (c != 0) ++failed, list += " " + std::to_string(c);
  if (!failed) return {};
  return std::to_string(failed) + " of " + std::to_string(codes.size()) + " workstations failed:" + list;
}

}  // namespace kpr::testing
