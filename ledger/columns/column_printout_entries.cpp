// The column printouts on the output menu: the menu items and the screens'
// print command open the output menu; each run started from it (screen,
// printer, file) asks its month and range and prints through the report
// writer.
#include "ledger/book/book_printouts.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_tables.h"
#include "platform/console/console.h"
#include "platform/core/functions.h"
#include "platform/table/work_area.h"

namespace kpr {

Value column_printout_action(ColumnPrintout kind, bool preview) {
  return Value::block([kind, preview](std::span<Value>) { return Value(double(run_column_printout(kind, preview))); });
}

void column_printout_command(ColumnPrintout kind) {
  // The report's header goes over the caller's, the whole screen comes back.
  Console& c = console();
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  ReportTables tables(kind);
  if (tables.open) {
    table::select(kind == ColumnPrintout::Definitions ? kpr_table::ColumnDefinitions : kpr_table::ColumnRegister);
    through_output_menu([kind](bool preview) { return run_column_printout(kind, preview); });
  }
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
  // The reports themselves: the preview flag last; the turnover prints
  // take the trial flag first and run on the year directory either way.
  auto report = [](ColumnPrintout kind, size_t preview_arg) {
    return [kind, preview_arg](std::span<Value> a) -> Value {
      const bool preview = a.size() >= preview_arg && a[preview_arg - 1].is_logical() && a[preview_arg - 1].logical();
      return Value(double(run_column_printout(kind, preview)));
    };
  };
  functions::add("DRUKSPL", report(ColumnPrintout::Definitions, 1));
  functions::add("DRUKKO", report(ColumnPrintout::Register, 1));
  functions::add("DRUKKSO2", report(ColumnPrintout::TurnoverSum, 2));
  functions::add("DR_ANAL", report(ColumnPrintout::TurnoverSummary, 2));
}

}  // namespace kpr
