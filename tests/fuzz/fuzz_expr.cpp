// Expression texts from mutated bytes: compiled as texts from a shared
// file are (value-only, and with assignments), under the budget, and when
// they compile, run (code blocks they answer called too). Any error object
// and the budget's stop are fine; a crash, a hang, a stack overflow,
// undefined behaviour or memory beyond the budget's is not.
#include "platform/core/error.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    expr::register_functions();
    // Under the sanitizers a step is slow: a smaller budget ends the
    // costliest texts in a fraction of a second.
    expr::set_step_budget(50000);
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (expr::Compiled c : {expr::compile_shared(text), expr::compile_value(text)}) {
    if (!c.ok()) continue;
    try {
      try_execute([&] {
        Value v = c.block.call();
        if (v.is_block()) v.call();
      });
    } catch (const expr::Stopped&) {
    }
    vars::reset();
  }
  return 0;
}
