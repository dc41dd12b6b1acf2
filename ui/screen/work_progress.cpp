#include "ui/screen/work_progress.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/console/console.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

constexpr double kEvery = 0.25;
// How often a wait looks whether the box is due.
constexpr auto kLook = std::chrono::milliseconds(20);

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
  done_ = done;
  const double now = console().clock();
  if (last_ >= 0 ? now - last_ < kEvery : now < first_due_) return;
  draw();
}

void WorkProgress::stage(std::string line, double total) {
  counted_ = true;
  line_ = std::move(line);
  total_ = total;
  done_ = 0;
  draw();
}

void WorkProgress::draw() {
  Console& c = console();
  if (last_ < 0) under_ = c.save(0, 0, c.max_row(), c.max_col());
  // A box of the other shape leaves nothing of the last one behind.
  const bool bar = total_ > 0;
  if (last_ >= 0 && bar_ != bar) c.restore(0, 0, c.max_row(), c.max_col(), under_);
  last_ = c.clock();
  bar_ = bar;
  // The spinner turns at every drawing: while the count stands (a wait for
  // the disk) the box still shows that the job goes on.
  const std::string line = counted_ ? line_ + ": " + whole(done_) + (bar ? " z " + whole(total_) : "") : line_;
  if (bar)
    ODOMETER1(title_, line, total_, done_, true);
  else
    ODOMETER0(title_ + " - " + line);
}

void WorkProgress::waiting(std::string line) {
  counted_ = false;
  line_ = std::move(line);
  // A box already up shows the wait at once; one not up yet only when the
  // wait lasts: a short flush flashes nothing.
  if (last_ >= 0)
    draw();
  else
    first_due_ = console().clock() + kEvery;
}

void WorkProgress::wait_for(std::string line, const std::function<void()>& work) {
  waiting(std::move(line));
  wait_for(work);
}

void WorkProgress::wait_for(const std::function<void()>& work, const std::function<double()>& done) {
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  std::exception_ptr error;
  auto run = [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(m);
    ended = true;
    cv.notify_one();
  };
  // Drawn at once when a counted box is not up yet, as step() draws it.
  step(done ? done() : done_);
  std::thread worker;
  try {
    worker = std::thread(run);
  } catch (const std::system_error&) {
    // No thread to spare: the work is done here, the box as it stands.
    run();
  }
  {
    std::unique_lock<std::mutex> hold(m);
    while (!cv.wait_for(hold, kLook, [&] { return ended; })) {
      hold.unlock();
      step(done ? done() : done_);
      hold.lock();
    }
  }
  if (worker.joinable()) worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace kpr
