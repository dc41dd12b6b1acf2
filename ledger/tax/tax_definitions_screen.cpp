// The revenue, cost and deduction definitions screen: which column ranges
// of which branch's data set count as revenue, costs or deductions in the
// tax calculator, and with what share of that data set.
#include <algorithm>
#include <cmath>
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/reference_screen.h"
#include "ledger/tax/tax_tables.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

namespace rs = reference_screen;

// Runs a reference screen over the revenue, cost and deduction definitions; each row names a kind,
// a sub-kind for deductions, a branch, a data set, a column range and a share. DEFPKO opens the
// definitions and the data-set registry and builds the row layout from the column-code length. It
// then hands the screen to rs::run with the list columns, the headings and the entry form. The
// form checks the branch and set against the registry and the column range against itself. After
// each write, spread_share gives every row of that branch and set the share just written.
constexpr int kHeads = 20;  // HEAD, the data sets of the registry

// Field numbers of the row descriptors.
enum : size_t { kKind = 1, kSub = 2, kBranch = 3, kSet = 4, kFrom = 5, kTo = 6, kShare = 7 };

struct Layout {
  // Row columns: r the share, t the to code, f the from code and z the set, as descriptors and
  // headings place them.
  int r = 72, t = 0, f = 0, z = 43;
  std::string branch_picture = "@!", set_picture, code_picture;
};

Layout layout() {
  Layout l;
  const int dlk = column_code_length();
  // The two code columns sit before the share, each one blank apart: with a code length of 13, t
  // is 58 and f is 44.
  l.t = l.r - dlk - 1;
  l.f = l.t - dlk - 1;
  // When fewer than 15 columns are left for the set, the set moves left by half the shortfall and
  // the branch field scrolls in what is left: for f 44 the shortfall is 14, so d is 7, z is 36 and
  // the branch picture is @!S8.
  if (l.f - 43 < 15) {
    const int d = int(std::lround((15.0 - l.f + 43) / 2));
    l.z = 43 - d;
    l.branch_picture = "@!S" + std::to_string(l.z - 28);
  }
  // Data-set names are kept as the registry spells them, small letters
  // included: the field takes them as typed.
  l.set_picture = "@S" + std::to_string(l.f - l.z - 1);
  l.code_picture = std::string(size_t(dlk), '9');
  return l;
}

std::string kind_label(std::string_view kind) {
  if (kind == "D") return std::string("Przychód"_cp);
  if (kind == "K") return "Koszt";
  if (kind == "O") return "Odliczenia";
  // Any other code is shown as stored.
  return std::string(kind);
}

std::string sub_label(std::string_view sub) {
  if (sub == "D") return "Dochodu";
  if (sub == "P") return "Podatku";
  return std::string(sub);
}

// A display closure over the field list: the label of field n's value.
Value shown_as(size_t n, std::string (*label)(std::string_view), int width) {
  // With no argument, the label of an empty value is shown.
  return Value::block([n, label, width](std::span<Value> a) {
    Value v = a.empty() ? Value() : rs::field_value(a[0], n);
    return Value(padr(label(alltrim(v.text())), width));
  });
}

Value descriptors(const Layout& l) {
  Value kind = form_field("DO_KO_OD", 2);
  at_ref(kind, kFfDisplay) = shown_as(kKind, kind_label, 14);
  Value sub = form_field("PRZY_PO", 16);
  at_ref(sub, kFfDisplay) = shown_as(kSub, sub_label, 11);
  Value set = form_field("ZESTAW", l.z);
  // Up to 21 characters, but never into the column code: a blank stays
  // before it, as the field's own picture leaves one.
  const long shown = std::min(21, l.f - l.z - 1);
  at_ref(set, kFfDisplay) = Value::block([shown](std::span<Value> a) {
    Value v = a.empty() ? Value() : rs::field_value(a[0], kSet);
    return Value(padr(left(v.text(), shown), shown));
  });
  // The array order follows the field numbers kKind to kShare, which the field_value and
  // set_field_value calls index by.
  return make_array({kind, sub, form_field("ODDZIAL", 27, l.branch_picture), set,
                     form_field("KOLUMNA_OD", l.f, l.code_picture), form_field("KOLUMNA_DO", l.t, l.code_picture),
                     form_field("PROCENT", l.r, "999.99")});
}

