// Expression texts from mutated bytes: compiled and, when they compile, run
// (code blocks they answer called too). Any error object is fine; a crash,
// a hang, a stack overflow, undefined behaviour or memory beyond the longest
// text is not.
#include "platform/core/error.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    expr::register_functions();
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  expr::Compiled c = expr::compile(text);
  if (c.ok()) {
    try_execute([&] {
      Value v = c.block.call();
      if (v.is_block()) v.call();
    });
  }
  vars::reset();
  return 0;
}
