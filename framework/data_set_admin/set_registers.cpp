// The registers below a branch: its data sets, the data groups of a set and
// the directories (classes) of a data-group type, with the path check of a
// class that can make the directory and the group's files from a model.
#include <optional>

#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/data_set_admin/register_screen.h"
#include "framework/files/path_helpers.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr {

namespace {

using namespace data_set_admin;

// What the row forms of the three registers edit.
struct RowEdit {
  // Shared cells bound by cell_block to the two fields of the row being edited; both start as
  // empty text.
  std::shared_ptr<Value> first = std::make_shared<Value>(""), second = std::make_shared<Value>("");
  std::string modules;
  // Set by edit_in_row when the read ends on Esc; the Sp_ callbacks then refuse to save.
  bool cancelled = false;
  // The register's owner: the branch code and directory, the set.
  std::string branch_code, branch_dir;
  int set = 0;
  std::string set_name;
  std::string type;
  // Record of the item whose class is being chosen, so that the choice is written back to that
  // row.
  uint32_t item_record = 0;
};
RowEdit& row_edit() {
  // One static edit state serves the callbacks of all three registers; entering a register
  // overwrites its owner fields.
  static RowEdit e;
  return e;
}

// Mode "D" marks an add; any other mode, or one that is not text, is an update.
bool adding(const Value& mode) { return mode.is_text() && mode.text() == "D"; }

Value prefix_block(std::string prefix) {
  // A scope block that always answers the same fixed key prefix.
  return Value::block([prefix = std::move(prefix)](std::span<Value>) { return Value(prefix); });
}

// Edits the two cells in the row (Esc leaves).
void edit_in_row(int row, int col1, std::string pic1, const char* name1, int col2, std::string pic2,
                 const char* name2) {
  Array gets;
  // Two gets bound to the shared cells, read together in one modal read.
  gets.push_back(call("GETNEW", {Value(row), Value(col1), cell_block(row_edit().first), Value(name1), Value(pic1)}));
  gets.push_back(call("GETNEW", {Value(row), Value(col2), cell_block(row_edit().second), Value(name2), Value(pic2)}));
  call("READMODAL", {Value::array(std::move(gets))});
  // Key 27 is Esc; the last key is checked after the read returns.
  row_edit().cancelled = console().last_key() == 27;
}

// --- Sets ------------------------------------------------------------------

std::string set_row() {
  table::Area& h = heads();
  // Row text: the set's mark, then the symbol (4 wide), the name (40 wide) and the modules, padded
  // to 75 columns.
  return mark(marks().sets, number_of(h, "SET")) +
         padr(padr(text_of(h, "SYMBOL"), 4) + " " + padr(text_of(h, "NAME"), 40) + " " + INSYSTEMS(h.get("SYSTEMS")),
              75);
}

void register_set_callbacks() {
  using Args = std::span<Value>;
  functions::add("Ds_HEAD", [](Args a) {
    // Argument 1 is the screen row to write to.
    console().write(to_int(arg(a, 1).number()), 2, set_row());
    return Value();
  });
  functions::add("Us_HEAD", [](Args a) {
    table::Area& h = heads();
    RowEdit& e = row_edit();
    // Adding clears the cells; updating loads them from the current HEAD row, padded to the field
    // widths.
    const bool add = adding(arg(a, 1));
    *e.first = Value(padr(add ? std::string() : text_of(h, "SYMBOL"), 4));
    *e.second = Value(padr(add ? std::string() : text_of(h, "NAME"), 40));
    e.modules = add ? std::string() : text_of(h, "SYSTEMS");
    e.cancelled = false;
    return Value();
  });
  functions::add("Gt_HEAD", [](Args a) {
    // Symbol at column 3 in upper case, name at column 8.
    edit_in_row(to_int(arg(a, 1).number()), 3, "@!", "SYMBOL", 8, "", "NAME");
    return Value();
  });
  functions::add("Sp_HEAD", [](Args) {
    RowEdit& e = row_edit();
    if (e.cancelled) return Value(false);
    // A set without modules has no data groups: they are asked first.
    if (e.modules.empty() && !choose_modules(e.modules)) return Value(false);
    // Saving also needs at least one module after the chooser; an empty choice refuses the save.
    return Value(!e.modules.empty());
  });
  functions::add("Rp_HEAD", [](Args a) {
    table::Area& h = heads();
    RowEdit& e = row_edit();
    // next_number moves the table, so the record is taken first and each write is preceded by
    // go_to.
    const uint32_t record = h.recno();
    {
      // A new set is numbered after the highest under the file lock, and
      // written whole before the lock goes.
      std::optional<FileLock> lock;
      // Only an add takes the file lock and writes a new number and the branch code; an update
      // writes straight into the current record.
      if (adding(arg(a, 1))) {
        lock.emplace(h);
        const int set = next_number(h, "SET");
        h.go_to(record);
        h.put("SET", Value::num(set, 0, 6));
        h.put("SETGROUP", Value(e.branch_code));
      }
      h.go_to(record);
      h.put("SYMBOL", *e.first);
      h.put("NAME", *e.second);
      h.put("SYSTEMS", Value(e.modules));
      h.commit();
    }
    h.unlock();
    h.go_to(record);
    // VERIFYSET may move the tables, so HEAD is selected again and repositioned afterwards.
    VERIFYSET();
    table::select(kHeads);
    h.go_to(record);
    return Value();
  });
  // Before a set goes, its items are deleted under the items file lock; if the lock fails, the
  // callback answers false.
  functions::add("Kas_HEAD", [](Args) {
    table::Area& h = heads();
    table::Area& it = items();
    const uint32_t record = h.recno();
    const int set = number_of(h, "SET");
    FileLock lock(it);
    if (!lock.ok()) return Value(false);
    for (uint32_t r : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
      it.go_to(r);
      delete_row(it);
    }
    h.go_to(record);
    table::select(kHeads);
    return Value(true);
  });
}

// --- Data groups of a set --------------------------------------------------

std::string item_row() {
  table::Area& it = items();
  table::Area& cl = classes();
  const std::string type = text_of(it, "TYPE");
  const int cls = number_of(it, "CLASS");
  // The positions of both tables are put back afterwards, so the browser's current row does not
  // move.
  const uint32_t here = it.recno();
  GroupType gt = group_type(type);
  std::string text;
  if (!gt.known) {
    text = std::string("Nieznana grupa danych (przeprowadź weryfikację!)"_cp);
  } else {
    const uint32_t at_class = cl.recno();
    text = padr(gt.description, 25) + " ";
    // The class must also be of the item's type; a class number that points to a class of another
    // type shows as unassigned.
    if (cls != 0 && find_number(cl, "CLASS", cls) && text_of(cl, "TYPE") == type)
      text += padr(text_of(cl, "NAME"), 25) + " " + text_of(cl, "PATH");
    else
      text += std::string("BRAK PRZYPORZĄDKOWANIA!!!"_cp);
    cl.go_to(at_class);
  }
  it.go_to(here);
  return mark(marks().classes, cls) + padr(text, 75);
}

bool set_has_items(int set) {
  table::Area& it = items();
  const uint32_t here = it.recno();
  // True when any item belongs to this set; the items position is put back afterwards.
  bool any = find_row(it, [&] { return number_of(it, "SET") == set; });
  it.go_to(here);
  return any;
}

// The key prefix of a set, as the engine's SSS answers it.
std::string set_key(int set) { return call("SSS", {Value(set)}).text(); }

// The next (+1) or previous (-1) set of the branch that has items.
bool move_to_set(int step) {
  table::Area& h = heads();
  RowEdit& e = row_edit();
  // Finds the current set's row by its number under order 1; if it is not found, nothing moves.
  h.set_order(1);
  if (!find_number(h, "SET", e.set)) return false;
  h.set_order(1);
  // Back in key order from the set's row.
  const uint32_t start = h.recno();
  h.go_to(start);
  // Steps in key order until the table ends or a row of another branch comes up, skipping sets
  // that have no items. For example, from set 5 with step +1, the next set of the branch that has
  // items becomes current.
  for (h.skip(step); !h.eof() && !h.bof(); h.skip(step)) {
    if (text_of(h, "SETGROUP") != e.branch_code) break;
    if (set_has_items(number_of(h, "SET"))) {
      e.set = number_of(h, "SET");
      e.set_name = text_of(h, "NAME");
      return true;
    }
  }
  // No such set: HEAD goes back to the row where the walk started.
  h.go_to(start);
  return false;
}

void item_heading() {
  console().clear(3, 0, 3, 79);
  const std::string title = std::string("Grup danych zestawu danych: "_cp) + row_edit().set_name;
  // Centred on the title row in the same way as the register frame.
  console().write(3, std::max(0, int(40 - title.size() / 2)), title);
}

void print_items();

// The register's owners from the current rows: the set of HEAD, its branch.
void take_set() {
  table::Area& h = heads();
  RowEdit& e = row_edit();
  // Also called by EWICLASS once HEAD is on the item's set.
  e.set = number_of(h, "SET");
  e.set_name = text_of(h, "NAME");
  e.branch_code = text_of(h, "SETGROUP");
  e.branch_dir.clear();
  table::Area& g = groups();
  const uint32_t here = g.recno();
  // The branch directory stays empty when the branch is not found; GROUP's position is put back.
  if (find_branch_of(e.branch_code)) e.branch_dir = text_of(g, "PATH");
  g.go_to(here);
}

}  // namespace