void headings(const Layout& l) {
  rs::frame("PRZYCHODY, KOSZTY, ODLICZENIA");
  Console& c = console();
  c.write(6, 0, "╠"_cp);
  c.write(6, 1, replicate("═"_cp, 78));
  c.write(6, 79, "╣"_cp);
  const int dlk = column_code_length();
  c.write(4, 2, "RODZAJ");
  c.write(4, 16, "ODLICZENIA");
  c.write(4, 27, "ODDZIAŁ"_cp);
  c.write(4, l.z, "ZESTAW");
  // KOLUMNY is centred over both code columns, which are 2 * dlk + 1 wide: for a length of 13 it
  // is padded to 17, with ten blanks before it.
  c.write(4, l.f, padl("KOLUMNY", (2 * dlk + 1 - 7) / 2 + 7));
  c.write(5, 16, "   OD");
  c.write(5, l.f, "OD");
  c.write(5, l.t, "DO");
  c.write(5, l.r, "%");
}

std::string trimmed(const Value& v) { return std::string(alltrim(v.is_text() ? v.text() : std::string())); }

// The data sets of a branch in the registry, in its order.
std::vector<std::string> sets_of(std::string_view branch) {
  std::vector<std::string> names;
  table::Area& h = table::area(kHeads);
  // Without the registry open, no branch has sets, so the form checks reject every branch.
  if (!h.used()) return names;
  const uint32_t record = h.recno();
  for (h.go_top(); !h.eof(); h.skip())
    if (trimmed(h.get("SETGROUP")) == branch) names.push_back(trimmed(h.get("NAME")));
  // The registry's record is put back after the walk.
  h.go_to(record);
  return names;
}

