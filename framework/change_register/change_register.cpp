#include "framework/change_register/change_register.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "framework/data_sets/locking.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/core/builtins.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

struct ChangeRegisterState {
  bool on = false;
  std::string added, updated, deleted;  // "listaZbD", "listaZbA", "listaZbK"
};

ChangeRegisterState& state() {
  static ChangeRegisterState s;
  return s;
}

// Tables in areas above 250 are the program's own scratch tables (the
// register itself among them): never journalled.
constexpr int kLastJournalledArea = 250;
constexpr int kFirstRegisterArea = 251;

std::string register_path() { return installation_directory() + std::string(kChangeRegisterFile); }

bool register_exists() { return paths::find_existing(register_path()).has_value(); }

// The first 1000 bytes of a list file without its line end, trimmed; empty
// when the file cannot be read.
std::string read_list(std::string_view name) {
  auto host = paths::find_existing(installation_directory() + std::string(name));
  if (!host) return {};
  int fd = paths::open_inside(*host, O_RDONLY);
  if (fd < 0) return {};
  std::string text(1000, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  text.resize(got);
  text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  return std::string(alltrim(text));
}

const std::string& list_of(std::string_view kind) {
  static const std::string none;
  if (kind == "D") return state().added;
  if (kind == "A") return state().updated;
  if (kind == "K") return state().deleted;
  return none;
}

bool monitored(const std::string& table_name, std::string_view kind) {
  const std::string& list = list_of(kind);
  return list.empty() || (!table_name.empty() && list.find(table_name) != std::string::npos);
}

bool journalled_area() {
  int n = table::current_area();
  return n >= 1 && n <= kLastJournalledArea && table::current().used();
}

bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_text()) return a.text() == b.text();
  if (a.is_number()) return a.number() == b.number();
  if (a.is_date()) return a.date() == b.date();
  if (a.is_logical()) return a.logical() == b.logical();
  return a.is_nil() && b.is_nil();
}

// A row to write: the field (or the row's mark) and its two texts.
struct Row {
  std::string field, before, after;
};

// An alias for the register that no open table holds: another table may
// use "RZ" too, and the opener would close it or the rows would go astray.
std::string free_alias(int area) {
  if (table::area_of("RZ") == 0) return "RZ";
  return "RZ" + std::to_string(area);
}

Value field(const char* name, const char* type, int width, Value fill = {}) {
  return Value::array({Value(name), Value(type), Value(width), Value(0), std::move(fill)});
}

}  // namespace

namespace change_register_detail {

// Opens the register silently in the first free area from 251; 0 when it
// is missing or cannot be opened.
int open_register() {
  if (!functions::exists("DBFOPEN") || !functions::exists("VANTPREPARE")) return 0;
  int area = 0;
  for (int a = kFirstRegisterArea; a <= table::kAreas && !area; ++a)
    if (!table::area(a).used()) area = a;
  if (!area) return 0;
  // An older register kept the user as a number; the field that replaces
  // it is filled from the old one when the opener brings the table up.
  Value user_fill = Value::block([area](std::span<Value>) -> Value {
    table::Area& old = table::area(area);
    if (!old.used() || old.field_pos("UZYTK") <= 0) return Value(std::string("  "));
    Value u = old.get("UZYTK");
    return Value(u.is_number() ? str(u.number(), 2, 0) : padl(alltrim(u.text()), 2));
  });
  Value fields = Value::array({field("NAZWAZB", "C", 8), field("SYMBOL", "C", 20), field("MAG", "C", 3),
                               field("POZYCJA", "C", 4), field("DATA_ZM", "D", 8), field("GODZ_ZM", "C", 8),
                               field("UZYTKC", "C", 2, user_fill), field("POLE", "C", 20), field("INFO", "C", 40),
                               field("PRZED", "C", 40), field("PO", "C", 40)});
  Value def = Value::array({Value(area), Value(free_alias(area)), Value(), Value(installation_directory()),
                            Value(std::string(kChangeRegisterFile)), Value(), Value(), Value::array(), fields});
  Value prep_args[] = {def};
  def = functions::call("VANTPREPARE", prep_args);
  Value open_args[] = {def, Value("EP")};
  if (!functions::call("DBFOPEN", open_args).logical()) return 0;
  return table::area(area).used() ? area : 0;
}

}  // namespace change_register_detail

