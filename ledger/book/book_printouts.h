// The book's turnover prints: the turnovers by column (or by column and
// month) over a column range and two periods, and the annual statement by
// month over the months chosen; both through the output menu from the
// print menu and from the book views.
#pragma once

#include <functional>
#include <string>

#include "platform/core/value.h"

namespace kpr {

// DRUKOBR1: the turnovers of the open book (mode "OR" from the year's
// start, "OM" from the processing month); the lines printed.
long DRUKOBR1(bool trial, const std::string& mode, bool preview);
// DRUKROCZ1: the annual statement over the months chosen.
long DRUKROCZ1(bool trial, bool preview);
// The menu entries: the tables opened, the output menu, the tables closed.
void DRUKOBR(bool trial, const std::string& mode);
void DRUKROCZ(bool trial);

// Runs a report function through the output menu with the print and
// preview runs bound to it and no report name.
void through_output_menu(const std::function<long(bool preview)>& report);

void register_book_printout_functions();

}  // namespace kpr
