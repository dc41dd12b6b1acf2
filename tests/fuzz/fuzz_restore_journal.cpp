// A restore's journal ("ARCJ??????.$$$", either layout) from mutated bytes:
// it reads as a journal or as none, never with more entries than its text
// holds. A crash, a huge allocation or undefined behaviour is a fault.
#include <cstdlib>

#include "archive/restore_journal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  restore_journal::Journal j;
  if (!restore_journal::parse(text, j)) return 0;
  // Each entry, and each directory, takes some bytes of the text.
  if (j.entries.size() > size || j.dirs.size() > size) std::abort();
  return 0;
}
