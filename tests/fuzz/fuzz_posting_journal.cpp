// The posting journal ("KPRJOUR.$$$") from mutated bytes: what reads as a
// journal is written and read again; anything else is
// no journal. A crash, a huge allocation (a journal of nil items) or
// undefined behaviour is a fault.
#include <cstdlib>

#include "ledger/posting/posting_journal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<PostingJournal> j = posting_journal_of_text(text);
  if (!j) return 0;
  // Written once, the amounts take the form they are written in; from
  // there on the text reads back to itself.
  const std::optional<PostingJournal> again = posting_journal_of_text(posting_journal_text(*j));
  if (!again) std::abort();
  const std::string written = posting_journal_text(*again);
  const std::optional<PostingJournal> third = posting_journal_of_text(written);
  if (!third || posting_journal_text(*third) != written) std::abort();
  return 0;
}
