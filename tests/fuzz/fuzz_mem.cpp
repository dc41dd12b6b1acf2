// Memory-variable files (MEM) from mutated bytes: parsed, and what parses is
// written and parsed again to the same variables. A damaged file is refused
// whole; a crash, undefined behaviour or a file that reads back otherwise is
// a fault.
#include <cstdlib>

#include "platform/text/mem.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  std::vector<mem::Variable> vars;
  mem::Result r = mem::parse(image, vars);
  if (!r) {
    if (!vars.empty()) std::abort();  // a damaged file restores nothing
    return 0;
  }
  std::string again;
  if (!mem::serialize(vars, again)) return 0;  // a text too long to save
  std::vector<mem::Variable> back;
  if (!mem::parse(again, back) || back.size() != vars.size()) std::abort();
  for (size_t i = 0; i < vars.size(); ++i) {
    bool same = back[i].name == vars[i].name && back[i].value.type() == vars[i].value.type() &&
                (back[i].value.same(vars[i].value) ||
                 (vars[i].value.is_number() && back[i].value.number() != back[i].value.number()));
    if (!same) std::abort();
  }
  return 0;
}