void EWIHEAD() {
  // The HEAD callbacks are registered before the register runs.
  register_set_callbacks();
  table::Area& g = groups();
  RowEdit& e = row_edit();
  e.branch_code = text_of(g, "SETGROUP");
  e.branch_dir = text_of(g, "PATH");
  RegisterScreen s;
  s.table = kHeads;
  s.order = 1;
  // Shows only this branch's rows: the key prefix is the branch code, padded to 15 characters and
  // upper-cased.
  s.scope = prefix_block(upper852(padr(e.branch_code, 15)));
  s.short_name = "HEAD";
  s.title = std::string("Zestawy danych oddziału: "_cp) + e.branch_code;
  s.headings = padr("Sym.", 5) + padr("Nazwa zestawu", 41) + std::string("Moduły"_cp);
  // Own labels for commands 1 and 2, command 3 not offered, and the engine's add, update and
  // delete at 4 to 6.
  s.commands = {std::string("Składowe"_cp), "Weryfikacja", "", kEngine, kEngine, kEngine};
  // Both commands need a current row; neither ends the register.
  s.run_command = [](int command) {
    table::Area& h = heads();
    if (h.eof()) return false;
    if (command == 1) EWIITEM();
    if (command == 2) VERIFYSET();
    return false;
  };
  run_register(s);
}

