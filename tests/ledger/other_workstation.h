// Another workstation for the lock tests: a child process that runs `hold`
// (opening a table, say), tells the test whether it succeeded, and keeps
// what it opened until the object goes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/core/functions.h"

namespace kpr::testing_support {

class OtherWorkstation {
 public:
  explicit OtherWorkstation(const std::function<bool()>& hold) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char c = hold() ? '1' : '0';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      if (::read(release[0], &c, 1) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
  }
  ~OtherWorkstation() { release(); }
  OtherWorkstation(const OtherWorkstation&) = delete;
  OtherWorkstation& operator=(const OtherWorkstation&) = delete;

  bool held() const { return held_; }
  // The other workstation lets go and ends.
  void release() {
    if (pid_ <= 0) return;
    char c = 'x';
    (void)!::write(release_, &c, 1);
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Another workstation's whole step (a month close, a save of the
// parameters), run to its end before the test goes on: a child process
// with its own copy of this session runs `work`. True when it succeeded.
inline bool run_on_other_workstation(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The other workstation lets go the moment a box whose text holds `text`
// opens, before the box reads its answer: the hand-off a question such as
// "Ponowić dostęp" waits for, made explicit. The boxes answer as before
// once the scope ends.
class ReleaseAtBox {
 public:
  ReleaseAtBox(OtherWorkstation& other, std::string text) {
    const FunctionEntry* box = functions::find("MYALERT");
    if (box) previous_ = *box;
    functions::add("MYALERT", [this, &other, text = std::move(text)](std::span<Value> a) -> Value {
      if (arg(a, 1).is_text() && arg(a, 1).text().find(text) != std::string::npos) {
        other.release();
        ++released_;
      }
      return previous_.fn ? previous_.fn(a) : Value();
    });
  }
  ~ReleaseAtBox() {
    if (previous_.fn) functions::add("MYALERT", previous_.fn, previous_.reach);
  }
  ReleaseAtBox(const ReleaseAtBox&) = delete;
  ReleaseAtBox& operator=(const ReleaseAtBox&) = delete;

  // How many such boxes opened.
  int boxes() const { return released_; }

 private:
  FunctionEntry previous_;
  int released_ = 0;
};

}  // namespace kpr::testing_support
