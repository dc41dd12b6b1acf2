// What the column printouts ask inside each run: the month of the turnover
// prints and the column range with the column group (and the synthetic
// option) through the search dialog in print-range mode; then the common
// run of a report through the print runner.
#include <memory>

#include "data/table_access.h"
#include "data/table_helpers.h"
#include "framework/files/file_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/columns/column_masks.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"
#include "ui/registers/form_register.h"
#include "ui/registers/search_dialog.h"
#include "ui/screen/alert.h"

namespace kpr {

namespace {

// PODPKONTO: the column picker of the range fields over the table in
// `area`: each row's code in its picture and its name; the field takes the
// code's first MEMDLK characters.
bool PODPKONTO(FieldAccess& field, int area) {
  table::Area& t = table::area(area);
  if (!t.used()) return false;
  table::AreaScope scope(area);
  LookupArgs a;
  a.display = Value::block([area](std::span<Value>) {
    table::Area& k = table::area(area);
    return Value(padr(K2S(text_of(k.get("KONTO"))), 20) + " " + text_of(k.get("NAZWA")));
  });
  a.heading = Value(padr("KOLUMNA", 20) + " " + "NAZWA KOLUMNY");
  a.order = Value(1);
  a.title = Value(std::string("Wybierz kolumnę: "_cp));
  const Value code = Value::block([area](std::span<Value>) {
    return Value(std::string(left(text_of(table::area(area).get("KONTO")), size_t(column_code_length()))));
  });
  return MYDBDEFAULT(field, code, a);
}

// Tab on a column field opens the picker; the dialog's undo call puts the
// field back.
Value with_column_picker(Value field, int area) {
  if (BGet* g = as_get(field))
    g->cargo_item(kCargoValueCb) = Value::block([area](std::span<Value> a) -> Value {
      BGet* f = a.empty() ? nullptr : as_get(a[0]);
      if (!f) return {};
      if (a.size() > 1 && a[1].logical()) {
        f->undo();
        return {};
      }
      Value self = f->self();
      FieldAccess access = field_access(self);
      PODPKONTO(access, area);
      f->update_buffer();
      f->display();
      return {};
    });
  return field;
}

// A field bound to one of the range settings, as wide as a code.
Value setting_block(std::string ColumnRange::*member) {
  return Value::block([member](std::span<Value> a) -> Value {
    std::string& setting = column_range_settings().*member;
    if (!a.empty() && a[0].is_text()) setting = std::string(rtrim(a[0].text()));
    return Value(padr(setting, size_t(column_code_length())));
  });
}

Value range_definition(bool range_start, double weight, int order, Value fragment = {}) {
  return make_array({Value("FIELD->Konto"), Value(order), Value(range_start), Value(weight), Value(), Value(), Value(),
                     Value(), fragment});
}

int last_row(const Value& fields) {
  int row = 0;
  if (fields.is_array())
    for (const Value& f : fields.arr())
      if (BGet* g = as_get(f)) row = std::max(row, g->row);
  return row;
}

// The table's order and record, put back when the run ends; its indexes
// too once the range dialog has put its own in their place, and the
// range index goes: the report walks the table in its own order.
struct KeepTable {
  int area;
  Value indexes;
  int order = 0;
  uint32_t record = 0;
  bool indexes_replaced = false;
  explicit KeepTable(int id) : area(id) {
    table::AreaScope scope(area);
    indexes = INFOIND();
    order = table::current().order();
    record = table::current().recno();
  }
  ~KeepTable() {
    table::AreaScope scope(area);
    table::Area& t = table::current();
    if (!t.used()) return;
    if (indexes_replaced) {
      drop_range_index();
      RESTIND(indexes);
    }
    if (order <= t.order_count()) t.set_order(order);
    t.go_to(record);
  }
};

}  // namespace

void ODDOKONTA(Value& fields, Value& definitions, int picker_area) {
  const int length = column_code_length();
  column_range_settings() = {};
  if (!fields.is_array()) fields = Value::array();
  if (!definitions.is_array()) definitions = Value::array();
  const int row = last_row(fields) + (fields.arr().empty() ? 1 : 2);
  auto field = [&](std::string ColumnRange::*member, const char* name, const char* prompt, int r, int c) {
    Value get = ALERTGET(setting_block(member), name, "", {}, {}, Value(prompt), {}, {}, {}, r, c);
    fields.arr().push_back(with_column_picker(get, picker_area));
  };
  field(&ColumnRange::from, "OdKonta", "Kolumny: od  ", row, 1);
  field(&ColumnRange::to, "DoKonta", "do ", row, 16 + length);
  field(&ColumnRange::group, "GrKont", "Grupa kolumn ", row + 1, 1);
  definitions.arr().resize(fields.arr().size() - 3);
  const Value range = column_range_definitions();
  for (const Value& d : range.arr()) definitions.arr().push_back(d);
}

Value column_range_definitions() {
  Value group_condition = Value::block([](std::span<Value> a) {
    return Value(group_mask_condition(a.empty() ? std::string() : text_of(a[0]), "FIELD->Konto"));
  });
  return make_array({range_definition(true, 1, 1), range_definition(false, 1, 1), range_definition(false, 0, 0, group_condition)});
}

void W_SYNT(Value& fields, Value& definitions) {
  if (!fields.is_array()) fields = Value::array();
  if (!definitions.is_array()) definitions = Value::array();
  const int row = last_row(fields) + 2;
  Value label = Value::block([](std::span<Value>) {
    return Value(std::string(synthetic_print_setting() ? "[X]" : "[ ]") + " Wydruk syntetyczny");
  });
  Value toggle = Value::block([](std::span<Value>) -> Value {
    synthetic_print_setting() = !synthetic_print_setting();
    return {};
  });
  Value box = BUTTONNEW(label, toggle, {}, row, 1, button::CheckBox);
  as_get(box)->name = "lSynt";
  fields.arr().push_back(box);
  definitions.arr().resize(fields.arr().size());  // the box limits nothing
}

std::optional<ColumnRange> ask_column_range(int area, bool with_synthetic) {
  Value fields = Value::array(), definitions = Value::array();
  ODDOKONTA(fields, definitions, area);
  if (with_synthetic) W_SYNT(fields, definitions);
  SearchArgs s;
  s.fields = fields;
  s.definitions = definitions;
  s.order_choice = make_array({make_array({Value("Numer kolumny")}), make_array({Value(1)}), Value(1)});
  s.order_keys = make_array({Value("FIELD->Konto")});
  s.columns = make_array({make_array({Value("konto"), Value("FIELD->Konto"), Value("@!")})});
  s.mode = Value(true);
  s.area = Value(area);
  // The report walks the table in its own order over the range it is
  // given; the limited index of the dialog is not kept.
  KeepTable keep(area);
  const bool synthetic = synthetic_print_setting();
  keep.indexes_replaced = SZUKAJ_OG(s);
  if (!keep.indexes_replaced) {
    synthetic_print_setting() = synthetic;  // a box ticked before Esc changes nothing
    return std::nullopt;
  }
  return column_range_settings();
}

std::string WYB_MC() {
  const Value months = MSCARRAY();
  Value labels = Value::array();
  for (const Value& m : months.arr()) labels.arr().push_back(at(m, 1));
  Value selector(std::max(1, MCFIN(text_of(vars::get("MEMMM")))));
  AlertArgs a;
  a.text = Value(std::string("Wybór miesiąca."_cp));
  a.choices = labels;
  a.selector = &selector;
  const int chosen = MYALERT(a);
  return chosen > 0 ? STRMCFIN(chosen) : std::string();
}

ReportTables::ReportTables(ColumnPrintout kind) {
  for (int id : {kpr_table::ColumnDefinitions, kpr_table::ColumnRegister}) {
    if (kind == ColumnPrintout::Definitions && id != kpr_table::ColumnDefinitions) continue;
    if (table::area(id).used()) continue;
    if (!ARCHOPEN(id)) {
      open = false;
      return;
    }
    opened.push_back(id);
  }
}

ReportTables::~ReportTables() {
  for (int id : opened) VANTCLOSE(Value(id));
}

long run_column_printout(ColumnPrintout kind, bool preview) {
  const int table = kind == ColumnPrintout::Definitions ? kpr_table::ColumnDefinitions : kpr_table::ColumnRegister;
  ReportTables tables(kind);
  if (!tables.open) return 0;
  static constexpr std::string_view titles[] = {"DEFINICJA KOLUMN", "WYDRUK KOLUMN KSIĘGI"_cp, "SUMA OBROTÓW Z KSIĘGI"_cp,
                                                "ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM"_cp};
  ARCRAMKA(Value(std::string(titles[int(kind)])));
  KeepTable keep(table);
  const bool turnover = kind == ColumnPrintout::TurnoverSum || kind == ColumnPrintout::TurnoverSummary;
  int month = 0;
  if (turnover) {
    const std::string chosen = WYB_MC();
    if (chosen.empty()) return 0;
    month = MCFIN(chosen);
  }
  const std::optional<ColumnRange> range = ask_column_range(table, turnover);
  if (!range) return 0;
  const bool synthetic = synthetic_print_setting();
  ColumnReport r;
  switch (kind) {
    case ColumnPrintout::Definitions: r = column_definitions_report(*range); break;
    case ColumnPrintout::Register: r = column_register_report(*range); break;
    case ColumnPrintout::TurnoverSum: r = turnover_sum_report(*range, month, synthetic); break;
    case ColumnPrintout::TurnoverSummary: r = turnover_summary_report(*range, month, synthetic); break;
  }
  Value print = Value::block([r](std::span<Value>) -> Value { return Value(double(write_column_report(r))); });
  const long printed = CALLPRINT(print, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  return printed;
}

}  // namespace kpr
