// ledger/closes/: the month close, the year close with its archive copy, and the column-layout changes with their journal.
//
// The closes of the ledger's periods and the turnover transfer.
//
// The month close checks the processing month (no batch waiting, operation
// dates in the month, the register agreeing with the book), gives the
// month's book lines their running numbers in operation-date order and
// opens the next month; closing December runs the year close, which copies
// the year into the year archive, empties the book and the turnovers,
// starts the new year and carries the closing inventory over. Both run
// under the journal "KPRJOUR.$$$" (posting_journal.h), so that a close cut
// off at any instant is finished or undone by the next start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/posting/posting_journal.h"
#include "platform/core/value.h"

namespace kpr {

// The book columns printed in the book under the layout in force, as the
// list of their first two characters ("00;07;...").
std::string printed_book_columns();
bool printed_book_column(std::string_view code);

// "1 Koniec miesiąca".
void KPRZAMM();
// The operation-date check of the processing month's lines (the book
// open); true when every line is dated in the month.
bool KPRCHECKMM();
// True when the open book has no line of the processing month or later.
bool ISCLOSEDMC(bool message, bool offer);
// The running numbers of the book lines from the last numbered line dated
// before `month` on (the book open exclusively). Running it again gives the
// same numbers. Shown as a stage of the job's box when one is given, in a
// box of its own otherwise.
void number_book_lines(const std::string& month, WorkProgress* shown = nullptr);

// The steps of the year close the journal records, in order.
namespace year_step {
inline constexpr int Started = 0;    // nothing changed yet
inline constexpr int Archived = 1;   // the year directory is complete
inline constexpr int Emptied = 2;    // book, turnovers and scale emptied
inline constexpr int NewYear = 3;    // the new start chosen
inline constexpr int Carried = 4;    // the carry answered
}  // namespace year_step

// "2 Koniec roku": the year close, or the re-close of an archived year.
bool KPRZAMR();
// Writes the year directory of `start`; true when it holds exactly the
// current tables.
bool CREATEARCH(const std::string& start);
// Empties the book and the turnovers and removes the year's scale rows
// (the tables held exclusively).
void CLEARFILE(const std::string& year);
// The new-year form and the carry of the closing inventory, in the emptied
// tables held exclusively, under a journal of its own steps.
bool CHANGEYEAR(double inventory);
// The new-year form ("Nowy rok obrachunkowy"): the start of the year
// after `closed` ("202501"); asked until it is confirmed.
std::string ask_new_start(const std::string& closed);
// The re-close: the opening inventory of the current year.
bool CHANGEREM(double inventory, const std::string& start);
// Removes the tax-scale rows of `year` (the scale open).
void CLEARSP(const std::string& year);
// The 26 month turnovers of the current register record to 0.
void CLEARKSO();
// A year directory name: six digits, a month 01 to 12.
bool year_directory_name(std::string_view name);
// The data group of the year archive: a subdirectory of its directory
// for every closed year, named by the year's start.
inline constexpr std::string_view kYearArchiveType = "AR_KPR";
// What a closed year's directory holds, as the year close writes it: the
// data files of these tables (no indexes) and the parameter file.
std::vector<int> year_directory_tables();
std::string year_parameter_file();

// "5 Przeniesienie obrotów".
void KPRPRZEN();
// Moves every book line of `from` to `to` (book and register open) under
// the journal, all or none; the lines moved, or -1 - moved after an error.
long KPRPRZEKOL(const std::string& from, const std::string& to);
// Undoes a transfer the journal names.
bool recover_transfer(const PostingJournal& j);

// Finishes or undoes a close the journal names; called by the recovery.
bool recover_close(const PostingJournal& j);

void register_period_close_functions();

}  // namespace kpr
