// Adding modules' data groups to the registry: to the family's own branch
// (directory "\TQ\") and its first set, or to a set or a new branch the
// operator chooses; the directories and empty tables of the groups that
// have none made at once, and the set verified.
#include <algorithm>

#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

using namespace data_set_admin;

// The data-group types whose directories are made here when missing.
constexpr const char* kOwnTypes[] = {"15_KPR", "AR_KPR", "ST_DAT", "QV_ALG", "17_KSI", "17_KIF"};

// A single number or an array is accepted; array entries that are not numbers become 0, which
// keeps positions aligned between the module list and the state list.
std::vector<int> numbers_of(const Value& v) {
  std::vector<int> r;
  if (v.is_number()) r.push_back(to_int(v.number()));
  if (v.is_array())
    for (const Value& e : v.arr()) r.push_back(e.is_number() ? to_int(e.number()) : 0);
  return r;
}

// Collects the TYPE of every item row of the set and moves the item area's record pointer.
std::vector<std::string> set_types(int set) {
  table::Area& it = items();
  std::vector<std::string> r;
  for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
    it.go_to(rec);
    r.push_back(text_of(it, "TYPE"));
  }
  return r;
}

// The module's groups the set lacks, and the module in its list.
void add_module(int set, int module) {
  table::Area& h = heads();
  // Each type the module's groups need that the set lacks gets an item row with CLASS 0, which is
  // how make_own_groups later finds groups that have no class.
  const std::vector<std::string> have = set_types(set);
  const Value types = call("VANTSETSYSTEMS", {Value(module)});
  if (types.is_array())
    for (const Value& t : types.arr())
      if (std::find(have.begin(), have.end(), t.text()) == have.end())
        append_row(items(), {{"SET", Value::num(set, 0, 6)}, {"CLASS", Value::num(0, 0, 6)}, {"TYPE", t}});
  // The set's module list is updated only when its head row is found.
  if (!find_number(h, "SET", set)) return;
  const Value modules = h.get("SYSTEMS");
  // The module number is appended right-aligned in three columns and the whole text trimmed: "12"
  // with module 5 gives "12  5".
  if (!module_chosen(modules, module))
    change_row(h, {{"SYSTEMS", Value(std::string(alltrim(std::string(rtrim(modules.text())) +
                                                           padl(std::to_string(module), 3))))}});
}

// A set chosen among all: {set, branch code}.
int choose_set() {
  table::Area& h = heads();
  std::vector<int> sets;
  Array labels;
  // The first index is used when one exists, otherwise natural order, and the labels follow that
  // order.
  h.set_order(std::min(1, h.order_count()));
  for (h.go_top(); !h.eof(); h.skip()) {
    sets.push_back(number_of(h, "SET"));
    labels.push_back(Value(padr(text_of(h, "SETGROUP"), 15) + " " + text_of(h, "NAME")));
  }
  if (sets.empty()) return 0;
  Value n = call("MYALERT", {Value("Wybierz zestaw danych"), Value::array(std::move(labels)), Value(), Value(), Value(1)});
  const int k = n.is_number() ? to_int(n.number()) : 0;
  // The answer is a 1-based position, so with three sets an answer of 2 picks sets[1]; a
  // non-number or an out-of-range answer gives 0, meaning no set.
  return k >= 1 && size_t(k) <= sets.size() ? sets[size_t(k - 1)] : 0;
}

