/*
 * Resolves where the ledger's data lives, either the current year's directory or an archived
 * year's, and opens tables there. The year in use is held by ISARCHIWUM together with the MEMMC
 * directory name; WYBROK sets both from the operator's choice among GETARCHDIR's years and then
 * reloads the year's memory variables. SETARCH builds every path from that state, and ARCHOPEN,
 * ARCHOPENALL and INDREORG open tables through it. The functions are also registered under their
 * own names for scripts.
 */
#include "ledger/archive_years.h"

#include <algorithm>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "ledger/closes/period_close.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "platform/core/ui_bridge.h"

namespace kpr {

namespace {

// The result is empty when SETDRVRPATH is not registered or does not return text.
std::string data_set_path(std::string_view type) {
  if (!functions::exists("SETDRVRPATH")) return {};
  Value args[] = {Value(type)};
  Value r = functions::call("SETDRVRPATH", args);
  return r.is_text() ? r.text() : std::string();
}


}  // namespace

std::string SETARCH(std::string_view type) {
  // In an archived year the path is the archive root followed by the MEMMC directory and a
  // backslash; otherwise the requested type's own path is used.
  if (ISARCHIWUM()) return data_set_path("AR_KPR") + text_var("MEMMC") + "\\";
  return data_set_path(type);
}

std::string current_year_directory() { return data_set_path("15_KPR"); }

std::string GETMEMFILE() {
  std::string dir = SETARCH(ISARCHIWUM() ? "AR_KPR" : "15_KPR");
  // The file name is the first eight characters of the prefix plus "mem": a prefix of "AB" gives
  // "ABmem.mem", one of "KPRAB" gives "KPRABmem.mem".
  return dir + std::string(left(GCFGNS() + "mem", 8)) + ".mem";
}

bool ARCHOPEN(int id, const Value& alias, std::string_view mode, const Value& renames, const Value& directory) {
  // Without a given directory, the table opens in the directory of the year in use.
  Value dir = directory.is_text() ? directory : Value(SETARCH("15_KPR"));
  return VANTOPEN(id, alias, mode, renames, dir);
}

bool ARCHOPENALL(const std::vector<int>& ids, std::string_view mode) {
  const Value dir(SETARCH("15_KPR"));
  const std::string open_mode = std::string(mode) + "O";
  Value definitions = Value::array();
  int files = 0;
  for (int id : ids) {
    Value def = VANTFILE(id);
    if (!def.is_array()) continue;
    def = VANTPREPARE(def, {}, {}, dir);
    const Value& indexes = at(def, td::Indexes);
    // Each table counts two files plus one per index; CAN_OPEN checks that total before anything
    // is opened.
    files += 2 + (indexes.is_array() ? int(indexes.arr().size()) : 0);
    definitions.arr().push_back(def);
  }
  if (!CAN_OPEN(files)) {
    // Areas 1 and 2 (help texts) stay; so does every requested table.
    for (int n = 3; n <= 250; ++n)
      if (std::find(ids.begin(), ids.end(), n) == ids.end() && table::area(n).used()) table::area(n).close();
  }
  // The opening is retried until it succeeds; any answer but "Tak" gives false.
  while (!DBFOPENALL(definitions, open_mode)) {
    if (ui_bridge::alert(std::string("Niepoprawne otwarcie zbiorów danych!;;Ponowić próbę?"_cp), {"Tak", "Nie"}) != 1) return false;
  }
  return true;
}

bool INDREORG(std::string_view mode, int id) {
  // The mode is compared after upper-casing, so "i" and "r" are accepted too.
  std::string m = upper852(mode);
  if (m != "I" && m != "R") {
    ui_bridge::alert(std::string("Błędny parametr funkcji,"_cp));
    return false;
  }
  bool ok = ARCHOPEN(id, {}, m);
  if (ok) VANTCLOSE(Value(id));
  return ok;
}

std::vector<std::string> GETARCHDIR() {
  std::string dir = data_set_path("AR_KPR");
  // A missing archive directory is only reported: the current year is still offered.
  if (dir.empty() || !paths::find_existing(dir)) {
    ui_bridge::alert(std::string("Uwaga ! Brak folderu dla danych archiwalnych "_cp) + dir +
            std::string(".; Proszę sprawdzić strukturę folderów modułu Qev KPR."_cp));
  }
  std::vector<std::string> years;
  Value current = GETCURRMC();
  // The first entry is always the current year, so choice 1 in WYBROK means leaving the archive.
  years.push_back(current.is_text() ? current.text() : std::string());
  if (!dir.empty())
    for (const paths::DirEntry& e : paths::list(dir + "*.*"))
      // Only closed years: a half-written copy or a foreign directory
      // never becomes the year in use.
      if (e.directory && year_directory_name(e.name)) years.push_back(e.name);
  return years;
}

bool WYBROK() {
  std::vector<std::string> years = GETARCHDIR();
  Value labels = Value::array();
  for (const auto& y : years) labels.arr().push_back(Value(y));
  // A single-choice list, the first entry highlighted.
  std::vector<Value> args{Value("Wybierz dane"), labels, Value(), Value(1), Value(1)};
  // MYALERT returns the 1-based position of the chosen entry, or 0 or less when the operator gives
  // up.
  int chosen = to_int(functions::call("MYALERT", std::span<Value>(args)).number());
  if (chosen <= 0) {
    ui_bridge::alert("Rezygnacja ze zmiany roku.");
    return false;
  }
  if (chosen == 1) {
    SETARCHIWUM(Value(false));
  } else {
    SETARCHIWUM(Value(true));
    // Choice n names years[n-1], the directory that SETARCH then appends to the archive root.
    vars::set("MEMMC", Value(years[size_t(chosen - 1)]));
  }
  // The year's memory variables and texts are reloaded only after the archive mode and MEMMC are
  // set, since SETARCH and GETMEMFILE read them.
  if (functions::exists("KPRINITMEM")) functions::call("KPRINITMEM");
  GETTEXT();
  if (functions::exists("KPRRECOVER")) functions::call("KPRRECOVER");
  return false;
}

void ARCRAMKA(const Value& title) { RAMA0(title); }

void register_archive_year_functions() {
  functions::add("SETARCH", [](std::span<Value> a) -> Value {
    return Value(SETARCH(arg(a, 1).is_text() ? arg(a, 1).text() : std::string()));
  });
  functions::add("GETMEMFILE", [](std::span<Value>) -> Value { return Value(GETMEMFILE()); });
  functions::add("ARCHOPEN", [](std::span<Value> a) -> Value {
    return ARCHOPEN(to_int(arg(a, 1).number()), arg(a, 2), arg(a, 3).is_text() ? arg(a, 3).text() : std::string(),
                    arg(a, 4), arg(a, 5));
  });
  functions::add("ARCHOPENALL", [](std::span<Value> a) -> Value {
    std::vector<int> ids;
    if (arg(a, 1).is_array())
      for (const Value& v : arg(a, 1).arr()) ids.push_back(to_int(v.number()));
    else if (arg(a, 1).is_number())
      ids.push_back(to_int(arg(a, 1).number()));
    return ARCHOPENALL(ids, arg(a, 2).is_text() ? arg(a, 2).text() : std::string());
  });
  functions::add("INDREORG", [](std::span<Value> a) -> Value {
    return INDREORG(arg(a, 1).is_text() ? arg(a, 1).text() : std::string(), to_int(arg(a, 2).number()));
  });
  functions::add("GETARCHDIR", [](std::span<Value>) -> Value {
    Value list = Value::array();
    for (auto& y : GETARCHDIR()) list.arr().push_back(Value(y));
    return list;
  });
  functions::add("WYBROK", [](std::span<Value>) -> Value { return WYBROK(); });
  functions::add("ARCRAMKA", [](std::span<Value> a) -> Value {
    ARCRAMKA(arg(a, 1));
    return {};
  });
}

}  // namespace kpr
