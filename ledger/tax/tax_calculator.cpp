// The tax calculator: the revenue, costs and deductions of every branch and
// data set named in the definitions, added up and taxed by the scale of the
// accounting year.
#include <cstdlib>
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/data_sets.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "ledger/tax/register_sums.h"
#include "ledger/tax/tax_calculator.h"
#include "ledger/tax/tax_tables.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

// Sums each branch and data set named in the revenue and cost definitions and taxes the total by
// the year's scale. KALKPOD opens the definitions and the scale, asks for the month and hands over
// to calculate_tax. calculate_tax walks the definitions in order 1 and lets SUMHEAD take one
// branch-and-set group at a time. SUMHEAD switches to that group's data set through CHNGHEADS,
// opens the column register, adds revenue, costs and deductions with SUMPRZ and appends its lines,
// and DataSetGuard puts the entry data set back afterwards. LICZPOD then adds the tax lines from
// the totals and the scale, and the result is browsed, with F2 to print.
constexpr int kHeads = 20, kItems = 21, kClasses = 22, kGroups = 23;
constexpr std::string_view kFailed = "Podczas obliczeń wystapił błąd."_cp;

std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

// Puts the data set current on entry back on every way out, an error
// included: the rest of the session must not read another firm's data.
class DataSetGuard {
 public:
  // The copy is deep so that the data-set switches made while the guard lives cannot alter the
  // saved descriptor.
  DataSetGuard() : saved_(deep_copy(SETDRVRTAKE())) {}
  ~DataSetGuard() { SETDRVRNEW(saved_); }
  DataSetGuard(const DataSetGuard&) = delete;
  DataSetGuard& operator=(const DataSetGuard&) = delete;

 private:
  Value saved_;
};

// Tables opened for the time of a step and closed again, the selected area
// restored.
class OpenedHere {
 public:
  OpenedHere() : area_(table::current_area()) {}
  ~OpenedHere() {
    // Only tables this object opened are closed, the last opened first; tables already in use on
    // entry stay open.
    for (auto it = ids_.rbegin(); it != ids_.rend(); ++it) VANTCLOSE(Value(*it));
    table::select(area_);
  }
  bool open(int id) {
    // A table already open is left as it is and not recorded, so the destructor never closes a
    // table the caller still uses.
    if (table::area(id).used()) return true;
    if (!VANTOPEN(id)) return false;
    ids_.push_back(id);
    return true;
  }

 private:
  int area_;
  std::vector<int> ids_;
};

// The users table on the current user's row, for the registry's default
// filters (the user's branches and data sets).
bool position_users(OpenedHere& opened) {
  if (!opened.open(kUsersTable)) return false;
  // The stored session record gives the user's row; without a positive record number the users
  // table stays where it is.
  const Value record = H_SETGET();
  const Value recno = at(record, ur::Recno);
  if (recno.is_number() && recno.number() > 0) table::area(kUsersTable).go_to(uint32_t(recno.number()));
  return true;
}

bool find_row(table::Area& a, const std::function<bool()>& match) {
  // Order 0 makes the walk run over every row; on success the area stays on the matching row, so
  // the caller can read its fields.
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip())
    if (match()) return true;
  return false;
}

struct Definition {
  std::string kind, sub, from, to;
  double percent = 0;
};

}  // namespace

