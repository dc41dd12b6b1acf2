#include "platform/core/lock_wait.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace kpr {

namespace {
std::atomic<LockWaitScreen> g_screen{nullptr};
std::atomic<std::thread::id> g_screen_thread{};

using Clock = std::chrono::steady_clock;

// Tries with pauses growing from 20 us to 2 ms until the time is up.
bool try_for(const std::function<bool()>& try_once, double seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  std::chrono::microseconds pause{20};
  for (;;) {
    if (try_once()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds{2000});
  }
}
}  // namespace

void set_lock_wait_screen(LockWaitScreen screen) {
  g_screen_thread.store(std::this_thread::get_id());
  g_screen.store(screen);
}

namespace {
thread_local std::string t_reason_status, t_reason_line;
}  // namespace

LockWaitReason::LockWaitReason(std::string status, std::string line)
    : saved_status_(std::exchange(t_reason_status, std::move(status))),
      saved_line_(std::exchange(t_reason_line, std::move(line))) {}

LockWaitReason::~LockWaitReason() {
  t_reason_status = std::move(saved_status_);
  t_reason_line = std::move(saved_line_);
}

const std::string& LockWaitReason::status() { return t_reason_status; }
const std::string& LockWaitReason::line() { return t_reason_line; }

bool wait_for_lock(const std::function<bool()>& try_once, std::string_view what) {
  if (try_for(try_once, kQuietLockWait)) return true;
  const LockWaitScreen screen = g_screen.load();
  if (screen && g_screen_thread.load() == std::this_thread::get_id()) return screen(try_once, what);
  return try_for(try_once, kUnattendedLockWait - kQuietLockWait);
}

}  // namespace kpr
