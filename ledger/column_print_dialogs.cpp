// What the column printouts ask before they run: the column range with the
// column group (and the synthetic option) through the search dialog in
// print-range mode, and the month of the turnover prints.
#include <memory>

#include "data/table_access.h"
#include "data/table_helpers.h"
#include "framework/file_helpers.h"
#include "ledger/column_masks.h"
#include "ledger/column_printouts.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {


// The column picker of the range fields: the code in its picture and the
// name of each row of the report's table.
Value column_definition(bool range_start, double weight, int order, Value fragment = {}) {
  // The picker row is built from the record under the current work area: KONTO padded to 20
  // characters, a space, then NAZWA.
  Value display = Value::block([](std::span<Value>) {
    table::Area& t = table::current();
    return Value(padr(K2S(text_of(t.get("KONTO"))), 20) + " " + text_of(t.get("NAZWA")));
  });
  // Padded to the same 20 characters as the code in each row, so the heading lines up over the two
  // parts of the row.
  Value heading = Value(padr("KOLUMNA", 20) + " " + "NAZWA KOLUMNY");
  return make_array({Value("FIELD->Konto"), Value(order), Value(range_start), Value(weight), display, heading, Value(),
                     Value(), fragment});
}

}  // namespace

// Settings are cleared before the dialog opens, so a cancelled dialog leaves an empty range in
// column_range_settings() and returns nullopt.
std::optional<ColumnRange> ask_column_range(int area, bool with_synthetic) {
  const int length = column_code_length();
  ColumnRange& settings = column_range_settings();
  settings = {};
  // Each entry field starts as spaces to the column code length; the trailing spaces are trimmed
  // again when the settings are stored.
  auto from = std::make_shared<Value>(std::string(size_t(length), ' '));
  auto to = std::make_shared<Value>(std::string(size_t(length), ' '));
  auto group = std::make_shared<Value>(std::string(size_t(length), ' '));
  auto synthetic = std::make_shared<Value>(synthetic_print_setting());
  Value fields = make_array({ALERTGET(cell_block(from), "OdKonta", "", {}, {}, Value("Kolumny: od  "), {}, {}, {}, 1, 1),
                             ALERTGET(cell_block(to), "DoKonta", "", {}, {}, Value("do "), {}, {}, {}, 1, 16 + length),
                             ALERTGET(cell_block(group), "GrKont", "", {}, {}, Value("Grupa kolumn "), {}, {}, {}, 2, 1)});
  // Receives the entered group mask as its first argument and builds the filter condition on
  // FIELD->Konto; with no argument the mask is an empty string.
  Value group_fragment = Value::block([](std::span<Value> a) {
    return Value(group_mask_condition(a.empty() ? std::string() : text_of(a[0]), "FIELD->Konto"));
  });
  // Matched by position to the fields: the from field starts the range, the to field ends it, and
  // the group field carries weight 0, order 0 and the mask filter.
  Value definitions = make_array({column_definition(true, 1, 1), column_definition(false, 1, 1),
                                  column_definition(false, 0, 0, group_fragment)});
  if (with_synthetic) {
    // The box label shows [X] or [ ] from the shared flag, and the toggle flips that same flag, so
    // the label follows each click.
    Value label = Value::block([synthetic](std::span<Value>) {
      return Value(std::string(synthetic->logical() ? "[X]" : "[ ]") + " Wydruk syntetyczny");
    });
    Value toggle = Value::block([synthetic](std::span<Value>) -> Value {
      *synthetic = Value(!synthetic->logical());
      return {};
    });
    Value box = BUTTONNEW(label, toggle, {}, 4, 1, button::CheckBox);
    as_get(box)->name = "lSynt";
    fields.arr().push_back(box);
    // An empty entry keeps the definitions array the same length as the fields array.
    definitions.arr().resize(definitions.arr().size() + 1);  // the box has no search definition
  }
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
  Value indexes;
  // Index list, order and record of the area are saved before the dialog so the table can be put
  // back afterwards.
  int order = 0;
  uint32_t record = 0;
  {
    table::AreaScope scope(area);
    indexes = INFOIND();
    order = table::current().order();
    record = table::current().recno();
  }
  const bool accepted = SZUKAJ_OG(s);
  {
    table::AreaScope scope(area);
    table::Area& t = table::current();
    // The saved indexes are restored only when the dialog was accepted.
    if (accepted) RESTIND(indexes);
    // The saved order is set again only if it does not exceed the number of orders the area has
    // after the dialog.
    if (order <= t.order_count()) t.set_order(order);
    t.go_to(record);
  }
  if (!accepted) return std::nullopt;
  settings = {std::string(rtrim(text_of(*from))), std::string(rtrim(text_of(*to))), std::string(rtrim(text_of(*group)))};
  // The checkbox value is kept only on acceptance; a cancel leaves the earlier setting.
  if (with_synthetic) synthetic_print_setting() = synthetic->logical();
  return settings;
}

