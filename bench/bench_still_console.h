// An in-memory console whose clock runs as a terminal's does (the scripted
// pauses added to the real time), so that what a job shows every so often
// it shows here too; and it tells the longest stretch the job left the
// terminal unchanged: the time between two refreshes that changed what the
// terminal shows (a screen drawn and never refreshed is never seen), with
// what the terminal showed as that stretch began and as it ended. A job's
// looks for Esc find no key once the script is used up, however many it
// makes over millions of records. KPR_BENCH_SHOW=1 prints the screen at
// every wait for a key (on standard error).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console/memory_console.h"

namespace kpr {

class StillConsole : public MemoryConsole {
 public:
  using Clock = std::chrono::steady_clock;
  double clock() const override {
    return MemoryConsole::clock() + std::chrono::duration<double>(Clock::now() - started_).count();
  }
  void start_still() {
    refresh();
    last_change_ = Clock::now();
    longest_still_ = 0;
    still_from_ = still_to_ = last_shown_ = shown_dump();
  }
  // The longest stretch without a change on the terminal since
  // start_still(), the one up to now included.
  double longest_still() {
    refresh();
    note_stretch();
    return longest_still_;
  }
  // The terminal as the longest stretch began and as it ended.
  const std::string& still_from() const { return still_from_; }
  const std::string& still_to() const { return still_to_; }

 protected:
  std::optional<Event> fetch(double seconds) override {
    if (seconds < 0 && script_left() == 0) {
      refresh();  // as the terminal draws at every look
      return std::nullopt;
    }
    if (seconds >= 0 && std::getenv("KPR_BENCH_SHOW")) std::fprintf(stderr, "%s\n----\n", screen_dump().c_str());
    return MemoryConsole::fetch(seconds);
  }
  void shown_changed() override {
    note_stretch();
    last_shown_ = shown_dump();
  }

 private:
  void note_stretch() {
    const auto now = Clock::now();
    const double stretch = std::chrono::duration<double>(now - last_change_).count();
    if (stretch > longest_still_) {
      longest_still_ = stretch;
      still_from_ = last_shown_;
      still_to_ = shown_dump();
    }
    last_change_ = now;
  }

  Clock::time_point started_ = Clock::now(), last_change_ = Clock::now();
  double longest_still_ = 0;
  std::string last_shown_, still_from_, still_to_;
};

}  // namespace kpr
