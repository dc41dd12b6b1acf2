// The book print: one month of the book in the layout of the tax revenue
// and expense book, a line group per book line with page sums carried from
// page to page and the month's, the earlier months' and the cumulative
// totals at the end; continuous page numbering over the months when the
// parameters ask for it.
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "print/reports/page_report.h"

namespace kpr {

// The layout of a printed month as the parameters give it.
struct BookPrintLayout {
  int month = 0;
  bool processing_month = false;  // its lines have no numbers yet
  bool new_numbering = false;     // the data use the columns after the change
  bool old_page = true;           // 17 columns with column 12 shown
  int amount_width = 13;
  int rows = 2;                   // MEMLWD
  int document = 14, name = 16, address = 18, description = 15, investments = 5, remarks = 13;
  bool zeros = true, framed = false;
  std::string picture;            // MEMWAR
  bool no_investments = false;    // the investments' sums print blank
};

// The layout of month `month` (1 to 12) under the current parameters; the
// investments flag is read from the open column register.
BookPrintLayout book_print_layout(int month);

// The line routine of the book print: at the first book line it lays the
// page headers, the line definitions and the totals into the report; at
// every book line it takes the current book record's values.
PageReport::LineClosure KPRLINE(std::shared_ptr<BookPrintLayout> layout);

// One print run: the month asked, the report over the month's lines;
// answers the book lines printed.
long KPRPRINTMSC(bool trial, bool preview);
// "7 Wydruk księgi": the tables opened, the output menu, the tables closed.
void KPRPRINT(bool trial);

void register_book_print_functions();

}  // namespace kpr
