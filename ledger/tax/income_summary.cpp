// The income summary: the month's revenue, costs and other turnovers, and
// the same from the start of the year with the inventory taken in, shown in
// a message box that switches the inventory on and off and prints through
// the output menu.
#include <cstdlib>

#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/parameter_values.h"
#include "ledger/tax/register_sums.h"
#include "ledger/tax/tax_calculator.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "print/reports/page_report.h"
#include "ui/screen/alert.h"
#include "ui/registers/form_register.h"

namespace kpr {

namespace {

// Width of the description column. The headings are padded to it, and income_summary_text dot-pads
// each description to it. Amount lines are built with width 0 so that this padding happens only
// once.
constexpr int kWidth = 40;

// The result line shows the magnitude only, because the sign is carried by the label that
// result_line picks.
Money abs_of(Money m) { return m < Money() ? -m : m; }

// A zero result counts as income. For example, revenue 1000 and costs 1200 give the second label
// with the amount 200.
SummaryLine result_line(const LineMaker& make, Money result) {
  return make.amount(result >= Money() ? "Razem (dochód)"_cp : "Razem (strata)", abs_of(result), 0);
}

}  // namespace

// The first block reads month m's debit turnovers. The second reads months 1 to m - 1 (DebitBefore
// m). Every class_sum walks the register, so it must already be open; ZESTDOCH opens it. With
// inventory, revenue_before 10000, costs_before 6000, previous 2000 and last 3000 give a result of
// 5000.
std::vector<SummaryLine> income_summary_lines(int m, bool with_inventory) {
  const LineMaker make(ledger_parameter::amount_picture());
  const RowAccessor month{RowValue::MonthDebit, m}, before{RowValue::DebitBefore, m};
  std::vector<SummaryLine> lines;

  const Money revenue = class_sum(ColumnClass::Revenue, month);
  const Money costs = class_sum(ColumnClass::Costs, month);
  lines.push_back(make.heading(padl("Obroty miesięczne"_cp, kWidth), kWidth));
  lines.push_back(make.amount("Razem przychody", revenue, 0));
  lines.push_back(make.amount("Razem koszty", costs, 0));
  lines.push_back(make.separator(kWidth));
  lines.push_back(result_line(make, revenue - costs));
  lines.push_back(make.blank(kWidth));
  lines.push_back(make.amount("Pozostałe obroty"_cp, class_sum(ColumnClass::Other, month), 0));
  lines.push_back(make.blank(kWidth));

  const Money revenue_before = class_sum(ColumnClass::Revenue, before);
  const Money costs_before = class_sum(ColumnClass::Costs, before);
  lines.push_back(make.heading(padl("Obroty narastające"_cp, kWidth), kWidth));
  lines.push_back(make.amount("+Razem przychody", revenue_before, 0));
  lines.push_back(make.amount("-Razem koszty", costs_before, 0));
  Money result = revenue_before - costs_before;
  if (with_inventory) {
    // The months summed are 1 to m - 1: a later inventory is not theirs.
    const InventoryPair inventory = read_inventory(m - 1);
    const Money previous = inventory.previous_or_last();
    lines.push_back(make.amount("-Remanent poprzedni", previous, 0));
    lines.push_back(make.amount("+Remanent ostatni", inventory.last, 0));
    result = result - previous + inventory.last;
  }
  lines.push_back(make.separator(kWidth));
  lines.push_back(result_line(make, result));
  lines.push_back(make.blank(kWidth));
  lines.push_back(make.amount("Pozostałe obroty"_cp, class_sum(ColumnClass::Other, before), 0));
  return lines;
}

// Lines are joined by ";" with no trailing separator. Each description is dot-padded to kWidth and
// then followed by its formatted value.
std::string income_summary_text(const std::vector<SummaryLine>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += ";";
    text += padr(lines[i].description, kWidth, '.') + lines[i].value;
  }
  return text;
}

