#include "ledger/work_progress.h"

#include <utility>

#include "platform/console/console.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

constexpr double kEvery = 0.5;

std::string whole(double n) { return std::to_string(static_cast<long long>(n)); }

}  // namespace

WorkProgress::WorkProgress(std::string title, std::string line, double total)
    : title_(std::move(title)), line_(std::move(line)), total_(total) {}

WorkProgress::~WorkProgress() {
  if (last_ < 0) return;
  Console& c = console();
  c.restore(0, 0, c.max_row(), c.max_col(), under_);
}

void WorkProgress::step(double done) {
  Console& c = console();
  const double now = c.clock();
  if (last_ >= 0 && now - last_ < kEvery) return;
  if (last_ < 0) under_ = c.save(0, 0, c.max_row(), c.max_col());
  last_ = now;
  if (total_ > 0)
    ODOMETER1(title_, line_ + ": " + whole(done) + " z " + whole(total_), total_, done);
  else
    ODOMETER0(title_ + " - " + line_ + ": " + whole(done));
}

}  // namespace kpr
