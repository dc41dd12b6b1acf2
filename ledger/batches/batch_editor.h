// The batch editor: posting orders (number, date, user) and their lines
// entered into the batch of a batch directory on the header/positions form
// register, every field checked; the batch checked, renumbered, searched
// and cleaned up when the editor ends.
//
// The data operations work on the open batch lines (alias PACZKA) and the
// header table (DOWOD, area 251); the screens and dialogs call them.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/dates.h"
#include "platform/core/value.h"

namespace kpr {

// What the editor keeps for the program run: the batch directory it worked
// on and the header it showed last. Kept apart from the register
// dispatcher's last-values store, which is emptied whenever a register
// session ends (exactly when the editor returns).
struct BatchEditorMemory {
  Value directory;          // nil until the editor ran once
  long header_record = 0;   // 0: no header remembered
};
BatchEditorMemory& batch_editor_memory();
void reset_batch_editor_memory();

// --- Dates --------------------------------------------------------------------------

// SPR_DAT: an empty date is refused; with the month check the date must lie
// in the given month (MEMMM when nil) of the book's year (MEMMC).
bool SPR_DAT(const Value& date, bool month_check, const Value& month = {});
// US_DATA: the default operation date of a booking month (MEMMM when nil):
// today when today lies in that month of the book's year, else the month's
// first day in the book's year.
Date US_DATA(const Value& month = {}, Date now = today());
// WEZ_DATA of a booking month: the last day of that month of the accounting
// year.
Date booking_month_end(const Value& month);

// WEZMMNRP: MEMMM (two blanks when not text) and PACZ_NR (eight blanks).
void WEZMMNRP(Value& month, Value& identifier);

// --- Checks ----------------------------------------------------------------------------

// The amount fits the lines' WARTOSC (N 17,2).
bool batch_amount_fits(double amount);

// --- The open batch ---------------------------------------------------------------------

// The lines' area (0 when not open).
int batch_lines_area();
// The next line number of a posting order: the highest + 1, 1 when it has
// none, at most 999999.
long next_line_number(std::string_view order);
// Whether a posting order has any line.
bool order_has_lines(std::string_view order);
// The sum of a posting order's amounts.
double order_sum(std::string_view order);
// WYM_NP: every line of `old_number` gets the new number and the new date as
// DATA_DOW, then its header the number, DATA_K and DATA_DOW; false when the
// lines' file lock failed.
bool WYM_NP(std::string_view old_number, std::string_view new_number, Date new_date);
// The lines of a posting order renumbered start, start + step, ... in the
// order of their operation dates.
void renumber_order(std::string_view order, int start, int step);
// Every line of a posting order and its header removed.
void delete_posting_order(std::string_view order);
// Ctrl+F4: the batch's first four indexes rebuilt; false (after the
// message) when another workstation holds the batch open.
bool rebuild_batch_indexes(const std::string& directory);
// KONIEC: closes the editor's tables; with clean-up an empty batch loses its
// files (not "PACZKA4.NTX") and the header table is deleted, unless another
// workstation holds the batch open.
void KONIEC(bool clean_up, const Value& directory = {});
// The search of SZUK_EWP over the open lines (trimmed prefixes, any may be
// empty); true with the found line current, else the line and order kept.
bool find_batch_line(const std::string& code, const std::string& document, const std::string& order);

// --- The screens ------------------------------------------------------------------------

// FKPACZ: the entry of "1 Wprowadzanie transakcji".
void FKPACZ();
// FKPC_DM: the editor on the current batch directory.
void FKPC_DM();
// WEZ_NPACZ: the booking month and identifier of the batch; with `save`
// "PACZKA.MEM" is written at once.
bool WEZ_NPACZ(Value& month, Value& identifier, bool ask, bool save = true);
// The line form; true when confirmed.
bool PACZ_GET(Value& fields, bool adding);
// SZUK_EWP: the search form; true when a line was found.
bool SZUK_EWP();

void register_batch_editor_functions();

}  // namespace kpr
