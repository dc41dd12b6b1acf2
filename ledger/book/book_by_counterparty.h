// The book customer by customer: the customer's card above, its book lines
// below, the totals of its revenue and other lines in the footer.
#pragma once

#include <string>

#include "data/money.h"
#include "platform/core/value.h"
#include "ui/forms/field_checks.h"

namespace kpr {

struct CounterpartyTotals {
  Money revenue, other;
};

// Whether the book (its order 7 selected) holds a line of the customer:
// the whole symbol with its padding, so "AB" does not take the lines of
// "ABC".
bool customer_has_book_lines(const std::string& symbol);
// A revenue line: its code begins with "07" or "08".
bool is_revenue_code(const Value& code);
// The revenue ("07"/"08" codes) and other sums of the customer's lines.
CounterpartyTotals counterparty_totals(const std::string& symbol);

void EWIDKTR();

// KTRDRALL(from, preview): asks for the range of customers (from the
// given one) and prints the book by counterparty; the lines printed.
long KTRDRALL(const Value& from, bool preview);
// KTRDR(titles, preview): the print over the book lines as they are
// ordered and limited now.
long KTRDR(const Value& titles, bool preview);
// MYWYBORKL: the customer picker of the print range's fields.
bool MYWYBORKL(FieldAccess& field);
// KTRCALLDR: the output menu of the print, from the printouts menu.
void KTRCALLDR();

void register_book_by_counterparty_functions();
void register_book_by_counterparty_print_functions();

}  // namespace kpr
