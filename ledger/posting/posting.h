// ledger/posting/: posting a batch into the book, the posting journal every multi-file change of the ledger runs under, and the turnover transfer.
//
// Posting: a batch of the current batch directory is checked, its lines go
// into the year's book and the column register's debits of the processing
// month rise by the sums per column code; the batch is then kept under its
// identifier or deleted. The book and the register are held exclusively
// from the first change until the batch is disposed of, under the posting
// journal, so a batch lands completely and once or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/text/inside_dir.h"

namespace kpr {

// One line of the work table: the book's fields of a batch line.
struct WorkLine {
  std::vector<std::pair<std::string, Value>> fields;
  std::string code, order_key;
  Value get(std::string_view name) const;
};

// "3 Zapis do księgi".
void KPRPRZE();
// Checks and posts the batch of the current batch directory; true when its
// lines reached the book (the batch is then disposed of).
bool KPRDOP();
// The batch check over the open batch lines PACZKA: 0 no fault, 1 a wrong
// date, a posting-order number the book holds or no book, 2 column 12 in
// 2007 under the old layout, 3 columns 14 or 16 around the layout change.
int KPRKONTRPACZ();
// The work table: every line of the open batch in its first order, as book
// lines of the processing month.
std::vector<WorkLine> ROBROBMC();
// Raises the register and appends the work lines to the book, under the
// journal; the batch of `batch_dir` is disposed of before the journal goes.
bool AKT_OBROTY(const std::vector<WorkLine>& lines, const std::string& batch_dir, const std::string& identifier);

// A batch identifier that may become a file name: 1 to 8 of A-Z, 0-9, "_"
// and "-".
bool valid_batch_identifier(std::string_view identifier);
// The refusal of an identifier that is not one, with what one may hold.
std::string batch_identifier_refused();
// A one-field form of a batch identifier (8 characters, upper case, a
// valid name); the identifier trimmed, or nil after Esc.
Value ask_batch_identifier(std::string_view title, std::string_view prompt, const std::string& start = {});
// KASPACZ: the batch files of a posted batch deleted, its lines kept under
// the identifier (MEMRENAM) or deleted. Nothing left to do is no error.
bool dispose_posted_batch(const std::string& directory, const std::string& identifier);
// The same in the batch directory held open (`directory` names it in the
// messages): what recovery checked is what it disposes in.
bool dispose_posted_batch(const paths::InsideDir& dir, const std::string& directory, const std::string& identifier);
bool KASPACZ(const std::string& directory);

void register_posting_functions();

}  // namespace kpr