bool CHNGHEADS(std::string_view branch, std::string_view set) {
  OpenedHere opened;
  // The tables are opened in turn and the chain stops at the first failure; whatever was opened is
  // closed by `opened` on each return.
  bool tables = position_users(opened);
  for (int id : {kHeads, kItems, kClasses, kGroups}) tables = tables && opened.open(id);
  if (!tables) {
    ui_bridge::alert("Nie powiodła się próba odczytu definicji;oddziałów i zestawów danych."_cp);
    return false;
  }
  table::Area& g = table::area(kGroups);
  table::Area& h = table::area(kHeads);
  // The rows are compared untrimmed, so the codes are padded to the stored widths of 15 and 40: a
  // branch " K1" becomes "K1" followed by 13 blanks.
  const std::string code = padr(trimmed(branch), 15), name = padr(trimmed(set), 40);
  const std::string undefined_branch = std::string("Niezdefiniowany oddział: "_cp) + trimmed(branch);
  const std::string undefined_set = "Niezdefiniowany zestaw: " + trimmed(set);
  if (!find_row(g, [&] { return g.get("SETGROUP").text() == code; })) {
    ui_bridge::alert(undefined_branch);
    return false;
  }
  if (!find_row(h, [&] { return h.get("SETGROUP").text() == code && h.get("NAME").text() == name; })) {
    ui_bridge::alert(undefined_set);
    return false;
  }
  // The branch number comes from the group row found above and the set number from the head row.
  const int branch_number = to_int(g.get("GROUP").number()), set_number = to_int(h.get("SET").number());
  // A branch or set the user may not use counts as undefined. No parameter
  // file is read: the calculation keeps the current set's parameters.
  Value descriptor;
  const Value any_set = Value::block([](std::span<Value>) { return Value(true); });
  // The first read passes a filter accepting every set, so its failure is put down to the branch;
  // the second read leaves the filter out, so its failure is put down to the set.
  if (!SETDRVRREAD(descriptor, branch_number, set_number, Value(), Value(), any_set)) {
    ui_bridge::alert(undefined_branch);
    return false;
  }
  if (!SETDRVRREAD(descriptor, branch_number, set_number, Value())) {
    ui_bridge::alert(undefined_set);
    return false;
  }
  // The descriptor becomes current only after both reads have succeeded.
  SETDRVRNEW(descriptor);
  return true;
}

bool SUMHEAD(std::string_view branch, std::string_view set, std::vector<SummaryLine>& lines, int month,
             bool with_inventory) {
  // Declared first so that the entry data set comes back on every return below, the failed
  // CHNGHEADS and ARCHOPEN included.
  DataSetGuard data_set;
  const LineMaker make(ledger_parameter::amount_picture());
  table::Area& pko = table::area(kpr_table::RevenueCostRanges);
  // The definitions of this branch and set, consumed whatever their kind so
  // that the walk always advances.
  std::vector<Definition> rows;
  // The group key is the first row's raw branch and set. The loop stops at the first row with
  // another key or at the end, which leaves the definitions on the next group for calculate_tax.
  const std::string raw_branch = pko.get("ODDZIAL").text(), raw_set = pko.get("ZESTAW").text();
  for (; !pko.eof() && pko.get("ODDZIAL").text() == raw_branch && pko.get("ZESTAW").text() == raw_set; pko.skip())
    rows.push_back({trimmed(pko.get("DO_KO_OD").text()), trimmed(pko.get("PRZY_PO").text()),
                    pko.get("KOLUMNA_OD").text(), pko.get("KOLUMNA_DO").text(), pko.get("PROCENT").number()});

  // An empty branch or set means the current data set: there is no switch, and a heading line is
  // written instead of the branch line.
  if (!trimmed(branch).empty() && !trimmed(set).empty()) {
    if (!CHNGHEADS(branch, set)) return false;
    lines.push_back(LineMaker::empty());
    lines.push_back({padr(trimmed(branch), 25), trimmed(set), {}, {}, {}});
  } else {
    lines.push_back(make.heading(" Bieżący zestaw"_cp));
  }
  lines.push_back(make.separator());

  // The area selected before the register opens is the one RegisterCloser selects again on every
  // return.
  const int previous_area = table::current_area();
  if (!ARCHOPEN(kpr_table::ColumnRegister)) return false;
  struct RegisterCloser {
    int area;
    ~RegisterCloser() {
      VANTCLOSE(Value(kpr_table::ColumnRegister));
      table::select(area);
    }
  } closer{previous_area};

  auto of_kind = [&](const char* kind, const char* sub) {
    std::vector<const Definition*> out;
    for (const Definition& d : rows)
      if (d.kind == kind && (!sub || d.sub == sub)) out.push_back(&d);
    return out;
  };
  auto range_sum = [&](const std::vector<const Definition*>& defs) {
    Money sum;
    for (const Definition* d : defs) sum += SUMPRZ(d->from, d->to, month, d->percent);
    return sum;
  };

  Money revenue, costs;
  if (auto d = of_kind("D", nullptr); !d.empty()) {
    revenue = range_sum(d);
    lines.push_back(make.amount("Przychody", revenue, 25, "D"));
  }
  if (auto k = of_kind("K", nullptr); !k.empty()) {
    if (with_inventory) {
      // Only the inventory of the months calculated.
      const InventoryPair inventory = read_inventory(month);
      // The inventory difference comes before the range sums and takes the first cost definition's
      // share: with an opening inventory of 1000 and a closing one of 600, the costs start from
      // that share of 400.
      costs = share_of(inventory.previous_or_last() - inventory.last, k.front()->percent);
    }
    costs += range_sum(k);
    lines.push_back(make.amount("Koszty", costs, 25, "K"));
  }
  lines.push_back(make.separator());
  const Money result = revenue - costs;
  // A loss is shown under its own label as a positive amount: revenue 500 and costs 800 give
  // Strata 300.
  lines.push_back(result >= Money() ? make.amount("Zysk", result) : make.amount("Strata", -result));
  lines.push_back(make.separator());
  if (auto o = of_kind("O", "D"); !o.empty())
    lines.push_back(make.amount("Odliczenia od dochodu", range_sum(o), 25, "O", "D"));
  if (auto o = of_kind("O", "P"); !o.empty())
    lines.push_back(make.amount("Odliczenia od podatku", range_sum(o), 25, "O", "P"));
  return true;
}

