// The customer register's searches: the search dialog of "Szukaj" and the
// list of customers whose name holds a typed fragment (Shift+F12).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/core/value.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

// SZUKFRNAZWY: asks for a name fragment and lists the customers holding it
// in NAZWA1, NAZWA2 or NAZWA3; a choice makes that customer current and
// shows its card again. The fragment is a literal: the index condition
// reads it from the named variable POM.
void SZUKFRNAZWY();
// DS_KLFR: a line of that list.
Value DS_KLFR(std::span<Value> args);
// The line text of the current customer: symbol and names, at most 72
// characters of names.
std::string customer_fragment_line();

// SZUKKL(row, mode, symbol, head office, team): the customer search
// dialog; the texts given preset their fields. True when a customer was
// found (it is the current record).
bool SZUKKL(const Value& symbol = {}, const Value& head_office = {}, const Value& team = {});

// A radio button of a group sharing `chosen`: "(■) " + label when n is
// the chosen one, "( ) " + label otherwise; pressing it chooses n.
Value kind_radio(std::shared_ptr<int> chosen, int n, int row, int col, std::string label);

// The rows the customer range and the customer search share: symbol,
// city, NIP, account, the four radio buttons of suppliers and recipients
// and the kind of customer (its code against KL, its name in the look-up).
Value customer_range_rows();
// Their orderings: "Klient", "Miasto", "NIP", "Konto księgowe".
void customer_range_orderings(SearchArgs& s);
// A block answering a field of the current table.
Value field_of_current(const char* name);

void register_customer_search_functions();

}  // namespace kpr
