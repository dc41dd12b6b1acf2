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

void WorkProgress::step(double done) {
  const double now = console().clock();
  if (last_ >= 0 && now - last_ < kEvery) return;
  last_ = now;
  if (total_ > 0)
    ODOMETER1(title_, line_ + ": " + whole(done) + " z " + whole(total_), total_, done);
  else
    ODOMETER0(title_ + " - " + line_ + ": " + whole(done));
}

}  // namespace kpr
