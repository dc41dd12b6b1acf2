// The column printouts on the output menu: the menu items and the screens'
// print command ask the range, build the report and hand its lines to the
// output menu as a temporary report (screen, printer, file, spreadsheet).
#include <algorithm>

#include "ledger/column_printouts.h"
#include "ledger/column_screens.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "print/output_menu.h"
#include "platform/console/console.h"

namespace kpr {

namespace {

// A line of the temporary report that starts with a blank is read as a
// blank, a count of lines that must still fit, then the text: every line
// goes in that form, so that leading blanks stay.
Value report_line(const std::string& text) { return Value(std::string(" \x01") + text); }

}  // namespace

void print_column_report(const ColumnReport& r) {
  size_t width = 78;
  for (const std::string& l : r.lines) width = std::max(width, l.size());
  for (const std::string& l : r.header) width = std::max(width, l.size());
  const Value fields = make_array({make_array({Value("TXT"), Value("C"), Value(long(width + 2)), Value(0)})});
  Value fill = Value::block([&r](std::span<Value>) {
    // The page head holds two titles and the column titles; further titles
    // open the first page.
    Value* head = vars::find("TMPHEAD");
    if (head && head->is_array()) {
      for (size_t i = 0; i < 2 && i < r.titles.size(); ++i) at_ref(*head, i + 1) = Value(r.titles[i]);
      if (!r.header.empty()) at_ref(*head, 3) = Value(r.header.front());
    }
    for (size_t i = 2; i < r.titles.size(); ++i) TMPADDLINE(report_line(r.titles[i]));
    for (size_t i = 1; i < r.header.size(); ++i) TMPADDLINE(report_line(r.header[i]));
    for (const std::string& l : r.lines) TMPADDLINE(report_line(l));
    return Value(true);
  });
  TMPREPORT(fill, fields);
}

void column_printout_command(ColumnPrintout kind) {
  // The report's header goes over the caller's, the whole screen comes back.
  Console& c = console();
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  PrivateScope names;
  names.declare("NT", Value(""));
  run_column_printout(kind, print_column_report);
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
}

void register_column_printout_functions() {
  auto entry = [](ColumnPrintout kind) {
    return [kind](std::span<Value>) -> Value {
      column_printout_command(kind);
      return {};
    };
  };
  functions::add("DRUK_SPL", entry(ColumnPrintout::Definitions));
  functions::add("DRUK_KO", entry(ColumnPrintout::Register));
  functions::add("DRUK_KSO2", entry(ColumnPrintout::TurnoverSum));
  functions::add("DRUKANAL", entry(ColumnPrintout::TurnoverSummary));
}

}  // namespace kpr
