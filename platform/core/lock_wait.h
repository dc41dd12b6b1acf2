// Waiting for a lock another workstation holds.
//
// Another workstation holds the locks the table engine takes for itself
// (an index while its pages change, a read lease, a lock file around a
// look and its write) only for an instant, unless it hangs: stopped, or a
// client of a share that no longer answers. So a wait is quiet at first
// and then becomes the timed wait the operator sees, with the question
// whether to try again; nobody waits without end.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kpr {

// The operator's timed wait: tries `try_once` until it succeeds, showing
// that `what` (a file's name) is waited for; false when the operator gave
// up. Set by the framework; it runs on the thread that set it.
using LockWaitScreen = bool (*)(const std::function<bool()>& try_once, std::string_view what);
void set_lock_wait_screen(LockWaitScreen screen);

// Quiet tries for this long first: the usual holder lets go within it.
inline constexpr double kQuietLockWait = 1.0;
// With no screen to ask (tools, another thread), the wait ends after this.
inline constexpr double kUnattendedLockWait = 30.0;

// Tries until `try_once` succeeds: quietly at first, then through the
// operator's timed wait. False when the operator gave up or, with nobody
// to ask, the unattended wait ran out.
bool wait_for_lock(const std::function<bool()>& try_once, std::string_view what);

// What the waiter knows of why it waits, beyond the file's name (another
// workstation building the file's indexes): the operator's timed wait shows
// `status` before the file's name while it counts, and `line` in its box
// when the time is up. Holds for this thread while the object lives.
class LockWaitReason {
 public:
  LockWaitReason(std::string status, std::string line);
  ~LockWaitReason();
  LockWaitReason(const LockWaitReason&) = delete;
  LockWaitReason& operator=(const LockWaitReason&) = delete;
  // Empty texts when no reason is given.
  static const std::string& status();
  static const std::string& line();

 private:
  std::string saved_status_, saved_line_;
};

// A lock the engine needed for an operation under way was given up: the
// operation ends before it wrote anything, and the menu item that started
// it ends with it (the box the operator answered was its message). Like a
// stopped evaluation it is no error object: no local trap takes it.
class LockGivenUp : public std::runtime_error {
 public:
  explicit LockGivenUp(std::string what) : std::runtime_error("lock given up: " + what), file_(std::move(what)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace kpr
