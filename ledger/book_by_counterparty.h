// The book customer by customer: the customer's card above, its book lines
// below, the totals of its revenue and other lines in the footer.
#pragma once

#include <string>

#include "data/money.h"

namespace kpr {

struct CounterpartyTotals {
  Money revenue, other;
};

// Whether the book (its order 7 selected) holds a line of the customer:
// the whole symbol with its padding, so "AB" does not take the lines of
// "ABC".
bool customer_has_book_lines(const std::string& symbol);
// The revenue ("07"/"08" codes) and other sums of the customer's lines.
CounterpartyTotals counterparty_totals(const std::string& symbol);

void EWIDKTR();

void register_book_by_counterparty_functions();

}  // namespace kpr