namespace {

using change_register_detail::open_register;

void put_text(table::Area& a, const char* name, std::string_view text) {
  int pos = a.field_pos(name);
  if (pos <= 0) return;
  size_t width = 0;
  for (const table::FieldDef& f : a.structure())
    if (upper852(f.name) == name) width = size_t(f.width);
  a.put(pos, Value(std::string(text.substr(0, std::min(width, text.size())))));
}

// ZAPRZ: one register row per entry, each with the table's name and the
// record's identification.
void ZAPRZ(const std::vector<Row>& rows, const std::string& table_name, const RecordIdentification& id) {
  if (rows.empty()) return;
  const int selected = table::current_area();
  int area = 0;
  try_execute([&] {
    area = open_register();
    if (!area) return;
    table::select(area);
    table::Area& r = table::area(area);
    const std::string user = USER_STR();
    for (const Row& row : rows) {
      if (!ADDREC(false)) continue;
      r.put("DATA_ZM", Value(today()));
      put_text(r, "GODZ_ZM", time_text());
      put_text(r, "UZYTKC", user);
      put_text(r, "POLE", row.field);
      put_text(r, "PRZED", row.before);
      put_text(r, "PO", row.after);
      put_text(r, "NAZWAZB", table_name);
      put_text(r, "SYMBOL", id.symbol);
      put_text(r, "MAG", id.mag);
      put_text(r, "POZYCJA", id.pozycja);
      put_text(r, "INFO", id.info);
      r.commit();
      r.unlock();
    }
  });
  if (area) try_execute([&] { table::area(area).close(); });
  table::select(selected);
}

}  // namespace

std::string change_register_table_name(int area) {
  if (area < 1 || area > table::kAreas || !table::area(area).used()) return {};
  std::string name = paths::from_host_name(files::file_name_of(table::area(area).path()));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return lower852(name);
}

std::string KONW(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_number()) return str(v.number(), 15, 4);
  if (v.is_date()) return dtoc(v.date());
  if (v.is_logical()) return v.logical() ? "T" : "N";
  return {};
}

bool ZMIAINI() {
  ChangeRegisterState& s = state();
  if (!register_exists()) {
    s.on = false;
    return false;
  }
  s.on = true;
  s.added = read_list("listaZbD.txt");
  s.updated = read_list("listaZbA.txt");
  s.deleted = read_list("listaZbK.txt");
  return true;
}

bool REJZMIA_START(Value& snapshot, std::string_view kind) {
  if (!state().on) return false;
  try_execute([&] {
    if (!journalled_area()) return;
    if (!monitored(change_register_table_name(table::current_area()), kind)) return;
    table::Area& a = table::current();
    Value values = Value::array();
    for (int f = 1; f <= a.field_count(); ++f) values.arr().push_back(a.get(f));
    snapshot = values;
  });
  return true;
}

bool REJZMIA_END(const Value& snapshot, Value& changes) {
  if (!state().on) return false;
  try_execute([&] {
    if (!snapshot.is_array() || !table::current().used()) return;
    table::Area& a = table::current();
    // A snapshot of another table (or none) compares with nothing.
    if (int(snapshot.arr().size()) != a.field_count()) return;
    if (!changes.is_array()) changes = Value::array();
    for (int f = 1; f <= a.field_count(); ++f) {
      Value now = a.get(f);
      const Value& before = snapshot.arr()[size_t(f - 1)];
      if (!same_value(before, now))
        changes.arr().push_back(Value::array({Value(a.field_name(f)), before, now}));
    }
  });
  return true;
}

bool REJZMIA_ZAP(const Value& changes, std::string_view kind) {
  if (!state().on) return false;
  try_execute([&] {
    if (!journalled_area()) return;
    const int area = table::current_area();
    const std::string name = change_register_table_name(area);
    if (!monitored(name, kind)) return;
    RecordIdentification id = WSTAWRZ(table::current().alias(), name);
    std::vector<Row> rows;
    if (kind == "A") {
      if (changes.is_array())
        for (const Value& c : changes.arr())
          if (c.is_array() && c.arr().size() >= 3)
            rows.push_back({KONW(c.arr()[0]), KONW(c.arr()[1]), KONW(c.arr()[2])});
    } else if (kind == "D" || kind == "K") {
      rows.push_back({kind == "D" ? "DOPISANO" : "SKASOWANO", id.extra, ""});
    }
    ZAPRZ(rows, name, id);
  });
  return true;
}

