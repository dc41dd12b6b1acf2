// The batch kinds screen: one batch kind per row (name, directory, the
// must-post mark) in the ledger's PATHDEF table, and its print.
#include <memory>

#include "data/table_access.h"
#include "framework/files/path_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/reference_screen.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

namespace rs = reference_screen;

enum : size_t { kName = 1, kPath = 2, kMust = 3, kType = 4 };
constexpr int kNameColumn = 3, kNameWidth = 40, kPathWidth = 60;
constexpr int kPathColumn = kNameColumn + kNameWidth + 1;
constexpr int kMustColumn = kPathColumn + 32;

Value descriptors() {
  return make_array({form_field("NAME", kNameColumn), form_field("PATH", kPathColumn, "@S32"),
                     form_field("MUST", kMustColumn, "X"), form_field("TYPE", 0)});
}

void headings() {
  ARCRAMKA(Value("USTAWIANIE KATALOGÓW DLA PACZEK PK"_cp));
  Console& c = console();
  c.clear(3, 0, 23, 79, public_attr("C_S"));
  c.box(3, 0, 23, 79, kFrameDoubleFilled, public_attr("C_S"));
  c.write(4, kNameColumn, "RODZAJ PACZKI");
  c.write(4, kPathColumn, "ŚCIEŻKA DOSTĘPU"_cp);
  c.write(22, 3, "* - paczka musi być zaksięgowana przed zamknięciem miesiąca"_cp);
}

Value text_or_blank(const Value& v, int width) {
  return Value(padr(v.is_text() ? v.text() : std::string(), width));
}

Value check_block(std::function<bool(BGet&)> check) {
  return Value::block([check = std::move(check)](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    return g ? check(*g) : true;
  });
}

bool kind_form(int row, int mode, Value& fields) {
  auto name = std::make_shared<Value>(text_or_blank(mode == 1 ? Value() : rs::field_value(fields, kName), kNameWidth));
  auto path = std::make_shared<Value>(text_or_blank(mode == 1 ? Value() : rs::field_value(fields, kPath), kPathWidth));
  auto must = std::make_shared<Value>(text_or_blank(mode == 1 ? Value() : rs::field_value(fields, kMust), 1));

  Value name_get = new_get(row, kNameColumn, cell_block(name), "NAME");
  as_get(name_get)->post = check_block([](BGet& g) {
    FieldAccess f;
    f.get = [&g] { return g.var_get(); };
    f.set = [&g](const Value& v) { g.var_put(v); };
    return NKONTRW(f);
  });
  // The field is checked when it is left and again when the form is
  // confirmed: a directory the operator has confirmed is not asked again.
  Value path_get = new_get(row, kPathColumn, cell_block(path), "PATH", "@S32");
  as_get(path_get)->post = check_block([confirmed = std::string()](BGet& g) mutable {
    Value v = g.var_get();
    const std::string dir = PATHSLASH(v.is_text() ? v.text() : std::string());
    g.var_put(Value(padr(dir, std::max<long>(kPathWidth, long(dir.size())))));
    if (g.has_focus()) g.update_buffer();
    if (PATH_EXIST(dir) || dir == confirmed) return true;
    const std::string question = std::string("Brak dostępu do "_cp) + dir + std::string(";;Czy ścieżka poprawna ?"_cp);
    if (ui_bridge::alert(question, {"Nie", "Tak"}) != 2) return false;
    confirmed = dir;
    return true;
  });
  Value must_get = new_get(row, kMustColumn, cell_block(must), "MUST", "X");
  as_get(must_get)->post = check_block([](BGet& g) {
    Value v = g.var_get();
    return v.is_text() && (v.text() == " " || v.text() == "*");
  });
  if (!rs::read_form({name_get, path_get, must_get})) return false;
  rs::set_field_value(fields, kName, *name);
  rs::set_field_value(fields, kPath, *path);
  rs::set_field_value(fields, kMust, *must);
  rs::set_field_value(fields, kType, Value(std::string(kBatchKindType)));
  return true;
}

Value kinds_scope() {
  return Value::block([](std::span<Value>) { return Value(std::string(kBatchKindType)); });
}

}  // namespace

bool MODIPPK() {
  PrivateScope names;
  names.declare("CZYM_DRUK", Value::block([](std::span<Value>) { return Value(DRUKPP(false)); }));
  names.declare("CZYM_PRZEG", Value::block([](std::span<Value>) { return Value(DRUKPP(true)); }));
  names.declare("NT", Value(""));
  if (!ARCHOPEN(kpr_table::BatchDirectories, Value("PP"), "A")) return false;
  rs::Screen s;
  s.table = kpr_table::BatchDirectories;
  s.top = 5, s.bottom = 21;
  s.fields = descriptors();
  s.headings = headings;
  s.form = kind_form;
  s.scope = kinds_scope();
  s.hide_search = false;
  s.end_topic = "EW_KZAKON";
  // After an append or an update the list starts again from its first kind.
  s.after_change = [] {
    form_register::Part& p = form_register::active();
    F_SCOPEHOME(p.scope);
    p.row = 0;
    form_register::redisplay();
  };
  // Until the output menu is there the print command previews the list.
  if (!functions::exists("WYDRUK")) s.print = [] { DRUKPP(true); };
  // The engine keeps the cells right of the window's first and last rows
  // (its arrows) from before its first drawing: the frame is up by then.
  headings();
  rs::run(s);
  DBCLOSEANY();
  return false;
}

long DRUKPP(bool preview) {
  if (!functions::exists("MYPRINT")) {
    announce_later("Katalogi do paczek");
    return 0;
  }
  table::Area& t = table::area(kpr_table::BatchDirectories);
  if (!t.used()) return 0;
  const uint32_t here = t.recno();
  table::AreaScope scope(kpr_table::BatchDirectories);
  auto number = std::make_shared<int>(0);
  // The fetch: the first call starts at the top; each call gives the next
  // kind's number and fields in the first four fetch variables.
  Value fetch = Value::block([number](std::span<Value> a) -> Value {
    table::Area& pp = table::current();
    if (!a.empty() && a[0].logical()) pp.go_top();
    else pp.skip(1);
    if (pp.eof()) return false;
    ++*number;
    if (a.size() > 4) {
      a[1] = Value(*number);
      a[2] = pp.get("NAME");
      a[3] = pp.get("PATH");
      a[4] = pp.get("MUST");
    }
    return true;
  });
  Value line = Value::block([](std::span<Value> a) -> Value {
    auto text = [&](size_t i, int width) {
      return i < a.size() && a[i].is_text() ? padr(a[i].text(), width) : std::string(size_t(width), ' ');
    };
    // a[0] is the report accumulator; the fetch variables follow it.
    const double n = a.size() > 1 && a[1].is_number() ? a[1].number() : 0;
    return Value(str(n, 4, 0) + " " + text(2, 40) + " " + text(3, 40) + " " + text(4, 1));
  });
  const std::string head = padl("LP", 4) + " " + padr("Rodzaj paczki", 40) + " " +
                           padr(std::string("Ścieżka dostępu"_cp), 40) + " " + " ";
  Value print = Value::block([fetch, line, head](std::span<Value>) -> Value {
    std::vector<Value> args{fetch, make_array({line}), Value::array(), make_array({Value("Katalogi do paczek")}),
                            make_array({Value(head), Value(replicate("-", long(head.size())))})};
    return functions::call("MYPRINT", std::span<Value>(args));
  });
  const long printed = CALLPRINT(print, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  t.go_to(here);
  return printed;
}

}  // namespace kpr
