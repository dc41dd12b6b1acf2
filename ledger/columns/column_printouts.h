// The column printouts: the column definitions, the column register, the
// cumulative turnover per code and the turnover statement with summary.
// Each is a control-break report: a walk over the codes of the range, a
// group per book column, the class totals at the end. The entries open
// the output menu; the report asks its month and range inside each run
// started from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The range settings of the column printouts (one set for all of them):
// lower and upper column and the column group, each as typed.
struct ColumnRange {
  std::string from, to, group;
};
// The module's settings: the range is cleared whenever its fields are
// built; the synthetic flag keeps its last value for the next report.
ColumnRange& column_range_settings();
bool& synthetic_print_setting();

// A code belongs to the range: not below the lower column, its first
// characters not above the upper one, and taken by the group mask.
bool code_in_column_range(std::string_view code, const ColumnRange& range);

// A column of a report: a negative width is right-aligned.
struct ReportColumn {
  int width = 0;
  std::string title;
};
// The cells laid out with one blank between columns; a cell is cut to its
// column.
std::string layout_line(const std::vector<ReportColumn>& columns, const std::vector<std::string>& cells);
// One line of columns as the report writer takes it: the laid-out text, or,
// while a spreadsheet export is open, one row of the cells themselves.
Value layout_row(const std::vector<ReportColumn>& columns, const std::vector<std::string>& cells);
// The width of all columns with their blanks.
int layout_width(const std::vector<ReportColumn>& columns);
// The columns' titles laid out as a line.
std::string layout_titles(const std::vector<ReportColumn>& columns);
// Printed lines as the array of texts the report writer takes.
Value text_lines(const std::vector<std::string>& lines);
// The same for the body of a report: while a spreadsheet export is open
// each line is a row of its own cells (its pieces, amounts apart), since the
// writer takes a list of texts there as one row.
Value printed_lines(const std::vector<std::string>& lines);
// The same for the headings and items of a report laid out in columns: in
// a spreadsheet each piece of a line stands in the column it stands in on
// paper, so headings, items and totals share their columns.
Value printed_lines(const std::vector<std::string>& lines, const std::vector<ReportColumn>& columns);
// The lines of totals of such a report: a total's label is one cell
// however many columns it runs over, its amounts under their columns.
Value printed_totals(const std::vector<std::string>& lines, const std::vector<ReportColumn>& columns);

// A column printout as the report writer takes it.
struct ColumnReport {
  std::string screen_title;         // the header while the report runs
  std::vector<std::string> titles;  // the titles of the first page
  std::vector<ReportColumn> columns;
  std::vector<std::string> header;  // the page header of every page
  Value fetch, definition, levels, footer;
};

// "Zakres kolumn:" with " WSZYSTKIE" or the bounds given.
std::string column_range_title(const ColumnRange& range);

// DRUKSPL over the open column definitions.
ColumnReport column_definitions_report(const ColumnRange& range);
// DRUKKO over the open column register.
ColumnReport column_register_report(const ColumnRange& range);
// DRUKKSO2 over the open column register: the debit turnover of months 1
// to `month` per code (or per book column when synthetic).
ColumnReport turnover_sum_report(const ColumnRange& range, int month, bool synthetic);
// DR_ANAL: the month's, the earlier months' and the cumulative turnover.
ColumnReport turnover_summary_report(const ColumnRange& range, int month, bool synthetic);

// The report through the report writer into the current print
// destination: the rows printed, 0 when the range held none, -1 when the
// user stopped it.
long write_column_report(const ColumnReport& r);

// WYB_MC: "Wybór miesiąca." over the month names, the processing month
// preselected; the two-digit month or "" after Esc.
std::string WYB_MC();

// ODDOKONTA: the column fields of a range dialog ("Kolumny: od  ", "do ",
// "Grupa kolumn "), appended to `fields` with their search definitions
// (order 1 on "FIELD->Konto"; the group as its mask). Tab in each lists
// the codes of the open table in `picker_area` (the column definitions or
// the register). The range settings are cleared and take what is typed.
void ODDOKONTA(Value& fields, Value& definitions, int picker_area);
// The search definitions of the three column fields: the lower and upper
// column over order 1 on "FIELD->Konto", the group as its mask.
Value column_range_definitions();
// W_SYNT: the check box " Wydruk syntetyczny" two rows below the last
// field; the synthetic setting takes it. It does not limit the records.
void W_SYNT(Value& fields, Value& definitions);

// The range dialog of the column printouts (the column fields, with the
// synthetic check box when asked): the search dialog in print-range mode
// over the open table in `area`, which keeps its indexes, order and record.
// Nothing after Esc.
std::optional<ColumnRange> ask_column_range(int area, bool with_synthetic);

enum class ColumnPrintout { Definitions, Register, TurnoverSum, TurnoverSummary };

// The tables of a printout opened from the year directory where they are
// not open; closed again with this.
struct ReportTables {
  explicit ReportTables(ColumnPrintout kind);
  ~ReportTables();
  ReportTables(const ReportTables&) = delete;
  ReportTables& operator=(const ReportTables&) = delete;
  bool open = true;
  std::vector<int> opened;
};

// DRUKSPL, DRUKKO, DRUKKSO2 and DR_ANAL: the common run of a report from
// the output menu: the screen header, the month (turnover prints), the
// range, the report through the print runner (to the preview when asked),
// "Brak danych do wydruku" when the range holds nothing. The table's
// indexes, order and record come back afterwards. Esc in a dialog or an
// empty month prints nothing. Answers the report writer's count.
long run_column_printout(ColumnPrintout kind, bool preview);

// The print and preview runs of a printout as the output menu calls them
// (CZYM_DRUK and CZYM_PRZEG).
Value column_printout_action(ColumnPrintout kind, bool preview);

// DRUK_SPL, DRUK_KO, DRUK_KSO2 and DRUKANAL: the tables opened from the
// year directory, the output menu over the report, what was opened closed
// and the screen put back.
void column_printout_command(ColumnPrintout kind);

void register_column_printout_functions();

}  // namespace kpr
