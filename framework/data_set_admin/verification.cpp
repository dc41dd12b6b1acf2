// The verification of the registry: every set gets the data groups its
// modules need, each group a directory with its files (made from a model
// set's group when the operator chooses one), and what cannot be mended is
// marked for the registers.
#include <algorithm>

#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/files/path_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/mem.h"

namespace kpr {

namespace data_set_admin {

// The ledger account of a bank department, from the set's sales
// parameters. Only the two account variables are read from that file: it
// lies in a shared directory, and nothing else in it may change this
// program's variables.
std::string bank_account(const std::string& sales_dir, bool deliveries) {
  const char* name = deliveries ? "MEMKONTOKO" : "MEMKONTOKL";
  std::string account;
  if (!sales_dir.empty()) {
    PrivateScope scope;
    // Declared first so that only these privates can take the values.
    scope.declare("MEMKONTOKO", Value());
    scope.declare("MEMKONTOKL", Value());
    mem::restore(PATHSLASH(sales_dir) + "sozmem.mem", mem::Names::list({"MEMKONTOKO", "MEMKONTOKL"}), &scope);
    Value v = vars::get(name);
    if (v.is_text()) account = std::string(alltrim(v.text()));
  }
  if (account.empty()) account = deliveries ? "202" : "201";
  return account;
}

}  // namespace data_set_admin

namespace {

using namespace data_set_admin;

// The model chosen during one verification, kept for the groups after.
struct Run {
  int depth = 0;
  int model_set = 0;
  bool model_for_all = false;
};
Run& run() {
  static Run r;
  return r;
}

class RunScope {
 public:
  RunScope() {
    if (run().depth++ == 0) run() = Run{1, 0, false};
  }
  ~RunScope() { --run().depth; }
};

// The directory of a set's complete class of a type, "" when it has none.
std::string complete_group_of(int set, const std::string& type) {
  table::Area& it = items();
  table::Area& cl = classes();
  for (uint32_t r : rows_where(it, [&] { return number_of(it, "SET") == set && text_of(it, "TYPE") == type; })) {
    it.go_to(r);
    int cls = number_of(it, "CLASS");
    if (cls == 0 || !find_number(cl, "CLASS", cls) || text_of(cl, "TYPE") != type) continue;
    std::string path = text_of(cl, "PATH");
    if (!path.empty() && FINDFILES(path, member_list(type))) return path;
  }
  return {};
}

// The sets other than `set` that have a complete group of the type:
// {set number, label}.
std::vector<std::pair<int, std::string>> model_candidates(int set, const std::string& type) {
  std::vector<std::pair<int, std::string>> r;
  table::Area& h = heads();
  for (uint32_t rec : rows_where(h, [&] { return number_of(h, "SET") != set; })) {
    h.go_to(rec);
    int s = number_of(h, "SET");
    std::string label = text_of(h, "SETGROUP") + " " + text_of(h, "NAME");
    if (!complete_group_of(s, type).empty()) r.emplace_back(s, label);
  }
  return r;
}

int choose_model(int set, const std::string& type) {
  auto candidates = model_candidates(set, type);
  if (candidates.empty()) {
    ask(std::string("Brak możliwych do wykorzystania zestawów danych!"_cp));
    return 0;
  }
  Array labels;
  for (const auto& c : candidates) labels.push_back(Value(c.second));
  Value n = call("MYALERT", {Value(std::string("Wybierz wzorcowy zestaw danych:"_cp)), Value::array(std::move(labels)),
                             Value(), Value(), Value(1)});
  int k = n.is_number() ? to_int(n.number()) : 0;
  return k >= 1 && size_t(k) <= candidates.size() ? candidates[size_t(k - 1)].first : 0;
}

void show_missing(const std::string& dir, const std::string& type) {
  Value missing;
  FINDFILES(dir, member_list(type), &missing);
  std::string text = std::string("Brakujące zbiory:"_cp);
  for (const Value& f : missing.arr()) text += ";" + f.text();
  ask(text);
}

enum class Mode { Skip, Stop, Use };

// How to make the group of a type: with a model set's group, skipped, or
// the verification stopped. `model_dir` receives the model's directory.
Mode choose_mode(const std::string& text, int set, const std::string& type, const std::string& dir,
                 std::string& model_dir) {
  Run& r = run();
  for (;;) {
    if (r.model_set && r.model_for_all) {
      model_dir = complete_group_of(r.model_set, type);
      if (!model_dir.empty()) return Mode::Use;
    }
    std::vector<std::string> buttons;
    if (r.model_set) buttons = {"Kontynuuj", "Wszystkie"};
    const int offset = int(buttons.size());
    for (std::string_view b : {std::string("Wybierz"_cp), std::string("Pomiń"_cp), std::string("Przerwij"_cp), std::string("Pokaż zbiory"_cp)}) buttons.emplace_back(b);
    int k = ask(text, buttons);
    if (k >= 1 && k <= offset) {
      if (k == 2) r.model_for_all = true;
      model_dir = complete_group_of(r.model_set, type);
      if (!model_dir.empty()) return Mode::Use;
      r.model_for_all = false;
      ask(std::string("Brak możliwych do wykorzystania zestawów danych!"_cp));
      continue;
    }
    switch (k - offset) {
      case 1: {
        int model = choose_model(set, type);
        if (model == 0) continue;
        r.model_set = model;
        model_dir = complete_group_of(model, type);
        return Mode::Use;
      }
      case 3: return Mode::Stop;
      case 4: show_missing(dir, type); continue;
      default: return Mode::Skip;
    }
  }
}

// A department row for each bank class made for the set.
void add_departments(int set, const std::string& branch_name,
                     const std::vector<std::pair<int, std::string>>& bank_classes) {
  table::Area* d = depts();
  if (!d || bank_classes.empty()) return;
  const std::string sales_dir = [&] {
    std::string dir = complete_group_of(set, "00_SE0");
    if (!dir.empty()) return dir;
    table::Area& it = items();
    table::Area& cl = classes();
    if (find_row(it, [&] { return number_of(it, "SET") == set && text_of(it, "TYPE") == "00_SE0"; }) &&
        find_number(cl, "CLASS", number_of(it, "CLASS")))
      return text_of(cl, "PATH");
    return std::string();
  }();
  const std::string prefix = upper852(substr(branch_name, 1, 3));
  // Looked up and numbered under the file lock: two workstations adding
  // departments at once never take one number twice.
  FileLock lock(*d);
  if (!lock.ok()) return;
  for (const auto& [cls, type] : bank_classes) {
    if (find_number(*d, "CLASS", cls)) continue;
    int top = 0;
    for (uint32_t r : rows_where(*d, [&] { return upper852(substr(text_of(*d, "DEPT"), 1, 3)) == prefix; })) {
      d->go_to(r);
      std::string digits(substr(text_of(*d, "DEPT"), 4, 3));
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        top = std::max(top, std::stoi(digits));
    }
    const bool deliveries = type == "03_BA2";
    append_row(*d, {{"DEPT", Value(prefix + padl(std::to_string(top + 1), 3, '0'))},
                    {"NAME", Value(branch_name)},
                    {"CLASS", Value::num(cls, 0, 6)},
                    {"BACCOUNT", Value(bank_account(sales_dir, deliveries))},
                    {"TYPE", Value(deliveries ? "Z" : "S")},
                    {"STATE", Value("O")}});
  }
}

int new_class(const std::string& name, const std::string& type, const std::string& path) {
  return append_numbered(classes(), "CLASS",
                         {{"NAME", Value(name)}, {"TYPE", Value(type)}, {"PATH", Value(stored_directory(path))}});
}

bool is_bank(const std::string& type) { return type == "03_BA1" || type == "03_BA2"; }

}  // namespace

bool VERIFYSET() {
  RegistryTables tables;
  if (!tables.ok()) return false;
  RunScope scope;
  table::Area& h = heads();
  if (h.eof() || h.deleted()) return false;
  const uint32_t set_record = h.recno();
  const int set = number_of(h, "SET");
  const std::string set_name = text_of(h, "NAME");
  const std::string code = text_of(h, "SETGROUP");
  const Value modules = h.get("SYSTEMS");
  std::string branch_dir, branch_name;
  int branch = 0;
  if (find_branch_of(code)) {
    branch_dir = text_of(groups(), "PATH");
    branch_name = text_of(groups(), "NAME");
    branch = number_of(groups(), "GROUP");
  }
  table::Area& it = items();
  table::Area& cl = classes();
  FileLock lock(it);
  if (!lock.ok()) return false;
  ui_bridge::status(Value(std::string("Kontrola listy grup danych zestawu danych: "_cp) + set_name));
  marks().sets.erase(set);

  const std::vector<std::string> wanted = wanted_types(modules);
  auto of_set = [&] { return number_of(it, "SET") == set; };
  for (uint32_t r : rows_where(it, of_set)) {
    it.go_to(r);
    if (std::find(wanted.begin(), wanted.end(), text_of(it, "TYPE")) == wanted.end()) delete_row(it);
  }
  for (const std::string& t : wanted)
    if (!find_row(it, [&] { return of_set() && text_of(it, "TYPE") == t; }))
      append_row(it, {{"SET", Value::num(set, 0, 6)}, {"CLASS", Value::num(0, 0, 6)}, {"TYPE", Value(t)}});

  bool stopped = false, faulty = false;
  std::vector<std::pair<int, std::string>> bank_classes;
  for (uint32_t r : rows_where(it, of_set)) {
    it.go_to(r);
    const std::string type = text_of(it, "TYPE");
    const GroupType gt = group_type(type);
    ui_bridge::status(Value(std::string("Kontrola grupy danych: "_cp) + gt.description +
                            std::string(" zestawu danych: "_cp) + set_name));
    if (!gt.known) {
      delete_row(it);
      continue;
    }
    int cls = number_of(it, "CLASS");
    if (cls != 0 && !(find_number(cl, "CLASS", cls) && text_of(cl, "TYPE") == type)) {
      cls = 0;
      it.go_to(r);
      change_row(it, {{"CLASS", Value::num(0, 0, 6)}});
    }
    // Without a branch directory the set has no directory of its own: its
    // groups are never looked for or made in the current directory.
    const bool has_dir = !alltrim(branch_dir).empty();
    const std::string own_dir = has_dir ? stored_directory(branch_dir + gt.subdirectory) : std::string();
    if (cls == 0) {
      if (find_row(cl, [&] { return text_of(cl, "TYPE") == type && same_directory(text_of(cl, "PATH"), own_dir); }) ||
          (gt.optional_members() && find_row(cl, [&] { return text_of(cl, "TYPE") == type; }))) {
        cls = number_of(cl, "CLASS");
      } else if (has_dir && make_directory(own_dir) && FINDFILES(own_dir, member_list(type))) {
        cls = new_class(code, type, own_dir);
        if (cls && is_bank(type)) bank_classes.emplace_back(cls, type);
      }
      if (cls != 0) {
        it.go_to(r);
        change_row(it, {{"CLASS", Value::num(cls, 0, 6)}});
      }
    }
    std::string dir = own_dir, class_name;
    if (cls != 0 && find_number(cl, "CLASS", cls)) dir = text_of(cl, "PATH"), class_name = text_of(cl, "NAME");
    const bool lacking = cls == 0 ? gt.requires_files() : !FINDFILES(dir, member_list(type));
    if (!lacking) continue;
    if (dir.empty()) {
      faulty = true;
      continue;
    }
    std::string text = cls == 0 ? std::string("W ścieżce: "_cp) + dir + std::string(";brak grupy danych typu: "_cp)
                                : std::string("Niekompletna grupa danych: "_cp) + class_name +
                                      std::string(";w ścieżce: "_cp) + dir + std::string(";typu: "_cp);
    text += gt.description + std::string(";dla zestawu danych: "_cp) + set_name + std::string(";w oddziale: "_cp) +
            code + std::string("!;;W celu jej utworzenia;wybierz wzorcowy zestaw danych."_cp);
    std::string model_dir;
    Mode mode = choose_mode(text, set, type, dir, model_dir);
    if (mode == Mode::Stop) {
      stopped = true;
      break;
    }
    bool made = false;
    if (mode == Mode::Use) {
      if (!make_directory(dir)) {
        ask(std::string("Błąd tworzenia katalogu: "_cp) + dir + std::string(";Grupa danych: "_cp) + gt.description +
            std::string(" nie została utworzona!"_cp));
      } else if (CREATEFILES(model_dir, dir, member_list(type), gt.description)) {
        made = true;
        if (cls == 0) {
          cls = new_class(code, type, dir);
          it.go_to(r);
          if (cls) change_row(it, {{"CLASS", Value::num(cls, 0, 6)}});
          if (cls && is_bank(type)) bank_classes.emplace_back(cls, type);
        }
      }
    }
    if (!made) {
      faulty = true;
      if (cls) marks().classes.insert(cls);
    } else if (cls) {
      marks().classes.erase(cls);
    }
  }
  if (faulty) {
    marks().sets.insert(set);
    if (branch) marks().branches.insert(branch);
  }
  add_departments(set, branch_name, bank_classes);
  ui_bridge::status(Value());
  h.go_to(set_record);
  return !stopped;
}

bool VERIFYALL(bool quiet) {
  RegistryTables tables;
  auto unfinished = [] {
    ask(std::string("Weryfikacja zestawów;nie została zakończona!"_cp));
    return false;
  };
  if (!tables.ok()) return unfinished();
  RunScope scope;
  marks() = Marks{};
  table::Area& h = heads();
  table::Area& g = groups();
  table::Area& it = items();
  table::Area& cl = classes();

  for (uint32_t r : rows_where(h, [] { return true; })) {
    h.go_to(r);
    const std::string code = text_of(h, "SETGROUP");
    // The directory the branch form gives a branch without one: the set's
    // groups are looked for below it, never in the current directory.
    if (!find_branch_of(code) &&
        !append_numbered(g, "GROUP", {{"SETGROUP", Value(code)},
                                      {"NAME", Value(code)},
                                      {"PATH", Value("\\TQ\\" + std::string(left(code, 8)) + "\\")}}))
      return unfinished();
    h.go_to(r);
    if (!VERIFYSET()) return unfinished();
  }

  auto set_and_branch = [&](int set) {
    if (!find_number(h, "SET", set)) return false;
    marks().sets.insert(set);
    if (find_branch_of(text_of(h, "SETGROUP"))) marks().branches.insert(number_of(g, "GROUP"));
    return true;
  };
  for (uint32_t r : rows_where(cl, [] { return true; })) {
    cl.go_to(r);
    const int cls = number_of(cl, "CLASS");
    const std::string type = text_of(cl, "TYPE"), path = text_of(cl, "PATH");
    bool fault = !group_type(type).known;
    if (!fault) {
      if (!find_row(it, [&] { return number_of(it, "CLASS") == cls; })) {
        fault = true;
      } else {
        const int set = number_of(it, "SET");
        const bool complete = FINDFILES(path, member_list(type));
        if (!find_number(h, "SET", set) || !find_branch_of(text_of(h, "SETGROUP"))) fault = true;
        else if (!complete) fault = true, set_and_branch(set);
      }
    }
    if (fault) marks().classes.insert(cls);
  }
  for (uint32_t r : rows_where(it, [] { return true; })) {
    it.go_to(r);
    const std::string type = text_of(it, "TYPE");
    const int set = number_of(it, "SET"), cls = number_of(it, "CLASS");
    if (!group_type(type).known || !find_number(h, "SET", set)) {
      it.go_to(r);
      delete_row(it);
      continue;
    }
    if (cls != 0 && !(find_number(cl, "CLASS", cls) && text_of(cl, "TYPE") == type)) {
      it.go_to(r);
      change_row(it, {{"CLASS", Value::num(0, 0, 6)}});
      set_and_branch(set);
    }
  }
  {
    FileLock lock(cl);
    if (!lock.ok()) return unfinished();
    bool all = false;
    for (uint32_t r : rows_where(cl, [] { return true; })) {
      cl.go_to(r);
      const int cls = number_of(cl, "CLASS");
      const std::string name = text_of(cl, "NAME"), path = text_of(cl, "PATH");
      if (find_row(it, [&] { return number_of(it, "CLASS") == cls; })) continue;
      if (directory_state(path) != DirectoryState::Missing) continue;
      int k = all ? 1
                  : ask(std::string("Nie przyporządkowana grupa danych:;"_cp) + name + ";" + path,
                        {std::string("Usuń"_cp), "Wszystkie", std::string("Pomiń"_cp)});
      if (k == 2) all = true;
      if (k == 1 || k == 2) {
        cl.go_to(r);
        delete_row(cl);
        marks().classes.erase(cls);
      }
    }
  }
  if (quiet && marks().any())
    ask(std::string("Weryfikacja zestawów zakończona.;;Stwierdzono braki - po ich usunięciu zweryfikuj ponownie!"_cp));
  else if (marks().any())
    ask(std::string("Weryfikacja zestawów zakończona.;;Pozycje wymagające modyfikacji,;"_cp) +
        std::string("zostały oznaczone znakiem: !;;Po usunięciu nieprawidłowości zweryfikuj ponownie!"_cp));
  else
    ask(std::string("Weryfikacja zestawów zakończona.;;Nie stwierdzono nieprawidłowości."_cp));
  return true;
}

}  // namespace kpr