void EWIITEM() {
  take_set();
  RowEdit& e = row_edit();
  // A set with no items has nothing to list, so the operator is told and no register opens.
  if (!set_has_items(e.set)) {
    ask(std::string("Nie przyporządkowano modułów wymagających grup danych"_cp));
    return;
  }
  functions::add("Ds_ITEM", [](std::span<Value> a) {
    console().write(to_int(arg(a, 1).number()), 2, item_row());
    return Value();
  });
  RegisterScreen s;
  s.table = kItems;
  s.order = 1;
  // The scope text is shared with run_command, so Next and Previous can point the browser at
  // another set.
  auto scope = std::make_shared<std::string>(set_key(e.set));
  s.scope = Value::block([scope](std::span<Value>) { return Value(*scope); });
  s.short_name = "ITEM";
  s.title = std::string("Grup danych zestawu danych: "_cp) + e.set_name;
  s.headings = padr("Typ grupy danych", 26) + padr("Nazwa grupy", 26) + std::string("Ścieżka"_cp);
  s.commands = {"Lista grup danych", std::string("Następny"_cp), "Poprzedni", "", "", "", "Wydrukuj"};
  s.run_command = [scope](int command) {
    if (command == 1 && !items().eof()) EWICLASS();
    // Next and Previous move to the neighbouring set of the branch that has items, seek the items
    // to its key and redraw the title.
    if ((command == 2 || command == 3) && move_to_set(command == 2 ? 1 : -1)) {
      *scope = set_key(row_edit().set);
      table::select(kItems);
      items().set_order(1);
      items().seek(Value(*scope), true);
      item_heading();
    }
    // Command 7 prints every item of the current set.
    if (command == 7) print_items();
    return false;
  };
  run_register(s);
}

