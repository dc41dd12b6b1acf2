// The opening-balance view over the column register, and the walk that
// adds up the opening balances. Neither is on a menu of the module; the
// view only shows and searches, its delete (not on its bar) would check
// like the column register's.
#include <algorithm>

#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/columns/column_screens.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/registers/form_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

namespace cs = column_screens;


// Screen columns of the view: where the name starts, how wide it is, and where the debit and
// credit amounts start.
struct BalanceLayout {
  int name = 18, name_width = 40, debit = 0, credit = 0;
};

// With an amount picture 12 wide: credit = 79 - 12 - 1 = 66 and debit = 66 - 13 = 53. With the
// name at 18, its width is min(40, 79 - 18 - 3 - 24) = 34.
BalanceLayout balance_layout() {
  BalanceLayout l;
  const int w = int(ledger_parameter::amount_picture().size());
  l.name = std::max(18, 2 + 2 * (column_code_length() - 2) + 3);
  l.name_width = std::max(0, std::min(40, 79 - l.name - 3 - 2 * w));
  l.credit = 79 - w - 1;
  l.debit = l.credit - (w + 1);
  return l;
}

}  // namespace

void FK_BILO() {
  if (!ARCHOPENALL({kpr_table::ColumnDefinitions, kpr_table::ColumnRegister})) return;
  PrivateScope names;
  names.declare("NT", Value("BO"));
  EWGRDESCRIPT();
  const BalanceLayout l = balance_layout();
  // Items 4 to 7 (add, change, delete and "Różne") are taken off the bar, leaving a view that only
  // shows and searches.
  BLCHANGE(Value(form_event::Open), Value(), cs::open_action(kpr_table::ColumnRegister, {4, 5, 6, 7}));
  BLCHANGE(Value(form_event::Assign), cs::hook([l](std::span<Value> a) {
             if (a.size() > 1) a[1] = make_array({form_field("KONTO", 2), form_field("NAZWA", l.name)});
             if (a.size() > 2) a[2] = Value(false);
           }));
  BLCHANGE(Value(form_event::Draw), Value(), cs::hook([l](std::span<Value>) {
             ARCRAMKA(Value("BILANS OTWARCIA"));
             Console& c = console();
             c.box(3, 0, 22, 79, kFrameSingleFilled, public_attr("C_S"));
             c.write(4, 0, "│Kolumna           Nazwa"_cp);
             // Each heading is right-aligned over the gap between the two amount columns.
             const int w = l.credit - l.debit - 1;
             c.write(4, l.debit, padl("BO WN", w));
             c.write(4, l.credit, padl("BO MA", w));
             c.write(5, 0, std::string("├"_cp) + replicate("─"_cp, 78) + std::string("┤"_cp));
           }));
  BLCHANGE(Value(form_event::Display), Value(), cs::hook([l](std::span<Value> a) {
             if (a.size() < 3) return;
             const int row = to_int(a[1].number());
             table::Area& k = table::area(kpr_table::ColumnRegister);
             const Value code = k.get("KONTO");
             Console& c = console();
             c.write(row, 2, padr(code_in_mask(text_of(code), PIS_PICT(code)), l.name - 3));
             // The name is cut and padded to its width, so it cannot run into the debit column.
             c.write(row, l.name, padr(left(text_of(k.get("NAZWA")), size_t(l.name_width)), l.name_width));
             c.write(row, l.debit, N2SFK(k.get("BOWN")));
             c.write(row, l.credit, N2SFK(k.get("BOMA")));
           }));
  cs::paging_and_close_hooks();
  cs::register_row_hooks();
  cs::run({kpr_table::ColumnRegister,
           {"EWBO_SZUKAJ", "EWBO_NASTEP", "EWBO_POPRZED", "EWBO_DOPISZ", "EWBO_AKTUAL", "EWBO_KASUJ", "EWBO_ROZNE",
            "EWBO_WYDRUK", "EWBO_KAS_RR", "EWBO_ZAKONCZ"}});
  DBCLOSEANY();
}

// A register that is not open gives zero totals marked complete. Otherwise the whole screen is
// saved and the walk runs from the top under the progress box. Each amount is turned into Money
// before it is added, so the sums add up in grosze.
OpeningTotals SPR_BO() {
  OpeningTotals totals;
  table::Area& k = table::area(kpr_table::ColumnRegister);
  if (!k.used()) return totals;
  Console& c = console();
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  table::AreaScope scope(kpr_table::ColumnRegister);
  const uint32_t here = k.recno();
  const double total = k.reccount();
  double done = 0;
  for (k.go_top(); !k.eof(); k.skip(1)) {
    ui_bridge::progress("Proszę czekać trwa naliczanie..."_cp, "Klawisz Esc przerywa proces", total, ++done);
    // Esc stops the walk before the current row is added. The totals then hold only the rows
    // before it, with complete false.
    if (c.inkey(-1) == key::Esc) {
      totals.complete = false;
      break;
    }
    totals.debit += Money::from_double(k.get("BOWN").number());
    totals.credit += Money::from_double(k.get("BOMA").number());
  }
  // The register's record and the saved screen are put back, whether the walk finished or was
  // stopped.
  k.go_to(here);
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
  return totals;
}

}  // namespace kpr
