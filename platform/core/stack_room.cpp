#include "platform/core/stack_room.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace kpr::stack_room {

__thread uintptr_t t_floor = UINTPTR_MAX;

size_t reserve_for(size_t stack_size) {
  return std::clamp<size_t>(stack_size / 8, size_t(32) << 10, size_t(1) << 20);
}

uintptr_t measure() {
  const uintptr_t here = uintptr_t(__builtin_frame_address(0));
  // Where the stack lies and how far it may grow: for the main thread the
  // C library reads it from the process's mappings and its stack limit.
  void* addr = nullptr;
  size_t size = 0;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    ::pthread_attr_getstack(&attr, &addr, &size);
    ::pthread_attr_destroy(&attr);
  }
  uintptr_t bottom = uintptr_t(addr);
  if (!addr || size == 0 || here < bottom || here - bottom > size) {
    // Unknown: the stack limit, counted from here as if the stack started
    // here, halved for what lies above.
    size = size_t(8) << 20;
    rlimit rl{};
    if (::getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = size_t(rl.rlim_cur);
    bottom = here > size / 2 ? here - size / 2 : 0;
  }
  t_floor = bottom + reserve_for(size);
  return t_floor;
}

void forget() { t_floor = UINTPTR_MAX; }

}  // namespace kpr::stack_room
