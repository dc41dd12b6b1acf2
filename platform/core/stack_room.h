// How much stack the calling thread has left. Whatever walks text or values
// from shared files recursively (the expression parser and evaluator, nested
// arrays) asks before it goes a level deeper, so that hostile nesting ends
// in the walker's own error instead of a signal: a count of levels cannot
// tell how much stack each level takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kpr::stack_room {

// The lowest address this thread's stack may reach with its reserve still
// below; the highest address there is until measured. (__thread: read
// inline, with no call to see whether it was initialised.)
extern __thread uintptr_t t_floor;

// Measures the thread's stack (its limit and where it lies) and answers
// the floor.
uintptr_t measure();

// True when the caller's frame is past the floor: the rest of the stack is
// the reserve, kept for the error path (unwinding, the error handler and
// its message box).
[[gnu::always_inline]] inline bool low() {
  const uintptr_t here = uintptr_t(__builtin_frame_address(0));
  if (here >= t_floor) [[likely]]
    return false;
  return here < measure();
}

// The reserve a stack of that size keeps: an eighth of it, at least 32 KB
// and at most 1 MB.
size_t reserve_for(size_t stack_size);

// Measures anew (after the stack limit changed, or for a test): the next
// check reads the limit again.
void forget();

}  // namespace kpr::stack_room