// --- Classes of a type -------------------------------------------------------

namespace {

std::string class_row() {
  table::Area& cl = classes();
  const int cls = number_of(cl, "CLASS");
  // A ">" marks the class that the current item is assigned to.
  const std::string chosen = items().used() && number_of(items(), "CLASS") == cls ? ">" : " ";
  return mark(marks().classes, cls) + chosen + padr(padr(text_of(cl, "NAME"), 40) + " " + text_of(cl, "PATH"), 74);
}

bool other_class_with(const char* field, const std::string& value, uint32_t own) {
  table::Area& cl = classes();
  const std::string& type = row_edit().type;
  // Looks for another class of the edited type, skipping record own. PATH is compared as a
  // directory; other fields are compared case-insensitively through upper852.
  return find_row(cl, [&] {
    return cl.recno() != own && text_of(cl, "TYPE") == type &&
           (std::string(field) == "PATH" ? same_directory(text_of(cl, field), value)
                                          : upper852(text_of(cl, field)) == upper852(value));
  });
}

void register_class_callbacks() {
  using Args = std::span<Value>;
  functions::add("Ds_CLASS", [](Args a) {
    console().write(to_int(arg(a, 1).number()), 2, class_row());
    return Value();
  });
  functions::add("Us_CLASS", [](Args a) {
    table::Area& cl = classes();
    RowEdit& e = row_edit();
    if (adding(arg(a, 1))) {
      *e.first = Value(padr(e.branch_code, 40));
      *e.second = Value(padr(stored_directory(e.branch_dir + group_type(e.type).subdirectory), 40));
    } else {
      *e.first = Value(padr(text_of(cl, "NAME"), 40));
      *e.second = Value(padr(text_of(cl, "PATH"), 40));
    }
    e.cancelled = false;
    return Value();
  });
  functions::add("Gt_CLASS", [](Args a) {
    // Name at column 4 and path at column 45, both with upper-case pictures.
    edit_in_row(to_int(arg(a, 1).number()), 4, "@!", "NAME", 45, "@!S34", "PATH");
    return Value();
  });
  functions::add("Sp_CLASS", [](Args a) {
    RowEdit& e = row_edit();
    if (e.cancelled) return Value(false);
    table::Area& cl = classes();
    const uint32_t record = cl.recno();
    // On an add, own is 0 instead of the current record.
    const uint32_t own = adding(arg(a, 1)) ? 0 : record;
    // Every exit puts CLASS back on the edited record and selects it again.
    auto back = [&](bool ok) {
      cl.go_to(record);
      table::select(kClasses);
      return Value(ok);
    };
    const std::string name = cell_text(e.first);
    // An empty name is refused.
    if (name.empty()) {
      ask("Nazwa musi być podana!"_cp);
      return back(false);
    }
    // A duplicate name within the type is refused; a duplicate path only brings a warning.
    if (other_class_with("NAME", name, own)) {
      ask(std::string("Nazwa już wykorzystywana przez; ten typ danych!"_cp));
      return back(false);
    }
    std::string path = cell_text(e.second);
    // SPR_PATH rewrites path to its stored form and may make the directory and files; if it
    // answers false, the save is refused.
    if (!SPR_PATH(path, e.type)) return back(false);
    *e.second = Value(padr(path, 40));
    if (other_class_with("PATH", path, own)) ask(std::string("Ścieżka już wykorzystywana przez; ten typ danych!"_cp));
    return back(true);
  });
  functions::add("Rp_CLASS", [](Args a) {
    table::Area& cl = classes();
    RowEdit& e = row_edit();
    const uint32_t record = cl.recno();
    {
      std::optional<FileLock> lock;
      if (adding(arg(a, 1))) {
        lock.emplace(cl);
        const int n = next_number(cl, "CLASS");
        cl.go_to(record);
        cl.put("CLASS", Value::num(n, 0, 6));
        cl.put("TYPE", Value(e.type));
      }
      cl.go_to(record);
      cl.put("NAME", Value(cell_text(e.first)));
      cl.put("PATH", Value(stored_directory(cell_text(e.second))));
      cl.commit();
    }
    cl.go_to(record);
    // After a save, the class's mark is removed.
    marks().classes.erase(number_of(cl, "CLASS"));
    table::select(kClasses);
    return Value();
  });
  functions::add("Kas_CLASS", [](Args) {
    table::Area& cl = classes();
    table::Area& it = items();
    const uint32_t record = cl.recno(), item = it.recno();
    const int cls = number_of(cl, "CLASS");
    // Deleting a class unassigns it: every item that referenced it gets class 0 and then shows as
    // unassigned.
    for (uint32_t r : rows_where(it, [&] { return number_of(it, "CLASS") == cls; })) {
      it.go_to(r);
      change_row(it, {{"CLASS", Value::num(0, 0, 6)}});
    }
    it.go_to(item);
    cl.go_to(record);
    table::select(kClasses);
    return Value(true);
  });
}

}  // namespace

