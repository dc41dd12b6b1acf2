// Two or more workstations on the close fixture's data set, each a process
// of its own: a station runs its work on a screen of its own and sends the
// texts of its boxes back when it ends; the test holds one at a step of its
// work (it stops itself there) while another acts.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/ledger/close_fixture.h"
#include "tests/ledger/workstation_console.h"

namespace kpr::testing_support {

struct CloseWorkstationsFixture : CloseFixture {
  using path = std::filesystem::path;

  // A workstation process: `work` runs on a screen of its own, and the
  // texts of its boxes come back through `out` when it ends.
  pid_t station(const std::function<void()>& work, int out[2], const std::function<void()>& before = {}) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      // Job control meant for the test never continues a stopped one.
      ::setpgid(0, 0);
      ::close(out[0]);
      install_console(std::make_unique<WorkstationConsole>());
      if (before) before();
      boxes.clear();
      try {
        work();
      } catch (...) {
        ::_exit(4);
      }
      std::string all;
      for (const std::string& b : boxes) all += b + "\n";
      for (size_t at = 0; at < all.size();) {
        const ssize_t n = ::write(out[1], all.data() + at, all.size() - at);
        if (n <= 0) ::_exit(5);
        at += size_t(n);
      }
      ::_exit(0);
    }
    ::close(out[1]);
    return pid;
  }

  // A station that stops itself where `arm`, run in it before its work,
  // has it call the stop it is given: the test is told through a pipe and
  // answered once it sees the station stopped; -1 (the station gone) when
  // it never got there.
  pid_t stopped_station(const std::function<void()>& work, int out[2],
                        const std::function<void(const std::function<void()>& stop)>& arm) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = station(work, out, [&] {
      ::close(ready[0]);
      arm([fd = ready[1]] {
        if (::write(fd, "s", 1) != 1) ::_exit(6);
        ::raise(SIGSTOP);
      });
    });
    ::close(ready[1]);
    char c = 0;
    const bool reached = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    if (reached && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) return pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return -1;
  }

  // What a station sent, and its exit code.
  static std::string answer(pid_t pid, int out, int* code) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      all.append(buf, size_t(n));
    }
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return all;
  }

  // B's boxes: a question is answered with its last button ("Rezygnacja"
  // of a wait for a held table, of a close's question), a form is
  // confirmed as it stands, a message is acknowledged.
  void answer_with_last_button() {
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      const Value& buttons = arg(a, 2);
      if (buttons.is_array() && !buttons.arr().empty() && buttons.arr().front().is_text())
        return Value(int(buttons.arr().size()));
      return Value(1);
    });
  }

  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
  };
  std::optional<Identity> identity(const path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
  }

  // The temporaries left in the ledger directory.
  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename().string());
    return out;
  }
};

}  // namespace kpr::testing_support
