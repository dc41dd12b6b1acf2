#include "platform/core/before_waiting.h"

#include <atomic>
#include <utility>

namespace kpr {

namespace {
std::atomic<void (*)()> g_let_go{nullptr};
thread_local WhileWaiting* t_while_waiting = nullptr;
thread_local bool t_turning = false;
}  // namespace

void set_before_waiting(void (*let_go)()) { g_let_go.store(let_go, std::memory_order_release); }

void before_waiting() {
  if (void (*let_go)() = g_let_go.load(std::memory_order_acquire)) let_go();
}

WhileWaiting::WhileWaiting(std::function<void()> turn) : turn_(std::move(turn)), previous_(t_while_waiting) {
  t_while_waiting = this;
}

WhileWaiting::~WhileWaiting() { t_while_waiting = previous_; }

bool turns_while_waiting() { return t_while_waiting != nullptr && !t_turning; }

void turn_while_waiting() {
  if (!turns_while_waiting()) return;
  t_turning = true;
  struct Done {
    ~Done() { t_turning = false; }
  } done;
  t_while_waiting->turn_();
}

}  // namespace kpr