bool REJMEMO(int table_id, const Value& new_text) {
  if (!register_exists()) return true;
  try_execute([&] {
    if (!functions::exists("VANTDBF")) return;
    Value id_arg[] = {Value(table_id)};
    Value file = functions::call("VANTDBF", id_arg);
    if (!file.is_text()) return;
    std::string name = std::string(alltrim(file.text()));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    name = lower852(name);
    if (!monitored(name, "A")) return;
    const char* memo = nullptr;
    const char* symbol = nullptr;
    const char* mark = nullptr;
    switch (table_id) {
      case 33: memo = "OPIS", symbol = "KLIENT", mark = "OPIS-memo"; break;
      case 34:
      case 35: memo = "TRESC", symbol = "KLIENT", mark = "TRESC-memo"; break;
      case 89: memo = "TRESC", symbol = "SWW", mark = "TRESC-memo"; break;
      default: return;
    }
    table::Area& t = table::area(table_id);
    if (!t.used() || t.field_pos(memo) <= 0) return;
    std::string before = t.get(memo).text();
    std::string after = text_of(new_text);
    if (before == after) return;
    RecordIdentification id;
    id.symbol = t.field_pos(symbol) > 0 ? KONW(t.get(symbol)) : std::string();
    id.mag = "   ";
    ZAPRZ({{mark, before, after}}, name, id);
  });
  return true;
}

void reset_change_register() { state() = ChangeRegisterState(); }

namespace {

// "…;;" followed by the list in lines of 60, or "WSZYSTKIE".
void show_list(std::string_view heading, const std::string& list) {
  std::string text(heading);
  if (list.empty()) {
    text += "WSZYSTKIE";
  } else {
    text += std::string(substr(list, 1, 60)) + ";" + std::string(substr(list, 61, 60)) + ";" +
            std::string(substr(list, 121, 60));
  }
  ui_bridge::alert(text);
}

}  // namespace

void LZBA() { show_list("Zbiory monitorowane podczas aktualizacji;;", state().updated); }
void LZBD() { show_list("Zbiory monitorowane podczas dopisywania;;", state().added); }
void LZBK() { show_list("Zbiory monitorowane podczas kasowania;;", state().deleted); }

void register_change_register_functions() {
  using Args = std::span<Value>;
  functions::add("ZMIAINI", [](Args) { return Value(ZMIAINI()); });
  // The snapshot and the changes come back to the caller by reference.
  functions::add("REJZMIA_START", [](Args a) {
    Value scratch;
    Value& snapshot = a.size() >= 1 ? a[0] : scratch;
    return Value(REJZMIA_START(snapshot, text_of(arg(a, 2))));
  });
  functions::add("REJZMIA_END", [](Args a) {
    Value scratch;
    Value& changes = a.size() >= 2 ? a[1] : scratch;
    return Value(REJZMIA_END(arg(a, 1), changes));
  });
  functions::add("REJZMIA_ZAP", [](Args a) {
    return Value(REJZMIA_ZAP(arg(a, 1), text_of(arg(a, 2))));
  });
  functions::add("REJMEMO", [](Args a) { return Value(REJMEMO(to_int(arg(a, 1).number()), arg(a, 2))); });
  functions::add("KONW", [](Args a) { return Value(KONW(arg(a, 1))); });
  functions::add("LZBA", [](Args) { LZBA(); return Value(); });
  functions::add("LZBD", [](Args) { LZBD(); return Value(); });
  functions::add("LZBK", [](Args) { LZBK(); return Value(); });
  functions::add("POKAZZMIA", [](Args) { POKAZZMIA(); return Value(); });
  // Kept for the family's callers; they record nothing.
  functions::add("REJZMIA", [](Args) { return Value(); });
  functions::add("REJKAS", [](Args) { return Value(); });
}

}  // namespace kpr
