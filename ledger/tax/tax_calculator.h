// The income summary (ZESTDOCH) and the tax calculator (KALKPOD), with the
// branch summaries of the calculator, the data-set switch they make and the
// print of their lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/tax/register_arithmetic.h"
#include "platform/core/value.h"

namespace kpr {

// The income summary's lines for processing month m (the register open).
// The cumulative part reads the inventory of months 1 to m - 1 only.
std::vector<SummaryLine> income_summary_lines(int month, bool with_inventory);
// Each line's description padded with "." to 40, then its value, joined
// by ";".
std::string income_summary_text(const std::vector<SummaryLine>& lines);
void ZESTDOCH();

// The print of a line list: the two header lines and the body lines.
struct SummaryPrint {
  std::string title, period;
  std::vector<std::string> lines;
};
SummaryPrint summary_print(const std::vector<SummaryLine>& lines, int month);
// The page report of the lines through CALLPRINT (preview: into the
// viewer); the lines printed.
long summary_print_run(const std::vector<SummaryLine>& lines, int month, bool preview);
// The output menu whose print and preview runs are that page report.
void ZESTDOCHPRINT(const std::vector<SummaryLine>& lines, int month);

// CHNGHEADS: makes the data set of that branch and name current when it
// exists and the user may use it; false (after the message) otherwise.
bool CHNGHEADS(std::string_view branch, std::string_view set);
// SUMHEAD: the summary of one branch and data set from the current
// definition row on (it consumes that branch's rows); false when it failed.
// The data set current on entry is current again on every way out.
bool SUMHEAD(std::string_view branch, std::string_view set, std::vector<SummaryLine>& lines, int month,
             bool with_inventory);
// LICZPOD: lines 1 to 16 from the totals and the scale of the year.
void LICZPOD(const TaxTotals& totals, std::vector<SummaryLine>& lines);
// The whole calculation for a month; nothing when a branch failed (the
// message shown).
std::optional<std::vector<SummaryLine>> calculate_tax(int month, bool with_inventory);
void KALKPOD();

void register_tax_calculator_functions();

}  // namespace kpr
