// A generator job's journal ("PK??????.$$$") from mutated bytes, read and
// its names checked as recovery checks them, in a scratch installation
// (the check follows the paths on disk): what reads is written and read
// again to the same text. A crash, a huge allocation or undefined
// behaviour is a fault.
#include <cstdlib>

#include "generator/batch_journal_text.h"
#include "platform/text/paths.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    paths::set_root(fuzz::scratch_dir());
    return true;
  }();
  (void)rooted;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto j = batch_journal_text::from_text(text);
  if (!j) return 0;
  (void)batch_journal_text::sound(*j);
  const std::string written = batch_journal_text::to_text(*j);
  const auto again = batch_journal_text::from_text(written);
  if (!again || batch_journal_text::to_text(*again) != written) std::abort();
  return 0;
}
