#include "platform/core/before_waiting.h"

#include <atomic>

namespace kpr {

namespace {
std::atomic<void (*)()> g_let_go{nullptr};
}

void set_before_waiting(void (*let_go)()) { g_let_go.store(let_go, std::memory_order_release); }

void before_waiting() {
  if (void (*let_go)() = g_let_go.load(std::memory_order_acquire)) let_go();
}

}  // namespace kpr