void LICZPOD(const TaxTotals& totals, std::vector<SummaryLine>& lines) {
  std::vector<ScaleRow> scale;
  table::Area& sp = table::area(kpr_table::TaxScale);
  if (sp.used()) {
    const uint32_t record = sp.recno();
    const int order = sp.order();
    if (sp.order_count() >= 1) sp.set_order(1);
    for (sp.go_top(); !sp.eof(); sp.skip())
      scale.push_back({sp.get("ROK").text(), Money::from_double(sp.get("KWOTA_OD").number()),
                       Money::from_double(sp.get("KWOTA").number()), to_int(sp.get("PROCENT").number())});
    sp.set_order(order);
    sp.go_to(record);
  }
  compute_tax(totals, ledger_parameter::year(), scale, LineMaker(ledger_parameter::amount_picture()), lines);
}

std::optional<std::vector<SummaryLine>> calculate_tax(int month, bool with_inventory) {
  // Sixteen blank lines come first for LICZPOD's tax lines; the branch summaries are appended
  // after them.
  std::vector<SummaryLine> lines(16, LineMaker::empty());
  table::Area& pko = table::area(kpr_table::RevenueCostRanges);
  if (pko.order_count() >= 1) pko.set_order(1);
  // There is no skip here: each SUMHEAD call consumes its group's rows, always at least the
  // current one, so the walk reaches the end of the table.
  for (pko.go_top(); !pko.eof();) {
    const std::string branch = pko.get("ODDZIAL").text(), set = pko.get("ZESTAW").text();
    if (!SUMHEAD(branch, set, lines, month, with_inventory)) {
      ui_bridge::alert(kFailed);
      return std::nullopt;
    }
  }
  LICZPOD(totals_of(lines), lines);
  return lines;
}