// Directories, empty tables and classes for the set's own groups that
// have no class; false when one could not be made.
bool make_own_groups(int set, const std::string& code, const std::string& branch_dir, const std::string& set_name) {
  table::Area& it = items();
  Array entries;
  std::vector<std::string> missing_types;
  // Only this set's rows with CLASS 0 whose type is in kOwnTypes are offered.
  for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == set && number_of(it, "CLASS") == 0; })) {
    it.go_to(rec);
    const std::string type = text_of(it, "TYPE");
    if (std::find(std::begin(kOwnTypes), std::end(kOwnTypes), type) == std::end(kOwnTypes)) continue;
    missing_types.push_back(type);
    entries.push_back(make_array({Value(group_type(type).description), Value(type)}));
  }
  if (missing_types.empty()) {
    ask("Weryfikacja oddziału nie wykazała błędów."_cp);
    return true;
  }
  std::vector<Value> a{Value(std::string("W oddziale : "_cp) + code + ";" + std::string("w zestawie : "_cp) +
                             set_name + ";" + std::string("brak zdefiniowanych klas poniżej wymienionych typów.;"_cp) +
                             std::string("Zaznacz klasy do utworzenia :"_cp)),
                       Value::array(std::move(entries)), Value(), Value(), Value(std::string(255, ' '))};
  // The fifth argument, 255 blanks, carries the operator's marks; a missing MYALERT or an answer
  // of 0 leaves the set untouched and still counts as success.
  if (!functions::exists("MYALERT") || functions::call("MYALERT", std::span<Value>(a)).number() == 0) return true;
  for (const std::string& type : missing_types) {
    // The marks are read back from the fifth argument after the dialog; unmarked types are
    // skipped.
    if (!call("CHOOSED", {a[4], Value(type)}).logical()) continue;
    const GroupType gt = group_type(type);
    // The class directory is the branch directory followed by the type's subdirectory.
    const std::string dir = stored_directory(branch_dir + gt.subdirectory);
    if (!make_directory(dir)) {
      ask(std::string("Błąd tworzenia katalogu "_cp) + dir);
      return false;
    }
    Value missing;
    // When files are missing, each table member of level 3 to 5 that is not already open is opened
    // with VANTOPEN in the new directory and closed again, so that the open can make the table.
    if (!FINDFILES(dir, member_list(type), &missing)) {
      std::string list(std::string_view("Uwaga, zostaną utworzone następujące pliki :"_cp));
      for (const Value& f : missing.arr()) list += ";" + f.text();
      ask(list);
      for (const Member& m : gt.members) {
        if (m.table == 0 || m.level < 3 || m.level > 5) continue;
        const bool was_open = table::area(m.table).used();
        if (was_open) continue;
        call("VANTOPEN", {Value(m.table), Value(), Value("APEX"), Value(), Value(dir)});
        if (table::area(m.table).used()) call("VANTCLOSE", {Value(m.table)});
      }
    }
    // A class is appended only when every table member of level 3 to 5 now exists in the
    // directory; otherwise cls stays 0 and the type fails.
    bool tables_made = true;
    for (const Member& m : gt.members)
      if (m.table != 0 && m.level >= 3 && m.level <= 5 && !paths::find_existing(dir + m.file)) tables_made = false;
    const int cls = tables_made ? append_numbered(classes(), "CLASS",
                                                  {{"NAME", Value(code)}, {"TYPE", Value(type)}, {"PATH", Value(dir)}})
                                : 0;
    // The set's item row is then pointed at the new class; a failure here stops the loop, and
    // classes made for earlier types stay.
    if (!cls ||
        !find_row(it, [&] { return number_of(it, "SET") == set && text_of(it, "TYPE") == type; }) ||
        !change_row(it, {{"CLASS", Value::num(cls, 0, 6)}})) {
      ask(std::string("Nie udało się utworzyć grup danych dla modułu KPR."_cp));
      return false;
    }
  }
  return true;
}

}  // namespace

bool INTEGRGROUP(const Value& modules, const Value& states) {
  // Returns false at once when the registry tables report that they are not ready.
  RegistryTables tables(true);
  if (!tables.ok()) return false;
  const std::vector<int> mods = numbers_of(modules), st = numbers_of(states);
  table::Area& g = groups();
  table::Area& h = heads();
  bool ok = true;
  for (size_t i = 0; i < mods.size(); ++i) {
    // A module with no matching state counts as state 0.
    const int module = mods[i], state = i < st.size() ? st[i] : 0;
    // Only modules in state 0 or 3 are added; the others are skipped.
    if (state != 0 && state != 3) continue;
    int set = 0;
    std::string code;
    // When the branch with directory "\TQ\" exists it is used without asking, and its first set in
    // index order becomes the target.
    if (find_row(g, [&] { return same_directory(text_of(g, "PATH"), "\\TQ\\"); })) {
      code = text_of(g, "SETGROUP");
      h.set_order(std::min(1, h.order_count()));
      for (h.go_top(); !h.eof() && !set; h.skip())
        if (text_of(h, "SETGROUP") == code) set = number_of(h, "SET");
      if (set) add_module(set, module);
    } else {
      // Answer 1 picks an existing set and 2 makes a new branch; any other answer leaves set at 0,
      // which is reported below.
      const int k = ask(std::string("Moduły Qev można dodać do istniejącego oddziału/zestawu;"_cp) +
                            std::string("lub stworzyć oddział i zestaw dla modułu Qev"_cp),
                        {std::string("Dodać"_cp), "Nowy"});
      if (k == 1) {
        set = choose_set();
        if (set) add_module(set, module);
      } else if (k == 2 && add_branch("\\TQ\\", code)) {
        // The new set starts with only this module in its list, and its groups are added only if
        // the operator answers "Tak".
        set = append_numbered(h, "SET", {{"NAME", Value(code)}, {"SETGROUP", Value(code)},
                                         {"SYSTEMS", Value(std::to_string(module))}});
        if (set && ask(std::string("Stworzyć grupy danych dla modułu "_cp) + SYSNAME(module) + " ?", {"Tak", "Nie"}) == 1)
          add_module(set, module);
      }
    }
    // Each path ends here: a missing set, head row or branch is reported, the next module is
    // tried, and the overall result becomes false.
    if (!set || !find_number(h, "SET", set) || !find_branch_of(text_of(h, "SETGROUP"))) {
      ask("Błędnie zdefiniowany zestaw."_cp);
      ok = false;
      continue;
    }
    // The code and directory are read again from the groups area after the check, since the path
    // that picks an existing set never fills code.
    code = text_of(g, "SETGROUP");
    const std::string branch_dir = text_of(g, "PATH");
    const std::string set_name = text_of(h, "NAME");
    if (!make_own_groups(set, code, branch_dir, set_name)) ok = false;
    // The set is verified only when its head row is found again, since VERIFYSET works on the
    // current set.
    if (find_number(h, "SET", set) && !VERIFYSET()) ok = false;
  }
  // True only when every processed module succeeded.
  return ok;
}

}  // namespace kpr