// The lines are rebuilt on every pass so that a toggle takes effect. Choice 1 flips the inventory
// and shows the box again. Choice 2 prints the lines currently shown and shows the box again. Any
// other answer leaves the loop. When the register cannot be opened, nothing is shown and nothing
// is closed.
void ZESTDOCH() {
  const int m = ledger_parameter::processing_month();
  if (!ARCHOPEN(kpr_table::ColumnRegister)) return;
  bool with_inventory = true;
  for (;;) {
    std::vector<SummaryLine> lines = income_summary_lines(m, with_inventory);
    AlertArgs box;
    box.text = Value(income_summary_text(lines));
    // The first button names the state it switches to, not the current one.
    box.choices = make_array({Value(with_inventory ? "Bez remanentu" : "Z remanentem"), Value("Wydruk"), Value("OK")});
    box.help = Value("ZEST_DOCH");
    box.trim = false;
    const int choice = MYALERT(box);
    if (choice == 1) {
      with_inventory = !with_inventory;
    } else if (choice == 2) {
      ZESTDOCHPRINT(lines, m);
    } else {
      break;
    }
  }
  VANTCLOSE(Value(kpr_table::ColumnRegister));
}

SummaryPrint summary_print(const std::vector<SummaryLine>& lines, int month) {
  SummaryPrint p;
  const std::string first = lines.empty() ? std::string() : lower852(alltrim(lines.front().description));
  if (first.starts_with(">>wyliczenie podatku")) {
    p.title = "KALKULATOR PODATKOWY";
    p.period = "WYLICZENIE DO MIESIĄCA: "_cp;
  } else {
    p.title = "ZESTAWIENIE PRZYCHODÓW I ROZCHODÓW"_cp;
    p.period = "ZA MIESIĄC: "_cp;
  }
  p.period += MCNUMPRAWD(Value(month));
  const std::string line_char(std::string_view("═"_cp));
  for (const SummaryLine& l : lines) {
    // Separator lines start with the cp852 double line. They print as '=' across the 60-character
    // description plus the value's length.
    if (l.description.starts_with(line_char)) {
      p.lines.push_back(std::string(60 + l.value.size(), '='));
    } else {
      // Headings, blank lines and LineMaker::empty start with a blank, so they are padded with
      // blanks. Amount lines are padded with dots.
      const char fill = l.description.starts_with(" ") ? ' ' : '.';
      p.lines.push_back(padr(l.description, 60, fill) + l.value);
    }
  }
  return p;
}

// Only text items become report lines. The block handed to CALLPRINT runs the report over the
// prepared rows and answers the report's record count. preview chooses between the preview run and
// the print run.
long summary_print_run(const std::vector<SummaryLine>& lines, int month, bool preview) {
  const SummaryPrint p = summary_print(lines, month);
  auto report = NPRINTNEW([](PageReport& r, const Value& item) {
    if (item.is_text()) r.ADDLINE(item);
  });
  report->name = p.title;
  report->ADDPHEADER(Value(p.title));
  report->ADDPHEADER(Value(p.period));
  Value rows = Value::array();
  for (const std::string& l : p.lines) rows.arr().emplace_back(l);
  auto run = Value::block([report, rows](std::span<Value>) -> Value {
    report->AREXECUTE(rows);
    return Value(report->RECCOUNT());
  });
  return CALLPRINT(run, preview);
}

void ZESTDOCHPRINT(const std::vector<SummaryLine>& lines, int month) {
  // The output menu's print and preview runs become the page report of the
  // lines.
  PrivateScope names;
  // Both blocks capture lines and month by value, so every print or preview run from the menu
  // formats the same lines.
  names.declare("CZYM_DRUK", Value::block([lines, month](std::span<Value>) -> Value {
    return Value(summary_print_run(lines, month, false));
  }));
  names.declare("CZYM_PRZEG", Value::block([lines, month](std::span<Value>) -> Value {
    return Value(summary_print_run(lines, month, true));
  }));
  names.declare("NT", Value(""));
  names.declare("ZBS", Value(""));
  names.declare("NS_R", Value("A"));
  functions::call("WYDRUK");
}

}  // namespace kpr