// A drop-down over labels and values in an entry form.
Value drop_down(int row, int col, std::shared_ptr<Value> cell, const std::vector<std::pair<std::string, std::string>>& items,
                int default_index, std::string name, Value pre = {}, Value post = {}) {
  Value list = DDARNEW(default_index);
  for (const auto& [label, value] : items) DDARADD(list, Value(label), Value(value));
  Value var = cell_block(cell);
  // The display block shows the label of the cell's current value; the edit block opens the list
  // for the get it receives.
  Value g = BUTTONNEW(Value::block([list, var](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                      Value::block([list, var](std::span<Value> args) -> Value {
                        if (BGet* b = args.empty() ? nullptr : as_get(args[0])) DDAREDIT(*b, list, var);
                        return {};
                      }),
                      {}, row, col, button::DropDown, pre, post, *cell);
  as_get(g)->name = std::move(name);
  return g;
}

// The value picker (Tab) of the branch and data-set fields: the data sets
// whose key begins with the prefix and the text typed, shown as branch and
// set, the chosen record's field put into the entry field.
void attach_picker(Value& get, std::function<std::string()> prefix, const char* field) {
  BGet* g = as_get(get);
  if (!g) return;
  g->cargo_item(kCargoValueCb) = Value::block([prefix, field](std::span<Value> a) -> Value {
    if (a.empty()) return {};
    Value f = a[0];
    // A true second argument cancels: the field gets its old value back and no list opens.
    if (a.size() > 1 && a[1].logical()) {
      if (BGet* b = as_get(f)) b->undo();
      return {};
    }
    table::Area& h = table::area(kHeads);
    if (!h.used()) return {};
    table::AreaScope scope(kHeads);
    const uint32_t record = h.recno();
    LookupArgs look;
    look.display = Value::block([](std::span<Value>) {
      table::Area& t = table::area(kHeads);
      return Value(t.get("SETGROUP").text() + " " + t.get("NAME").text());
    });
    look.heading = Value("Oddział         Zestaw"_cp);
    look.title = Value("Wybór oddziału i zestawu"_cp);
    look.order = Value(1);
    // The list starts from what is typed so far.
    if (BGet* typed = as_get(f)) typed->assign();
    look.prefix = Value(prefix());
    FieldAccess access = field_access(f);
    const Value value = Value::block([field](std::span<Value>) { return table::area(kHeads).get(field); });
    // When no record is chosen, the registry goes back to its record from before the lookup.
    if (!MYDBDEFAULT(access, value, look)) h.go_to(record);
    return {};
  });
}

bool definition_form(const Layout& l, int row, int mode, Value& fields) {
  auto value = [&](size_t n, Value blank) {
    // Mode 1 starts from the blanks given; any other mode starts from the current row's fields.
    return std::make_shared<Value>(mode == 1 ? blank : rs::field_value(fields, n));
  };
  const std::string code_blank(13, ' ');
  auto kind = value(kKind, Value("D"));
  auto sub = value(kSub, Value("P"));
  auto branch = value(kBranch, Value(std::string(15, ' ')));
  auto set = value(kSet, Value(std::string(40, ' ')));
  auto from = value(kFrom, Value(code_blank));
  auto to = value(kTo, Value(code_blank));
  auto share = value(kShare, Value::num(0, 2));
  // A blank stored kind is read as revenue.
  if (trimmed(*kind).empty()) *kind = Value("D");

  std::vector<Value> gets;
  gets.push_back(drop_down(row, 2, kind, {{kind_label("D"), "D"}, {kind_label("K"), "K"}, {kind_label("O"), "O"}}, 1,
                           "cDoKoOd", {}, Value::block([kind, sub](std::span<Value>) {
                             // Leaving the kind with anything but O clears the sub-kind, and the
                             // sub-kind field below can be entered only while the kind is O.
                             if (trimmed(*kind) != "O") *sub = Value(" ");
                             return Value(true);
                           })));
  gets.push_back(drop_down(row, 16, sub, {{"Dochodu", "D"}, {"Podatku", "P"}}, 2, "cPrzyPo",
                           Value::block([kind](std::span<Value>) { return Value(trimmed(*kind) == "O"); })));
  gets.push_back(rs::entry(row, 27, branch, "cOddzial", l.branch_picture, [branch, set] {
    std::vector<std::string> sets = sets_of(trimmed(*branch));
    if (sets.empty()) {
      ui_bridge::alert(std::string("Brak oddziału: "_cp) + trimmed(*branch));
      return false;
    }
    // A blank set takes the branch's first data set in registry order.
    if (trimmed(*set).empty()) *set = Value(padr(sets.front(), 40));
    return true;
  }));
  gets.push_back(rs::entry(row, l.z, set, "cZestaw", l.set_picture, [branch, set] {
    std::vector<std::string> sets = sets_of(trimmed(*branch));
    if (sets.empty()) {
      ui_bridge::alert(std::string("Brak oddziału: "_cp) + trimmed(*branch));
      return false;
    }
    const std::string name = trimmed(*set);
    if (name.empty()) return true;
    // The tax calculator finds the data set by its name as the registry
    // keeps it: a name typed in other capitals becomes that spelling.
    for (const std::string& s : sets)
      if (upper852(s) == upper852(name)) {
        *set = Value(padr(s, 40));
        return true;
      }
    ui_bridge::alert("Brak zestawu: " + name);
    return false;
  }));
  // The branch picker lists every set; the set picker lists only those of the branch typed, the
  // key's branch part padded to 15 and upper-cased.
  attach_picker(gets[2], [] { return std::string(); }, "SETGROUP");
  attach_picker(gets[3], [branch] { return upper852(padr(alltrim(branch->text()), 15)); }, "NAME");
  gets.push_back(rs::entry(row, l.f, from, "cKolOd", l.code_picture));
  gets.push_back(rs::entry(row, l.t, to, "cKolDo", l.code_picture, [from, to] {
    if (trimmed(*to).empty()) {
      *to = *from;
      return true;
    }
    // The codes are compared as trimmed text.
    if (trimmed(*to) < trimmed(*from)) {
      ui_bridge::alert("Kolumna OD musi być mniejsza lub równa kolumnie DO."_cp);
      return false;
    }
    return true;
  }));
  gets.push_back(rs::entry(row, l.r, share, "cProcent", "999.99"));
  if (!rs::read_form(gets)) return false;
  // A blank to code is stored as the from code, which makes a one-column range.
  if (trimmed(*to).empty()) *to = *from;
  rs::set_field_value(fields, kKind, *kind);
  // The sub-kind is stored only for deductions; other kinds get a blank.
  rs::set_field_value(fields, kSub, trimmed(*kind) == "O" ? *sub : Value(" "));
  rs::set_field_value(fields, kBranch, *branch);
  rs::set_field_value(fields, kSet, *set);
  rs::set_field_value(fields, kFrom, *from);
  rs::set_field_value(fields, kTo, *to);
  rs::set_field_value(fields, kShare, *share);
  return true;
}

}  // namespace

bool spread_share() {
  table::Area& d = table::area(kpr_table::RevenueCostRanges);
  // Nothing is spread without an open table and a current row.
  if (!d.used() || d.eof()) return false;
  const uint32_t record = d.recno();
  const Value share = d.get("PROCENT");
  const std::string branch = d.get("ODDZIAL").text(), set = d.get("ZESTAW").text();
  // The key joins the raw, untrimmed fields as they are stored.
  const std::string key = branch + set;
  table::AreaScope scope(kpr_table::RevenueCostRanges);
  d.seek(Value(key), false);
  bool spread = false;
  if (!d.found()) {
    ui_bridge::alert(std::string("Brak oddziału/zestawu: ;"_cp) + branch + set);
  } else if (d.lock_file()) {
    for (; !d.eof() && d.get("ODDZIAL").text() == branch && d.get("ZESTAW").text() == set; d.skip())
      d.put("PROCENT", share);
    d.commit();
    d.unlock();
    spread = true;
  }
  // The current row is restored whether or not the spread took place.
  d.go_to(record);
  return spread;
}

void DEFPKO() {
  if (!ARCHOPEN(kpr_table::RevenueCostRanges, {}, "A")) return;
  // Without the registry, the definitions are closed again and the screen does not start.
  if (!VANTOPEN(kHeads)) {
    VANTCLOSE(Value(kpr_table::RevenueCostRanges));
    return;
  }
  const Layout l = layout();
  rs::Screen s;
  s.table = kpr_table::RevenueCostRanges;
  s.top = 7, s.bottom = 21;
  s.fields = descriptors(l);
  s.headings = [l] { headings(l); };
  s.form = [l](int row, int mode, Value& fields) { return definition_form(l, row, mode, fields); };
  s.after_write = [] { spread_share(); };
  rs::run(s);
  VANTCLOSE(Value(kpr_table::RevenueCostRanges));
  VANTCLOSE(Value(kHeads));
}

void register_tax_table_functions() {
  functions::add("DEFSP", [](std::span<Value>) -> Value {
    DEFSP();
    return {};
  });
  functions::add("DEFPKO", [](std::span<Value>) -> Value {
    DEFPKO();
    return {};
  });
  functions::add("CHKROK", [](std::span<Value> a) -> Value {
    // Arguments 3 and 4 are passed only when they are numbers; otherwise they go in as no bound.
    auto bound = [&](size_t i) { return arg(a, i).is_number() ? std::optional<double>(arg(a, i).number()) : std::nullopt; };
    return Value(CHKROK(to_int(arg(a, 1).number()), arg(a, 2).text(), bound(3), bound(4)));
  });
}

}  // namespace kpr
