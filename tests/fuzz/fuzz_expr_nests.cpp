// Deep and wide expression texts built from the input: a block calling
// itself up to 400 levels deep whose body is a chain of up to 1,200
// operators, with its parameter wrapped in arrays, blocks or parentheses a
// level, and the rest of the input as the leaf it answers at the bottom;
// compiled as a shared file's text, as a value-only text or as the
// program's own, and run on the main thread or on a thread of a small
// stack. Any error object and the budget's stop are fine; a signal (a
// stack overflow), undefined behaviour or memory beyond the budget's is
// not.
#include <pthread.h>

#include <string>

#include "platform/core/error.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

struct Shape {
  unsigned levels = 1;
  unsigned width = 0;
  unsigned op = 0;
  unsigned wrap = 0;
  unsigned wraps = 0;
  unsigned how = 0;    // shared, value-only, the program's own
  unsigned stack = 0;  // the main thread, 128 KB, 512 KB
  std::string leaf;
};

Shape read_shape(const uint8_t* data, size_t size) {
  Shape s;
  auto byte = [&](size_t i) -> unsigned { return i < size ? data[i] : 0; };
  s.levels = 1 + (byte(0) | byte(1) << 8) % 400;
  s.width = (byte(2) | byte(3) << 8) % 1200;
  s.op = byte(4) % 8;
  s.wrap = byte(5) % 4;
  s.wraps = (byte(6) | byte(7) << 8) % 1000;
  s.how = byte(8) % 3;
  s.stack = byte(9) % 3;
  if (size > 10) s.leaf.assign(reinterpret_cast<const char*>(data) + 10, size - 10);
  return s;
}

std::string text_of(const Shape& s) {
  static const char* const ops[] = {"-1", "+1", "*1", "/1", "+'x'", " .AND. .T.", "<2", "$'abc'"};
  std::string chain;
  for (unsigned i = 0; i < s.width; ++i) chain += ops[s.op];
  std::string passed = "a";
  if (s.wrap == 1 || s.wrap == 2) {
    // The parameter wrapped again and again, in an array or a block.
    passed = "(a:=";
    for (unsigned i = 0; i < s.wraps; ++i) passed += std::string(i ? ",a:=" : "") + (s.wrap == 1 ? "{a}" : "{|| a}");
    passed += s.wraps ? ",a)" : "a)";
  } else if (s.wrap == 3) {
    passed = std::string(s.wraps % 200, '(') + "a" + std::string(s.wraps % 200, ')');
  }
  const std::string body = "EVAL(b,b,n-1," + passed + ")" + chain;
  const std::string leaf = s.leaf.empty() ? "a" : "(" + s.leaf + ")";
  const std::string block = "{|b,n,a| IIF(n>0, " + body + ", " + leaf + ")}";
  return "EVAL(" + block + ", " + block + ", " + std::to_string(s.levels) + ", {})";
}

void run(const Shape& s) {
  const std::string text = text_of(s);
  const expr::Compiled c = s.how == 0   ? expr::compile_shared(text)
                           : s.how == 1 ? expr::compile_value(text)
                                        : expr::compile(text);
  if (c.ok()) {
    try {
      try_execute([&] {
        Value v = c.block.call();
        if (v.is_block()) v.call();
      });
    } catch (const expr::Stopped&) {
    }
  }
  vars::reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    expr::register_functions();
    // Under the sanitizers a step is slow: a smaller budget ends the
    // costliest texts in a fraction of a second.
    expr::set_step_budget(50000);
    return true;
  }();
  (void)ready;
  const Shape s = read_shape(data, size);
  if (s.stack == 0) {
    run(s);
    return 0;
  }
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return 0;
  ::pthread_attr_setstacksize(&attr, s.stack == 1 ? size_t(128) << 10 : size_t(512) << 10);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    run(*static_cast<const Shape*>(p));
    return nullptr;
  };
  if (::pthread_create(&thread, &attr, body, const_cast<Shape*>(&s)) == 0) ::pthread_join(thread, nullptr);
  ::pthread_attr_destroy(&attr);
  return 0;
}