void EWICLASS() {
  RowEdit& e = row_edit();
  table::Area& h = heads();
  const uint32_t at_set = h.recno();
  // HEAD is moved to the item's set only to refresh the owner fields, then put back.
  if (find_number(h, "SET", number_of(items(), "SET"))) take_set();
  h.go_to(at_set);
  e.type = text_of(items(), "TYPE");
  e.item_record = items().recno();
  GroupType gt = group_type(e.type);
  // An item whose type the lookup does not know cannot be assigned a class.
  if (!gt.known) {
    ask(std::string("UWAGA! Błęd w definicji zestawu.;ZWERYFIKUJ zestawy danych!"_cp));
    return;
  }
  register_class_callbacks();
  RegisterScreen s;
  s.table = kClasses;
  // Order 2 with the type padded to 6 as the key prefix, so only classes of this type are listed.
  s.order = 2;
  s.scope = prefix_block(padr(e.type, 6));
  s.short_name = "CLASS";
  s.title = std::string("Wybór grupy danych typu: "_cp) + gt.description + std::string(" dla zestawu: "_cp) + e.set_name;
  s.headings = " " + padr("Nazwa grupy danych", 41) + std::string("Ścieżka"_cp);
  s.commands = {"Wybierz", "", "", kEngine, kEngine, kEngine};
  s.run_command = [](int command) {
    // Only command 1 on a current class row does anything.
    if (command != 1 || classes().eof()) return false;
    table::Area& it = items();
    // Returns to the item recorded on entry, whatever row items is on now.
    it.go_to(row_edit().item_record);
    // Assigned under the item's record lock; the register ends.
    change_row(it, {{"CLASS", Value::num(number_of(classes(), "CLASS"), 0, 6)}});
    return true;
  };
  run_register(s);
}

// --- The path check of a class -------------------------------------------------

namespace {

// Makes the type's files in `path` from a model class chosen by the
// operator; false when nothing was made.
bool create_from_model(const std::string& path, const std::string& type, const GroupType& gt) {
  table::Area& cl = classes();
  const uint32_t here = cl.recno();
  std::vector<std::pair<std::string, std::string>> models;  // label, path
  // Models are the other classes of the same type; any class already in the target directory is
  // skipped.
  for (uint32_t r : rows_where(cl, [&] { return text_of(cl, "TYPE") == type; })) {
    cl.go_to(r);
    if (same_directory(text_of(cl, "PATH"), path)) continue;
    models.emplace_back(padr(text_of(cl, "NAME"), 30) + " " + text_of(cl, "PATH"), text_of(cl, "PATH"));
  }
  cl.go_to(here);
  if (models.empty()) {
    ask("Brak grup danych typu: " + gt.description);
    return false;
  }
  Array labels;
  for (const auto& m : models) labels.push_back(Value(m.first));
  Value k = call("MYALERT", {Value(std::string("Wybierz grupę danych;na podstawie której;stworzyć nową grupę."_cp)),
                             Value::array(std::move(labels)), Value(), Value(), Value(1)});
  const int n = k.is_number() ? to_int(k.number()) : 0;
  // Esc or an answer out of range makes nothing.
  if (n < 1 || size_t(n) > models.size()) return false;
  const std::string model = models[size_t(n - 1)].second;
  const Value members = member_list(type);
  // The model directory must be usable and hold all of the type's files before anything is made.
  if (directory_state(model) != DirectoryState::Usable || !FINDFILES(model, members)) {
    ask(std::string("Brak zbiorów;lub brak dostępu;lub nieprawidłowa ścieżka"_cp));
    return false;
  }
  // The directory is made before the files are copied; a failure at either step is reported and
  // answers false.
  if (!make_directory(path)) {
    ask(std::string("Błąd tworzenia ścieżki!;(Brak praw dostępu lub niepoprawna ścieżka)"_cp));
    return false;
  }
  if (!CREATEFILES(model, path, members, gt.description)) {
    ask(std::string("Błąd tworzenia zbiorów!"_cp));
    return false;
  }
  return true;
}

}  // namespace

