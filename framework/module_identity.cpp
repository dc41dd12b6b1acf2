#include "framework/module_identity.h"

#include <cstdio>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr {

namespace {

struct Identity {
  std::string short_code, display_name, title, period_text, internal, datetime;
  int module_number = 0;
  Value version = "", build = "", lib_version = "", lib_build = "";
  bool standalone = false;
};

Identity& id() {
  static Identity i;
  return i;
}

std::string access(std::string& stored, std::optional<std::string_view> set) {
  if (set) stored = std::string(*set);
  return stored;
}

Value swap_in(Value& stored, Value v) {
  Value old = std::move(stored);
  stored = std::move(v);
  return old;
}

// File names are trimmed of trailing blanks.
std::string trimmed(std::string_view s) { return std::string(rtrim(s)); }

std::string version_with(const Value& version, const Value& build) {
  std::string out = version.text();
  if (!build.text().empty()) out += "." + build.text();
  return out;
}

}  // namespace

std::string GCFGNS(std::optional<std::string_view> s) { return access(id().short_code, s); }
std::string GCFGNSS(std::optional<std::string_view> s) { return access(id().display_name, s); }
std::string GCFGNSSS(std::optional<std::string_view> s) { return access(id().title, s); }
std::string GCFGNSSSS(std::optional<std::string_view> s) { return access(id().period_text, s); }
std::string GCFGINTERNAL(std::optional<std::string_view> s) { return access(id().internal, s); }
std::string GCFGDATETIME(std::optional<std::string_view> s) { return access(id().datetime, s); }
std::string GCFGLIBINTERNAL() { return "760.001"; }
std::string GCFGLIBDATETIME() { return "14.04.01 11:28"; }

int USER_SYSTEM(std::optional<int> set) {
  if (set) id().module_number = *set;
  return id().module_number;
}

Value SETMODVE(Value v) { return swap_in(id().version, std::move(v)); }
Value SETMODVI(Value v) { return swap_in(id().build, std::move(v)); }
Value SETMODVLE(Value v) { return swap_in(id().lib_version, std::move(v)); }
Value SETMODVLI(Value v) { return swap_in(id().lib_build, std::move(v)); }
Value GETMODVE() { return id().version; }
Value GETMODVI() { return id().build; }
Value GETMODVLE() { return id().lib_version; }
Value GETMODVLI() { return id().lib_build; }
std::string GETMODV() { return version_with(id().version, id().build); }
std::string GETMODVL() { return version_with(id().lib_version, id().lib_build); }
std::string BCFGVERTXT() { return "wersja " + GETMODV(); }

bool BCFGAUTO() { return id().standalone; }
void set_standalone_installation(bool standalone) { id().standalone = standalone; }

std::string module_parameter_file_name() {
  return trimmed((id().short_code + "MEM").substr(0, 8) + ".MEM");
}

std::string PATHDEF() { return trimmed(padr(id().short_code + "DEF", 8) + ".MEM"); }

std::string PATHDIR(const Value& n) {
  std::string ext = "MEM";
  if (n.is_number() && n.number() != 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(n.number()));
    ext = buf;
  }
  return trimmed(padr(id().short_code + "DIR", 8) + "." + ext);
}

std::string PATHPASW() {
  Value dir = vars::get("DIRSYS");
  return trimmed(dir.text() + padr(id().short_code + "PASW", 8) + ".MEM");
}

std::string PATHMEM(const Value& type) {
  std::string dir;
  // The data-set paths belong to a higher layer, which registers them.
  if (functions::exists("SETDRVRPATH")) {
    Value args[] = {type};
    dir = functions::call("SETDRVRPATH", args).text();
  }
  return trimmed(dir + module_parameter_file_name());
}

const std::vector<FamilyModule>& family_modules() {
  static const std::vector<FamilyModule> list = {
      {std::string("Sprzedaż"_cp), 1},
      {"Zakup", 2},
      {"Rozrachunki", 3},
      {"Finanse", 4},
      {"Magazyny", 5},
      {"Kadry", 6},
      {std::string("Płace"_cp), 7},
      {"Cennik", 8},
      {"Kontrahenci", 11},
      {"Produkcja", 13},
      {std::string("Środki trwałe"_cp), 14},
      {std::string("Księga podatkowa"_cp), 15},
      {"Archiwacja Rozr.", 16},
      {std::string("Księgi inwent."_cp), 17},
      {"Administrator", 9},
  };
  return list;
}

Value SYSLIST() {
  Array out;
  for (const auto& m : family_modules()) out.push_back(make_array({m.name, m.number}));
  return Value::array(std::move(out));
}

std::string SYSNAME(int n) {
  for (const auto& m : family_modules())
    if (m.number == n) return m.name;
  return "";
}

std::string SYSNAME() { return SYSNAME(id().module_number); }

std::vector<std::string> BCFGINFO_lines() {
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "─"_cp;
  return {
      std::string("Moduł: "_cp) + id().title,
      rule,
      BCFGVERTXT(),
      "Wersja bibliotek (Qev): " + GETMODVL(),
      "Wersja bibliotek (HWL): " + GCFGLIBINTERNAL() + " " + GCFGLIBDATETIME(),
  };
}

