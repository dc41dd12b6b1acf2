// ledger/book/: the posted book on screen, by counterparty, and in print (book printouts, posting-order registers, the statutory book print).
//
// The posted book looked through by column code, by code and month, by
// two-digit book column and month by month, and the processing month's
// lines edited in place.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

// EWID_OBR: "R" by code, "M" by code and month, "K" by two-digit column,
// "T" month by month (editable with `edit`).
void EWID_OBR(const std::string& mode, bool edit);
// PACZ0_GET: the line form of the current month's view; mode 1 adds. On
// confirmation the descriptors hold the line to write; false when the form
// was left or the customers table cannot be opened.
bool PACZ0_GET(int row, int mode, Value& descriptors);
// ZM_MC: the viewed month chosen from the year's months; the viewed month.
std::string ZM_MC();
// The viewed month as text ("04") and as a number.
std::string GETMC();
int GETNMC();

void register_book_view_functions();

}  // namespace kpr
