// The work a native function does for an evaluation of text under a step
// budget (platform/expr), beyond reading its arguments and making its
// value, which the evaluation charges itself: the characters a pattern
// match compares, the bytes a parameter file takes to read, the system
// calls a table look-up makes, the lines a function builds. Charged as the
// evaluation's steps, so that its budget bounds its time whatever the text
// calls, and so that it looks for Esc between them as between any steps.
// Outside such an evaluation nothing is charged.
//
// A step is about a microsecond's work at most: a kilobyte compared or
// copied, a few records of a file decoded, one system call on a local disk.
#pragma once

#include <cstdint>

namespace kpr::work {

// What the budget in force on this thread offers; null while none is.
struct Meter {
  // The steps to the budget's next look at itself: a charge lowers it, and
  // the look (past the budget, Esc typed) comes at or below zero.
  int64_t* until_check = nullptr;
  // That look: throws (the budget's stop) past the budget or on Esc.
  void (*check)() = nullptr;
  // Bytes of texts and arrays a function makes, on the bound of what an
  // evaluation may make; throws past it.
  void (*made)(uint64_t bytes) = nullptr;
};
extern thread_local const Meter* t_meter;

inline bool metered() { return t_meter != nullptr; }

// Charges steps and looks at the budget when its interval is up: may throw
// the budget's stop, so it is called where the caller can be left at once
// (before or between pieces of its own work, nothing half-changed).
inline void charge(uint64_t steps) {
  if (const Meter* m = t_meter) {
    if ((*m->until_check -= int64_t(steps)) <= 0) m->check();
  }
}

// Charges steps without looking at the budget: for the depths of the file
// layer, where a throw could leave a structure half-read. The look comes
// with the evaluation's next step.
inline void owe(uint64_t steps) {
  if (const Meter* m = t_meter) *m->until_check -= int64_t(steps);
}

// Bytes a function is about to make (lines, an array), charged as made by
// the evaluation before they are: past the bound it ends the evaluation.
inline void made(uint64_t bytes) {
  if (const Meter* m = t_meter) m->made(bytes);
}

inline constexpr uint64_t kBytesPerStep = 1024;
// A system call on a table, an index or a memo: a round trip on a network
// share, a microsecond or two on a local disk.
inline constexpr uint64_t kStepsPerFileSystemCall = 16;

// Counts units of a loop's work (comparisons, bytes) and charges them, a
// step for every `per_step`, each time a few dozen steps have gathered:
// the loop looks at the budget at a bounded interval without paying for a
// look per unit.
class Tally {
 public:
  explicit Tally(uint64_t per_step = kBytesPerStep) : per_step_(per_step), flush_at_(per_step * kStepsAtOnce) {}
  void add(uint64_t units) {
    if ((pending_ += units) >= flush_at_) flush();
  }
  // Charges what has gathered, whole steps only; the rest waits.
  void flush() {
    if (pending_ < per_step_) return;
    const uint64_t steps = pending_ / per_step_;
    pending_ -= steps * per_step_;
    charge(steps);
  }
  // At the end of the work: what is left, a step begun counting whole.
  void settle() {
    if (pending_ == 0) return;
    const uint64_t steps = (pending_ + per_step_ - 1) / per_step_;
    pending_ = 0;
    charge(steps);
  }

 private:
  static constexpr uint64_t kStepsAtOnce = 64;
  uint64_t per_step_, flush_at_;
  uint64_t pending_ = 0;
};

}  // namespace kpr::work
