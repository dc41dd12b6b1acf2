// ledger/columns/: column codes' structure masks, the column definitions and column register screens, opening balances, and the column printouts.
//
// The column definitions screen and the column register screen: the
// maintenance of the book's column definitions with their structure masks
// and of the column register's codes, with the checks that keep a column
// in use from being deleted.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/money.h"
#include "platform/core/value.h"

namespace kpr {

// DEFSUBSYNT: the column definitions ("Definicja kolumn").
void DEFSUBSYNT();
// FK_KONTA: the column register ("Kolumny księgi").
void FK_KONTA();
// KAS_BO: the deletion check of the register's current row; true when it
// may be deleted, otherwise the box with the reasons.
bool KAS_BO();
// The reasons KAS_BO gives for the current row, empty when there are none.
std::string register_row_deletion_reasons();

// BO_BORDER: the prolog of the register's order event (scope, order
// labels, main, fields, ok): the orders are offered as "Kolumna" and
// "Nazwa kolumny". The register disables "Różne", so no command reaches it.
void BO_BORDER(std::span<Value> args);
// FK_BILO: the opening balances of the register's codes, shown and
// searched only (no menu item opens it).
void FK_BILO();
// SPR_BO: the opening balances of the whole register added up under a
// progress box; Esc stops the walk (complete false). The register's record
// and the screen come back. No menu item runs it.
struct OpeningTotals {
  Money debit, credit;
  bool complete = true;
};
OpeningTotals SPR_BO();

// Checks of the column definitions that no screen of the module uses:
// a code of the required length when adding (any code when changing), a
// flag that is blank or "T", a check that accepts everything, and a
// display prolog that lets the display go on.
bool definition_code_length_fits(bool adding, std::string_view code, int length);
bool blank_or_t_flag(std::string_view flag);
bool accept_anything();
bool display_goes_on();

namespace column_screens {

// What both screens hand the form register.
struct FormSetup {
  int table = 0;
  std::vector<std::string> help_topics;  // the ten command-bar topics
};
// Runs the form register with the hooks already changed: rows 6 to 22,
// columns 1 to 78, order 1, all records, reuse of deleted records, one row
// per record, repeated adding.
void run(const FormSetup& s);
// A hook block that runs fn over the event's arguments.
Value hook(std::function<void(std::span<Value>)> fn);
// The open action of a screen whose tables are open already: the table in
// its first order at its first record, the command-bar items given taken
// off the bar.
Value open_action(int table, std::vector<int> disabled_items = {});
// Next and previous page forward or back a window before the engine's
// step; the close event closes nothing (the screen closes its tables).
void paging_and_close_hooks();
// The column register's delete (the deletion check) and find (by code or
// name) hooks.
void register_row_hooks();
// The single-line box of rows 3 to 23 under the title, with the divider of
// row 5.
void frame(std::string_view title);
// The search dialog of a register: "Kolumna: " over the code (order 1) and
// "Nazwa:   " over the name expression (order 2); true when a row was
// picked.
bool find_row(std::string_view alias, std::string_view name_expression, std::string_view name_column);

}  // namespace column_screens

void register_column_screen_functions();

}  // namespace kpr
