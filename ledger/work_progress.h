// The progress of a long walk over records, for the jobs that write no
// lines while they work: drawn when half a second of the console's clock
// has passed since it was last drawn, so that a walk over millions of
// records costs no more than a look at the clock per record.
#pragma once

#include <string>

namespace kpr {

class WorkProgress {
 public:
  // `total` 0: how many records the walk takes is not known; the box
  // shows the records done and turns its spinner, with no bar.
  WorkProgress(std::string title, std::string line, double total = 0);
  // The screen under the box comes back when the walk ends.
  ~WorkProgress();
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;
  // The records done so far; drawn when due (the first call at once).
  void step(double done);

 private:
  std::string title_, line_, under_;
  double total_, last_ = -1;
};

}  // namespace kpr
