// Typed value text (values and arrays kept in files, INI values and the
// registry) from mutated bytes: read item by item, and what reads is written
// and read again to the same text. Damage reads as no value; a crash, a huge
// allocation or undefined behaviour is a fault.
#include <cstdlib>

#include "framework/settings/typed_value_text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Value first = S2A(text);
  std::string written = A2S(first);
  if (A2S(S2A(written)) != written) std::abort();
  for (int items = 0; !text.empty() && items < 64; ++items) {
    Value v;
    if (!S2A_front(text, v)) break;
  }
  return 0;
}
