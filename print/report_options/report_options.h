// The report-options dialog a report may run before it prints a table: a
// stored standard (prefix + name + ".DEW"), a filter built from conditions
// on the report's columns, the order, the report type, the summary or the
// printer settings and the print currency; "Wykonaj" sets the order and
// the filter on the current table and keeps the filter's description for
// the first page's heading.
//
// The caller provides T ("D" printer, "E" screen), ZBS, TTYP, TOPTYP, TINF,
// TSORT and the columns TNAZ, TNAE, TPIK; the dialog sets NZ, KONIEC and
// PAM_WERS, PAM_SORT, PAM_FILTR.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

class PrivateScope;

// OBWYDR(prefix, master filter).
void OBWYDR(const Value& prefix, const Value& master = {});

// The dialog's named variables (DEW_*, ZBIOR and the condition lists) as
// privates of the scope, at their defaults.
void declare_option_variables(PrivateScope& scope);
// The default options; with `reset` also the conditions emptied and the
// standard name six blanks.
void default_options(bool reset);

// Reads a standard file into the options: only DEW_* variables are taken.
// A stored filter that does not compile or evaluate, or a type not among
// TTYP, puts the defaults back. False when the file could not be read.
bool read_standard(const std::string& file, PrivateScope* scope);
// Saves the options as a standard file (DEW_* only).
bool save_standard(const std::string& file);
// The standard files of a prefix in the current directory, sorted.
std::vector<std::string> standard_files(const std::string& prefix);
// Erases a standard file, only one of those listed for the prefix.
bool erase_standard(const std::string& prefix, const std::string& file);

// "Wykonaj": NZ, order, the filter (master and own) on the current table,
// the description for printer output, the summary for screen output.
void apply_options(const std::string& master);

void PINFORM(int choice);
// The filter editor: true when End accepted the conditions.
bool DEFWYDF();
bool TKASOW();
bool WYDLIBSUM(const Value& flag = {});
std::string SETFONT(const Value& code = {});
void PROGINFO(int type);

void register_report_option_functions();

}  // namespace kpr