std::string WYB_MC() {
  const Value months = MSCARRAY();
  Value labels = Value::array();
  for (const Value& m : months.arr()) labels.arr().push_back(at(m, 1));
  // The preselected month comes from MEMMM; if MCFIN gives 0 or less, the selector starts at the
  // first month.
  Value selector(std::max(1, MCFIN(text_of(vars::get("MEMMM")))));
  AlertArgs a;
  a.text = Value(std::string("Wybór miesiąca."_cp));
  a.choices = labels;
  a.selector = &selector;
  const int chosen = MYALERT(a);
  // A non-positive choice gives an empty string, which callers treat as a cancel.
  return chosen > 0 ? STRMCFIN(chosen) : std::string();
}

bool run_column_printout(ColumnPrintout kind, const std::function<void(const ColumnReport&)>& write) {
  const bool definitions_only = kind == ColumnPrintout::Definitions;
  const int table = definitions_only ? kpr_table::ColumnDefinitions : kpr_table::ColumnRegister;
  std::vector<int> opened;
  // Its destructor closes only the tables opened here, on every return path, including the early
  // ones.
  struct CloseOpened {
    std::vector<int>& ids;
    ~CloseOpened() {
      for (int id : ids) VANTCLOSE(Value(id));
    }
  } close_opened{opened};
  // The definitions printout needs only the definitions table; the others need both tables.
  for (int id : {kpr_table::ColumnDefinitions, kpr_table::ColumnRegister}) {
    if (definitions_only && id != kpr_table::ColumnDefinitions) continue;
    // A table already in use was opened elsewhere, so it is neither reopened nor closed here.
    if (table::area(id).used()) continue;
    if (!ARCHOPEN(id)) return false;
    opened.push_back(id);
  }
  // Indexed by int(kind) below, so the order of these titles follows the enumerator values of
  // ColumnPrintout.
  static constexpr std::string_view titles[] = {"DEFINICJA KOLUMN", "WYDRUK KOLUMN KSIĘGI"_cp, "SUMA OBROTÓW Z KSIĘGI"_cp,
                                                "ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM"_cp};
  ARCRAMKA(Value(std::string(titles[int(kind)])));
  const bool turnover = kind == ColumnPrintout::TurnoverSum || kind == ColumnPrintout::TurnoverSummary;
  int month = 0;
  if (turnover) {
    const std::string chosen = WYB_MC();
    if (chosen.empty()) return false;
    month = MCFIN(chosen);
  }
  // The synthetic checkbox is offered only for the two turnover printouts.
  const std::optional<ColumnRange> range = ask_column_range(table, turnover);
  if (!range) return false;
  // Read after the dialog so it holds any value stored on acceptance.
  const bool synthetic = synthetic_print_setting();
  ColumnReport r;
  switch (kind) {
    case ColumnPrintout::Definitions: r = column_definitions_report(*range); break;
    case ColumnPrintout::Register: r = column_register_report(*range); break;
    case ColumnPrintout::TurnoverSum: r = turnover_sum_report(*range, month, synthetic); break;
    case ColumnPrintout::TurnoverSummary: r = turnover_summary_report(*range, month, synthetic); break;
  }
  // A report with no detail lines is not written; the user is told there is nothing to print and
  // the call returns false.
  if (r.detail_lines == 0) {
    ui_bridge::alert("Brak danych do wydruku");
    return false;
  }
  write(r);
  return true;
}

}  // namespace kpr