namespace {

// The month and inventory form; false on Esc.
bool ask_month(std::string& month, bool& with_inventory) {
  // The values live in shared cells so that the form's field blocks and the closures below read
  // and write the same values.
  auto mm = std::make_shared<Value>(Value(month));
  auto inventory = std::make_shared<Value>(Value(with_inventory));
  Value check = Value::block([mm](std::span<Value>) {
    const std::string t = mm->is_text() ? trimmed(mm->text()) : std::string();
    const int m = std::atoi(t.c_str());
    // Only two characters from 01 to 12 pass: "07" does, but "7" and "13" do not.
    if (t.size() == 2 && m >= 1 && m <= 12) return Value(true);
    ui_bridge::alert(std::string("Nieprawidłowy numer miesiąca.;Podaj miesiąc od 01 do 12."_cp));
    return Value(false);
  });
  Value month_field = ALERTGET(cell_block(mm), "cMm", "99", {}, check, Value("  Za miesiąc: "_cp), {}, {}, {}, 0, 0);
  Value shown = Value::block([inventory](std::span<Value>) {
    return Value(std::string("Z remanentem: ") + (inventory->logical() ? "[X]" : "[ ]"));
  });
  Value toggle = Value::block([inventory](std::span<Value>) -> Value {
    *inventory = Value(!inventory->logical());
    return {};
  });
  Value box = BUTTONNEW(shown, toggle, Value("LREMANENT"), 1, 0, button::CheckBox);
  as_get(box)->name = "lRemanent";
  std::vector<Value> args{Value("Wyliczenie podatku"), make_array({month_field, box})};
  // Any MYALERT answer other than 1 counts as Esc, and the caller's month and inventory choice are
  // then left as they were.
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1) return false;
  month = mm->text();
  with_inventory = inventory->logical();
  return true;
}

void show_lines(const std::vector<SummaryLine>& lines, int month) {
  Value rows = Value::array();
  for (const SummaryLine& l : lines) rows.arr().push_back(make_array({Value(l.description), Value(l.value)}));
  // The value column is as wide as the amount picture, and its heading is padded to that width so
  // that it sits over the amounts.
  const int width = int(ledger_parameter::amount_picture().size());
  BrowseArgs a;
  a.columns = make_array({make_array({Value("Opis"), Value("1")}),
                          make_array({Value(padl("Wartość"_cp, width)), Value("2")})});
  a.title = make_array({Value("Podatek"), Value(), Value("F2 - wydruk")});
  // F2 prints the lines on show through ZESTDOCHPRINT with the month that was calculated.
  Value print = Value::block([&lines, month](std::span<Value>) {
    ZESTDOCHPRINT(lines, month);
    return Value();
  });
  VANTABROWSE(a, rows, make_array({make_array({Value(key::F2), print})}));
}

}  // namespace

void KALKPOD() {
  const std::string year = ledger_parameter::year();
  // Both tables must open; the Closer below then closes them on every return.
  if (!ARCHOPENALL({kpr_table::RevenueCostRanges, kpr_table::TaxScale})) {
    ui_bridge::alert(
        "Niezdefiniowane przychody, koszty i odliczenia i/lub stawki podatkowe.;Proszę wywołać opcję:;"
        "Administracja->Tabele pomocnicze."_cp);
    return;
  }
  struct Closer {
    ~Closer() {
      VANTCLOSE(Value(kpr_table::RevenueCostRanges));
      VANTCLOSE(Value(kpr_table::TaxScale));
    }
  } closer;
  table::Area& sp = table::area(kpr_table::TaxScale);
  if (sp.order_count() >= 1) sp.set_order(1);
  // The scale is looked up by the year's text under order 1; without a row for the year no
  // calculation starts.
  sp.seek(Value(year), false);
  if (!sp.found()) {
    // A new year has none until someone enters it: say where.
    ui_bridge::alert("Brak skali podatkowej dla roku: " + year +
                     std::string(";Skalę dopisuje się w: Administracja -> Tabele pomocnicze;-> Skala podatkowa."_cp));
    return;
  }
  // The month proposed is the last two characters of the MEMMM parameter.
  std::string month = std::string(right(ledger_parameter::text("MEMMM"), 2));
  bool with_inventory = true;
  if (!ask_month(month, with_inventory)) return;
  // The form has already checked the month, so atoi yields a number from 1 to 12.
  const int m = std::atoi(month.c_str());
  // Nothing is shown when a branch failed, because calculate_tax has already shown the message.
  if (auto lines = calculate_tax(m, with_inventory)) show_lines(*lines, m);
}

void register_tax_calculator_functions() {
  // Both entries make the screens callable by name, and each returns an empty value.
  functions::add("ZESTDOCH", [](std::span<Value>) -> Value {
    ZESTDOCH();
    return {};
  });
  functions::add("KALKPOD", [](std::span<Value>) -> Value {
    KALKPOD();
    return {};
  });
}

}  // namespace kpr
