// The posting-order prints: the full and the summary register of the book
// or of the batch being edited, the posting orders by date or by number,
// the print prolog of the batch editor and the menu entries.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

// WYDDOW / WYDSUMDOW: the registers of the open book (table 115, the
// months of `months`) or of the open batch lines (table 116); the lines
// printed.
long WYDDOW(const std::string& title, int table, bool trial, const std::string& months, bool preview);
long WYDSUMDOW(const std::string& title, int table, bool trial, const std::string& months, bool preview);
// DRUKDOW: kind "DA" (by posting-order date) or "NR" (by number).
long DRUKDOW(const std::string& title, const std::string& kind, int table, bool trial, const std::string& months,
             bool preview);
// POCZ_WYD: the choice of the batch's register; the output menu's runs are
// bound to it. True when a kind was chosen.
bool POCZ_WYD();

// The menu entries: the months asked, the book opened, the output menu.
void WYDR_DOW(bool trial);
void DOWODY_WYD(bool trial);
void DRUK_DOW(bool trial, const std::string& kind);

void register_posting_order_printout_functions();

}  // namespace kpr
