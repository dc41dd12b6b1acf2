// An in-memory console whose clock runs as a terminal's does (the scripted
// pauses added to the real time), so that what a job shows every so often
// it shows here too; and it tells the longest stretch the job left the
// screen unchanged.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/console/memory_console.h"

namespace kpr {

class StillConsole : public MemoryConsole {
 public:
  using Clock = std::chrono::steady_clock;
  double clock() const override {
    return MemoryConsole::clock() + std::chrono::duration<double>(Clock::now() - started_).count();
  }
  void start_still() {
    last_change_ = Clock::now();
    longest_still_ = 0;
  }
  // The longest stretch without a change on the screen since start_still(),
  // the one up to now included.
  double longest_still() {
    touched();
    return longest_still_;
  }

 protected:
  void touched() override {
    const auto now = Clock::now();
    longest_still_ = std::max(longest_still_, std::chrono::duration<double>(now - last_change_).count());
    last_change_ = now;
  }

 private:
  Clock::time_point started_ = Clock::now(), last_change_ = Clock::now();
  double longest_still_ = 0;
};

}  // namespace kpr
