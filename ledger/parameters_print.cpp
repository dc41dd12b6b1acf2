// The parameter print of the administration menu: a page report of the
// working list's rows, through the output menu.
#include <string>

#include "data/table_access.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "print/reports/page_report.h"
#include "ui/registers/form_register.h"

namespace kpr {
namespace {

std::string yes_no(const Value& v) { return v.logical() ? "Tak" : "Nie"; }

std::string number_text(const Value& v, int width) { return str(v.number(), width, 0); }

// The display text of a row; empty for a row that is not printed.
std::string display_text(const Value& list, size_t row) {
  const Value& v = at(at(list, row), 1);
  switch (row) {
    case 1: return MCNUMPRAWD(v);
    case 2: return std::string(alltrim(v.is_text() ? v.text() : std::string()));
    case 3: return number_text(v, 2);
    case 4: case 5: case 6: case 7: case 15: case 16: case 20: return yes_no(v);
    case 8:
      return v.logical() ? std::string("Opis zdarzenia w linii bieżącej"_cp)
                         : std::string("Data i dowód księgowy w linii bieżącej"_cp);
    case 19: return {};
    default: return number_text(v, 3);
  }
}

std::string row_line(const std::string& label, const std::string& text) {
  return padr(label, 47) + "|" + padr(text, 34);
}

}  // namespace

long DR_PAR(bool preview) {
  Value list;
  if (!INIC_PAR(list)) return 0;
  auto report = NPRINTNEW([list](PageReport& r, const Value& item) {
    if (!item.is_number()) return;
    const size_t row = size_t(item.number());
    if (r.COUNT() == 1) {
      r.CLRPHEADER();
      r.ADDPHEADER(Value(""));
      r.ADDPHEADER(Value(padr("Parametr", 47) + "|Stan"));
      r.ADDPHEADER(Value(std::string(82, '-')));
    }
    static const std::pair<size_t, std::string_view> sections[] = {
        {1, "************** OGÓLNE PARAMETRY PRZETWARZANIA"_cp},
        {4, "************** PARAMETRY DOWODÓW PK"_cp},
        {9, "************** PARAMETRY WYDRUKU KSIĘGI"_cp}};
    for (const auto& [first, title] : sections) {
      if (row != first) continue;
      r.ADDLINE(Value(""));
      r.ADDLINE(Value(row_line(std::string(title), "**************")));
      r.ADDLINE(Value(""));
    }
    const std::string text = display_text(list, row);
    if (!text.empty()) {
      const Value& label = at(at(list, row), 2);
      r.ADDLINE(Value(row_line(label.is_text() ? label.text() : std::string(), text)));
    }
  });
  report->name = std::string("Wydruk parametrów systemu"_cp);
  report->RHEADER(Value("Parametry systemu"), 1);
  Value rows = Value::array();
  for (int r = 1; r <= 20; ++r) rows.arr().emplace_back(r);
  auto run = Value::block([report, rows](std::span<Value>) -> Value {
    report->AREXECUTE(rows);
    return Value(report->RECCOUNT());
  });
  const long printed = CALLPRINT(run, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  return printed;
}

void FKA_DR_PAR() {
  PrivateScope names;
  names.declare("CZYM_DRUK", Value::block([](std::span<Value>) -> Value { return Value(DR_PAR(false)); }));
  names.declare("CZYM_PRZEG", Value::block([](std::span<Value>) -> Value { return Value(DR_PAR(true)); }));
  names.declare("NT", Value(""));
  names.declare("ZBS", Value(""));
  names.declare("NS_R", Value("A"));
  const bool was_open = table::area(kpr_table::ColumnRegister).used();
  if (!was_open && !ARCHOPEN(kpr_table::ColumnRegister)) return;
  functions::call("WYDRUK");
  if (!was_open) VANTCLOSE(Value(kpr_table::ColumnRegister));
}

}  // namespace kpr
