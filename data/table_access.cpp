#include "data/table_access.h"

#include <algorithm>
#include <map>

#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {
std::map<std::string, int>& alias_registry() {
  static std::map<std::string, int> r;
  return r;
}
}  // namespace

bool VANTOPEN(int id, const Value& alias, std::string_view mode, const Value& renames, const Value& path) {
  Value def = VANTFILE(id);
  if (def.is_array()) def = VANTPREPARE(def, alias, renames, path);
  return DBFOPEN(def, mode);
}

bool VANTOPENALL(const Value& ids, std::string_view mode) {
  std::string m = std::string(mode) + "O";
  Value defs = Value::array();
  std::vector<int> areas;
  int handles = 0;
  if (ids.is_array())
    for (const Value& id : ids.arr()) {
      Value d = VANTFILE(to_int(id.number()));
      if (!d.is_array()) continue;
      d = VANTPREPARE(d);
      defs.arr().push_back(d);
      areas.push_back(to_int(at(d, td::Id).number()));
      handles += 2 + int(at(d, td::Indexes).arr().size());
    }
  if (defs.arr().empty()) return false;
  if (!CAN_OPEN(handles))
    for (int a = 4; a <= 250; ++a)
      if (std::find(areas.begin(), areas.end(), a) == areas.end()) table::area(a).close();
  while (!DBFOPENALL(defs, m)) {
    int answer = ui_bridge::alert(std::string("Niepoprawne otwarcie zbiorów danych!;;Ponowić próbę?"_cp),
                                  {std::string("Tak"), std::string("Nie")});
    if (answer != 1) return false;
  }
  return true;
}

void VANTCLOSE(const Value& t) {
  if (t.is_number()) {
    int n = to_int(t.number());
    if (n >= 1 && n <= table::kAreas) table::area(n).close();
  } else if (t.is_text()) {
    if (int n = table::area_of(t.text())) table::area(n).close();
  }
}

void VANTCLOSEALL(const Value& list) {
  if (list.is_array())
    for (const Value& t : list.arr()) VANTCLOSE(t);
}

void DBCLOSEANY() {
  for (int a = 1; a <= table::kAreas; ++a)
    if (a != 1 && a != 3) table::area(a).close();
}

Value VANTDBF(int id) {
  Value d = VANTFILE(id);
  return d.is_array() ? at(d, td::File) : Value();
}

Value VANTDBT(int id) {
  Value d = VANTFILE(id);
  return d.is_array() && at(d, td::Memo).is_text() ? at(d, td::Memo) : Value();
}

Value VANTNTX(int id) {
  Value d = VANTFILE(id);
  if (!d.is_array()) return {};
  Value names = Value::array();
  for (const Value& i : at(d, td::Indexes).arr()) names.arr().push_back(at(i, idx::File));
  return names;
}

int QEVOPEN(std::string_view name, std::string_view mode) {
  if (int a = table::area_of(name)) return a;
  Value d = QEVFILE(name);
  return d.is_array() ? QEVFOPEN(d, mode) : 0;
}

int QEVFOPEN(const Value& definition, std::string_view mode) {
  if (!DBFOPEN(definition, mode)) return 0;
  int a = to_int(at(definition, td::Id).number());
  ALWORKPUT(at(definition, td::Alias).text(), a);
  return a;
}

void QEVCLOSE(std::string_view name) {
  int a = ALWORKSCAN(name);
  if (a > 0) table::area(a).close();
  ALWORKREMOVE(name);
}

namespace {

// The file of a rights-registry table as its unprepared definition names it.
std::string registry_file(std::string_view name) {
  if (!functions::exists("VANT_SOU")) return {};
  Value args[] = {Value(std::string(name))};
  Value d = functions::call("VANT_SOU", args);
  if (!d.is_array() || !at(d, td::File).is_text()) return {};
  const Value& dir = at(d, td::DirVar);
  return (dir.is_text() ? dir.text() : std::string()) + at(d, td::File).text();
}

}  // namespace

bool SYSFILEINIT(std::string_view name) {
  const std::string file = registry_file(name);
  if (file.empty()) return false;
  if (auto host = paths::find_existing(file)) {
    if (int here = table::area_of(name)) table::area(here).close();
    // The file goes only when no workstation has the table open: an
    // exclusive open tells (erasing does not, on this system).
    bool alone = false;
    const int previous = table::select(0);
    const int probe = table::current_area();
    try_execute([&] { alone = table::use(file, "SYSFILEINIT", true); });
    if (probe >= 1 && table::area(probe).used()) table::area(probe).close();
    table::select(previous);
    if (!alone || paths::remove_inside(*host) != 0) return false;
  }
  // Created anew, the table's indexes are built anew with it.
  if (!QEVOPEN(name, "AP")) return false;
  QEVCLOSE(name);
  return true;
}

bool SYSFILEEXIST(std::string_view name) {
  const std::string file = registry_file(name);
  return !file.empty() && paths::find_existing(file).has_value();
}

void ALWORKINIT() { alias_registry().clear(); }
void ALWORKPUT(std::string_view alias, int area) { alias_registry()[std::string(alias)] = area; }
int ALWORKSCAN(std::string_view alias) {
  auto it = alias_registry().find(std::string(alias));
  return it == alias_registry().end() ? 0 : it->second;
}
void ALWORKREMOVE(std::string_view alias) { alias_registry().erase(std::string(alias)); }

void register_table_access_functions() {
  functions::add("VANTOPEN", [](std::span<Value> a) -> Value {
    return VANTOPEN(to_int(arg(a, 1).number()), arg(a, 2), arg(a, 3).text(), arg(a, 4), arg(a, 5));
  });
  functions::add("VANTOPENALL", [](std::span<Value> a) -> Value { return VANTOPENALL(arg(a, 1), arg(a, 2).text()); });
  functions::add("VANTCLOSE", [](std::span<Value> a) -> Value {
    VANTCLOSE(arg(a, 1));
    return {};
  });
  functions::add("VANTCLOSEALL", [](std::span<Value> a) -> Value {
    VANTCLOSEALL(arg(a, 1));
    return {};
  });
  functions::add("DBCLOSEANY", [](std::span<Value>) -> Value {
    DBCLOSEANY();
    return {};
  });
  functions::add("VANTDBF", [](std::span<Value> a) -> Value { return VANTDBF(to_int(arg(a, 1).number())); });
  functions::add("VANTDBT", [](std::span<Value> a) -> Value { return VANTDBT(to_int(arg(a, 1).number())); });
  functions::add("VANTNTX", [](std::span<Value> a) -> Value { return VANTNTX(to_int(arg(a, 1).number())); });
  functions::add("QEVOPEN", [](std::span<Value> a) -> Value { return QEVOPEN(arg(a, 1).text(), arg(a, 2).text()); });
  functions::add("SYSFILEINIT", [](std::span<Value> a) -> Value { return SYSFILEINIT(arg(a, 1).text()); });
  functions::add("ALWORKINIT", [](std::span<Value>) -> Value {
    ALWORKINIT();
    return {};
  });
  functions::add("SYSFILEEXIST", [](std::span<Value> a) -> Value { return SYSFILEEXIST(arg(a, 1).text()); });
  functions::add("QEVCLOSE", [](std::span<Value> a) -> Value {
    QEVCLOSE(arg(a, 1).text());
    return {};
  });
}

}  // namespace kpr
