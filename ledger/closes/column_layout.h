// Changes of the column-code layout in every ledger table at once: the
// significant length of the column codes (MEMDLK) and the one-time
// adaptation of the book to the 2007 layout (column 12 "Koszty
// reprezentacji i reklamy" removed, columns 13 to 16 renumbered to 12 to
// 15), with the test whether the current data still keep the old layout.
//
// Both changes rewrite the column register, the book and the column
// definitions of the year directory held exclusively, under the layout
// journal (ledger/layout_journal.h): a change cut off at any instant is
// undone as a whole. The batch of every batch kind is held as well
// (ledger/batches/batch_hold.h), so that none is made, edited or posted
// with codes of the old layout meanwhile.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kpr {

// A code without trailing blanks, cut or padded on the right with "0" to the
// length.
std::string resize_code(std::string_view code, int length);
// Whether a code loses nothing but "0" and blanks when cut to the length.
bool code_fits(std::string_view code, int length);

// A column definition's code and structure mask after a change of the code
// length from `old_length` to `new_length`: codes longer than the new length
// or exactly as long as the old one take the new length, with their mask;
// the shorter column and group prefixes stay as they are.
struct DefinitionCode {
  std::string code, mask;
};
DefinitionCode convert_definition(std::string_view code, std::string_view mask, int old_length, int new_length);

// VALIDDLK: with the three tables open, whether every code fits the shorter
// length; the first table that does not is named in a message.
bool VALIDDLK(int length);
// CHANGEDLK: with the three tables open exclusively, every code to the new
// length (definitions through CONVDEF).
void CHANGEDLK(int length);
// CONVDEF: the current definition record to the length (old length MEMDLK).
void CONVDEF(int length);
// The whole change of the code length: exclusive open, check when shorter,
// conversion, index rebuild and MEMDLK saved, all under the journal. False,
// with tables and parameters unchanged, when refused or failed.
bool change_code_length(int length);
// FKASETDLK: the dialog "Zmiana długości kolumny".
void FKASETDLK();

// CHECKBK: true when no batch waits and column 12 is empty in the register
// and the book (or they cannot be opened).
bool CHECKBK();
// FKASETBK12: the question and the adaptation; button 1 (the first-run
// dialog) or 2 (the menu) is preselected.
void FKASETBK12(int button = 2);
// CHANGEBK: the adaptation of the year directory's tables; sets MEMCHNGBK
// but saves nothing itself. `before_done` runs after the tables were
// rewritten and before the change is final (the caller's parameter save):
// when it answers false everything is undone and CHANGEBK answers false.
// A caller holding the register, the book and the definitions exclusively
// (the year close) gets them back open exclusively, on their first order.
// Every batch is held meanwhile; with `no_batch_may_wait` a batch found
// waiting refuses the change (the menu's adaptation).
bool CHANGEBK(const std::function<bool()>& before_done = {}, bool no_batch_may_wait = false);
// MEMCHNGBK for a year start and processing month: "200801" from 2008 on,
// else the year followed by the month.
std::string layout_change_month(std::string_view year_start, std::string_view month);

// OLDDPK: true when the current data's definitions hold a code beginning
// with "14" or cannot be opened; otherwise an empty MEMCHNGBK becomes MEMMC
// and is saved.
bool OLDDPK();

void register_column_layout_functions();

}  // namespace kpr
