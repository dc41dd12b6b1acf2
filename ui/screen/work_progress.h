// The progress of a long job that writes no lines while it works (a walk
// over records, a copy, a wait for the disk): drawn when a quarter of a
// second of the console's clock has passed since it was last drawn, so
// that a walk over millions of records costs no more than a look at the
// clock per record, and the terminal never stands still for half a second
// while the job runs, nor while the job waits for its tables' writes to
// reach the disk.
#pragma once

#include <functional>
#include <string>

#include "platform/core/before_waiting.h"

namespace kpr {

class WorkProgress {
 public:
  // `total` 0: how much the job does is not known; the box shows what is
  // done and turns its spinner, with no bar.
  WorkProgress(std::string title, std::string line, double total = 0);
  // The screen under the box comes back when the job ends.
  ~WorkProgress();
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;
  // What is done so far; drawn when due (the first call at once).
  void step(double done);
  // The next stage of the same job, with its own line and total, drawn at
  // once from nothing done.
  void stage(std::string line, double total = 0);
  // The next stage is a wait: its line shown with no count, over the bar
  // as the stage before left it, at once on a box already up; a box not up
  // yet is drawn only when the wait lasts a quarter of a second.
  void waiting(std::string line);
  // waiting(line), then wait_for(work).
  void wait_for(std::string line, const std::function<void()>& work);
  // Runs `work` on a thread of its own (a flush to disk, a system call
  // that blocks for seconds) while the box is drawn again when due, its
  // spinner turning and its count as `done` tells it (safe to call from
  // this thread while the work runs), or as it stood; an exception of the
  // work is thrown here. The work must touch nothing this thread uses
  // meanwhile: no screen, and no table this thread uses.
  void wait_for(const std::function<void()>& work, const std::function<double()>& done = {});

 private:
  void draw();
  std::string title_, line_, under_;
  double total_, done_ = 0, last_ = -1, first_due_ = -1;
  bool counted_ = true;  // the stage counts what is done (a wait does not)
  bool bar_ = false;     // the box drawn last has a bar
  // A wait for a table's writer (a month numbered faster than the disk
  // takes it) draws the box when due, as a record done would.
  WhileWaiting turning_{[this] { step(done_); }};
};

}  // namespace kpr