std::vector<std::string> GCFGINFO_lines() {
  return {
      padr(std::string("Moduł: "_cp) + id().title, 50),
      padr(std::string("   Wersja modułu:    "_cp) + id().internal + " " + id().datetime, 50),
      padr("Wersja bibliotek: " + GCFGLIBINTERNAL() + " " + GCFGLIBDATETIME(), 50),
  };
}

void reset_module_identity() { id() = Identity{}; }

namespace {

using TextAccessor = std::string (*)(std::optional<std::string_view>);

void add_text_accessor(std::string_view name, TextAccessor f) {
  functions::add(name, [f](std::span<Value> a) -> Value {
    const Value& v = arg(a, 1);
    return f(v.is_text() ? std::optional<std::string_view>(v.text()) : std::nullopt);
  });
}

void add_setter(std::string_view name, Value (*f)(Value)) {
  functions::add(name, [f](std::span<Value> a) { return f(arg(a, 1)); });
}

void add_getter(std::string_view name, Value (*f)()) {
  functions::add(name, [f](std::span<Value>) { return f(); });
}

void add_text(std::string_view name, std::string (*f)()) {
  functions::add(name, [f](std::span<Value>) { return Value(f()); });
}

}  // namespace

namespace {
void info_box(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : ";") + l;
  Value args[] = {text};
  if (functions::exists("MYALERT")) functions::call("MYALERT", args);
}
}  // namespace

void BCFGINFO() { info_box(BCFGINFO_lines()); }
void GCFGINFO() { info_box(GCFGINFO_lines()); }

int SYSCHOOSE(int n, bool all) {
  std::vector<std::pair<std::string, int>> entries;
  if (all) entries.emplace_back(std::string("Wszystkie"), 0);
  for (const auto& m : family_modules()) entries.emplace_back(m.name, m.number);
  Value labels = Value::array();
  int start = 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    labels.arr().push_back(entries[i].first);
    if (entries[i].second == n) start = int(i) + 1;
  }
  if (!functions::exists("MYALERT")) return -1;
  Value args[] = {std::string("Wybierz system"), labels, Value(), Value(), start};
  int chosen = to_int(functions::call("MYALERT", args).number());
  return chosen >= 1 && chosen <= int(entries.size()) ? entries[size_t(chosen - 1)].second : -1;
}

void register_module_identity_functions() {
  add_text_accessor("GCFGNS", GCFGNS);
  add_text_accessor("GCFGNSS", GCFGNSS);
  add_text_accessor("GCFGNSSS", GCFGNSSS);
  add_text_accessor("GCFGNSSSS", GCFGNSSSS);
  add_text_accessor("GCFGINTERNAL", GCFGINTERNAL);
  add_text_accessor("GCFGDATETIME", GCFGDATETIME);
  add_text("GCFGLIBINTERNAL", GCFGLIBINTERNAL);
  add_text("GCFGLIBDATETIME", GCFGLIBDATETIME);
  functions::add("USER_SYSTEM", [](std::span<Value> a) {
    const Value& v = arg(a, 1);
    return Value(USER_SYSTEM(v.is_number() ? std::optional<int>(to_int(v.number())) : std::nullopt));
  });
  add_setter("SETMODVE", SETMODVE);
  add_setter("SETMODVI", SETMODVI);
  add_setter("SETMODVLE", SETMODVLE);
  add_setter("SETMODVLI", SETMODVLI);
  add_getter("GETMODVE", GETMODVE);
  add_getter("GETMODVI", GETMODVI);
  add_getter("GETMODVLE", GETMODVLE);
  add_getter("GETMODVLI", GETMODVLI);
  add_text("GETMODV", GETMODV);
  add_text("GETMODVL", GETMODVL);
  add_text("BCFGVERTXT", BCFGVERTXT);
  functions::add("BCFGAUTO", [](std::span<Value>) { return Value(BCFGAUTO()); });
  add_text("PATHDEF", PATHDEF);
  functions::add("PATHDIR", [](std::span<Value> a) { return Value(PATHDIR(arg(a, 1))); });
  add_text("PATHPASW", PATHPASW);
  functions::add("PATHMEM", [](std::span<Value> a) { return Value(PATHMEM(arg(a, 1))); });
  functions::add("SYSLIST", [](std::span<Value>) { return SYSLIST(); });
  functions::add("SYSNAME", [](std::span<Value> a) {
    const Value& n = arg(a, 1);
    if (!n.is_number()) return Value(SYSNAME());
    // A fraction names no module.
    return Value(n.number() == to_int(n.number()) ? SYSNAME(to_int(n.number())) : "");
  });
  functions::add("BCFGINFO", [](std::span<Value>) {
    BCFGINFO();
    return Value();
  });
  functions::add("GCFGINFO", [](std::span<Value>) {
    GCFGINFO();
    return Value();
  });
  functions::add("SYSCHOOSE", [](std::span<Value> a) {
    return Value(SYSCHOOSE(to_int(arg(a, 1).number()), !arg(a, 2).empty()));
  });
}

}  // namespace kpr