bool SPR_PATH(std::string& path, std::string_view type_code) {
  // typed keeps the form used to reach the disk; path is rewritten to the stored form for the
  // caller and for messages.
  const std::string typed = PATHSLASH(alltrim(path));
  path = stored_directory(typed);
  const std::string type(type_code);
  const GroupType gt = group_type(type);
  const Value members = member_list(type);
  switch (directory_state(typed)) {
    case DirectoryState::NoAccess:
      ask(std::string("Brak dostępu do istniejącego katalogu:;"_cp) + path);
      return false;
    // Directory not found: for a type with no member files, only the directory is made; otherwise
    // it is made along with the files from a model.
    case DirectoryState::Missing: {
      const std::string q = gt.members.empty()
                                ? std::string("Założyć katalog: "_cp) + path + std::string(";dla zbiorów typu: "_cp) +
                                      gt.description + " ?"
                                : std::string("Założyć katalog: "_cp) + path + std::string(";i zbiory typu: "_cp) +
                                      gt.description + std::string(" w tym katalogu ?"_cp);
      // Any answer other than the first, "Tak", refuses the path.
      if (ask(q, {"Tak", "Nie"}) != 1) return false;
      if (gt.members.empty()) {
        if (make_directory(typed)) return true;
        ask(std::string("Błąd tworzenia ścieżki!;(Brak praw dostępu lub niepoprawna ścieżka)"_cp));
        return false;
      }
      return create_from_model(typed, type, gt);
    }
    case DirectoryState::Usable: break;
  }
  Value missing;
  // The directory exists, so absent files are offered. Answer 3 lists them and asks again, 1 makes
  // them from a model, and any other answer accepts the path as it is.
  while (!FINDFILES(typed, members, &missing)) {
    const std::string q = std::string("Założyć zbiory typu: "_cp) + gt.description +
                          std::string(" w katalogu: "_cp) + path + " ?";
    const int k = ask(q, {"Tak", "Nie", std::string("Pokaż brakujące zbiory"_cp)});
    if (k == 3) {
      std::string list = std::string("Brakujące zbiory:"_cp);
      for (const Value& f : missing.arr()) list += ";" + f.text();
      ask(list);
      continue;
    }
    if (k == 1) return create_from_model(typed, type, gt);
    break;
  }
  // Reached when every file is present or the operator declines to make them.
  return true;
}

// --- The print of a set's data groups ----------------------------------------

namespace {

void print_items() {
  RowEdit& e = row_edit();
  table::Area& it = items();
  const uint32_t here = it.recno();
  std::vector<std::string> rows;
  // Each row is formatted exactly as in the register.
  for (uint32_t r : rows_where(it, [&] { return number_of(it, "SET") == e.set; })) {
    it.go_to(r);
    rows.push_back(item_row());
  }
  it.go_to(here);
  // The heading matches the register's, with one extra leading space.
  print_set_groups(e.set_name, " " + padr("Typ grupy danych", 26) + padr("Nazwa grupy", 26) + std::string("Ścieżka"_cp), rows);
}

}  // namespace

}  // namespace kpr
