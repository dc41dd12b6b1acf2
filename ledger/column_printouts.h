// The data side of the column printouts: the column definitions, the
// column register, the cumulative turnover per code and the turnover
// statement with summary. Each builds its titles, its column layout and
// its lines from the open tables and the range settings; the report writer
// lays them on pages.
#pragma once

#include <functional>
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
// The width of all columns with their blanks.
int layout_width(const std::vector<ReportColumn>& columns);

struct ColumnReport {
  std::string screen_title;         // the header while the report runs
  std::vector<std::string> titles;  // the titles above each page
  std::vector<ReportColumn> columns;
  std::vector<std::string> header;  // the page-header lines under the titles
  std::vector<std::string> lines;   // the body, footers and end included
  int detail_lines = 0;             // records printed; none: "Brak danych do wydruku"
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

// WYB_MC: "Wybór miesiąca." over the month names, the processing month
// preselected; the two-digit month or "" after Esc.
std::string WYB_MC();

// The range dialog of the column printouts (the column fields, with the
// synthetic check box when asked): the search dialog in print-range mode
// over the open table in `area`, which keeps its indexes, order and record.
// The range settings are cleared first and take the answer; the synthetic
// setting takes the box. Nothing after Esc.
std::optional<ColumnRange> ask_column_range(int area, bool with_synthetic);

enum class ColumnPrintout { Definitions, Register, TurnoverSum, TurnoverSummary };
// The common run of a column printout up to its writer: the screen header,
// the month (turnover prints), the range, the report built; "Brak danych do
// wydruku" when it has no record. The tables are opened from the year
// directory when they are not open and closed again. Esc in a dialog or an
// empty month writes nothing. Answers whether `write` was called.
bool run_column_printout(ColumnPrintout kind, const std::function<void(const ColumnReport&)>& write);

// The report's lines through the output menu (a temporary report: the
// first two titles and the column titles head every page).
void print_column_report(const ColumnReport& r);
// DRUK_SPL, DRUK_KO, DRUK_KSO2 and DRUKANAL, and the print command of the
// two screens: the run with the output menu as its writer; the screen is
// put back afterwards.
void column_printout_command(ColumnPrintout kind);

void register_column_printout_functions();

}  // namespace kpr
