// Branches and data sets.
#include "framework/data_sets/data_sets.h"

#include <ctime>
#include <functional>
#include <initializer_list>
#include <vector>

#include "framework/module_identity.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "framework/users/users_internal.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr int kHeads = 20, kItems = 21, kClasses = 22, kGroups = 23, kDepts = 24;

struct BankCodes {
  std::string fa_dept, fa_state, do_dept, do_state;
};

struct DataSetState {
  Value current;
  BankCodes bank;
  bool single = false;
  BankCodes pending;  // taken while a set is read, kept when it becomes current
};

DataSetState& state() {
  static DataSetState s;
  return s;
}

std::string trim(std::string_view s) { return std::string(alltrim(s)); }

Value call(std::string_view name, std::initializer_list<Value> args) {
  if (!functions::exists(name)) return {};
  std::vector<Value> a(args);
  return functions::call(name, a);
}

bool open_table(int id) { return call("VANTOPEN", {Value(id)}).logical(); }
void close_table(int id) { call("VANTCLOSE", {Value(id)}); }

table::Area* area_of(std::string_view alias) {
  int n = table::area_of(alias);
  return n > 0 ? &table::area(n) : nullptr;
}

int number_field(table::Area& a, const char* name) { return to_int(a.get(name).number()); }
std::string text_field(table::Area& a, const char* name) { return a.get(name).text(); }

bool chosen(const Value& chooser, const Value& key) { return call("CHOOSED", {chooser, key}).logical(); }

std::string key_text(double n) { return call("SSS", {Value(n)}).text(); }

// Seeks a number in an order whose key is SSS(number); a walk when the
// order cannot answer.
bool seek_number(table::Area& a, int order, const char* field, int n) {
  if (order <= a.order_count()) {
    a.set_order(order);
    if (a.seek(Value(key_text(n)), false)) return true;
  }
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip())
    if (number_field(a, field) == n) return true;
  return false;
}

// A filter closure evaluated with its table's area selected.
using Filter = std::function<bool()>;

Filter filter_of(const Value& block, const char* alias, Filter fallback) {
  if (!block.is_block()) return fallback;
  return [block, alias]() {
    int n = table::area_of(alias);
    table::AreaScope scope(n > 0 ? n : table::current_area());
    return block.call().logical();
  };
}

Value user_field(const char* name) {
  table::Area* uz = area_of(kUsersAlias);
  if (!uz || !uz->used()) return Value("");
  return uz->get(name);
}

Filter default_branch_filter() {
  return [] {
    table::Area* g = area_of("GROUP");
    return g && chosen(user_field("GROUPS"), Value(number_field(*g, "GROUP")));
  };
}

Filter default_set_filter() {
  return [] {
    table::Area* h = area_of("HEAD");
    if (!h || !chosen(user_field("SETS"), Value(number_field(*h, "SET")))) return false;
    int module = USER_SYSTEM();
    return module == 0 || chosen(h->get("SYSTEMS"), Value(module));
  };
}

struct Filters {
  Filter branch, set;
};

Filters filters_of(const Value& bf, const Value& sf) {
  return {filter_of(bf, "GROUP", default_branch_filter()), filter_of(sf, "HEAD", default_set_filter())};
}

// Rows of HEAD with the branch code, in the first order, that the set
// filter allows.
template <class Fn>
void for_each_set_of(const std::string& code, const Filter& allowed, Fn fn) {
  table::Area* h = area_of("HEAD");
  if (!h) return;
  h->set_order(h->order_count() >= 1 ? 1 : 0);
  for (h->go_top(); !h->eof(); h->skip())
    if (text_field(*h, "SETGROUP") == code && allowed()) {
      if (!fn(*h)) return;
    }
}

int pick(std::string_view title, const std::vector<std::string>& labels, const std::vector<int>& values,
         int current) {
  Array l;
  int start = 1;
  for (size_t i = 0; i < labels.size(); ++i) {
    l.push_back(Value(labels[i]));
    if (values[i] == current) start = int(i) + 1;
  }
  Value args[] = {Value(title), Value::array(std::move(l)), Value(), Value(), Value(start)};
  if (!functions::exists("MYALERT")) return 0;
  int n = to_int(functions::call("MYALERT", args).number());
  return n >= 1 && size_t(n) <= values.size() ? values[size_t(n) - 1] : 0;
}

bool branch_allowed(const Filters& f) {
  table::Area* g = area_of("GROUP");
  if (!g || !f.branch()) return false;
  bool any = false;
  for_each_set_of(text_field(*g, "SETGROUP"), f.set, [&](table::Area&) {
    any = true;
    return false;
  });
  return any;
}

std::string directory_of(const Value& descriptor, std::string_view type) {
  const Value& groups = at(descriptor, dsd::Groups);
  if (!groups.is_array()) return {};
  for (const Value& pair : groups.arr())
    if (at(pair, 1).is_text() && at(pair, 1).text() == type) return trim(at(at(pair, 2), 1).text());
  return {};
}


// A data set's directories come from the shared registry tables, which
// anyone with access to the data may edit: a directory that would lead out
// of the installation (a ".." above it, a host path elsewhere, a symbolic
// link to another place) is not used, and the user is told which one.
bool directories_inside(const Value& descriptor) {
  const Value& groups = at(descriptor, dsd::Groups);
  if (!groups.is_array()) return true;
  for (const Value& pair : groups.arr()) {
    std::string dir = trim(at(at(pair, 2), 1).text());
    if (dir.empty()) continue;
    if (paths::leaves_root(dir) || !paths::inside_installation(paths::to_host(dir))) {
      ui_bridge::alert(std::string("Katalog zestawu danych leży poza katalogiem instalacji:;"_cp) + dir +
                       std::string(";Zestaw danych nie może być użyty."_cp));
      return false;
    }
  }
  return true;
}

// The department of a class: {DEPT, STATE}, blanks when none.
std::pair<std::string, std::string> department_of(int cls) {
  table::Area* d = area_of("DEPTS");
  if (!d || !seek_number(*d, 2, "CLASS", cls)) return {"", ""};
  return {text_field(*d, "DEPT"), text_field(*d, "STATE")};
}

}  // namespace

// --- The descriptor --------------------------------------------------------

Value empty_data_set_descriptor() {
  Array a(26, Value(""));
  a[dsd::Set - 1] = Value(0);
  a[dsd::Branch - 1] = Value(0);
  a[dsd::Groups - 1] = Value::array();
  return Value::array(std::move(a));
}

namespace {
Value& current_descriptor() {
  Value& c = state().current;
  if (!c.is_array()) c = empty_data_set_descriptor();
  return c;
}

}  // namespace

void SETDRVRNEW(const Value& descriptor) {
  if (descriptor.is_array()) state().current = deep_copy(descriptor);
}
Value SETDRVRTAKE() { return current_descriptor(); }
Value SETDRVRPAR(int n) { return at(current_descriptor(), size_t(n)); }

Value SETDRVRCLASS(std::string_view type, bool* found) {
  const Value& groups = at(current_descriptor(), dsd::Groups);
  if (groups.is_array())
    for (const Value& pair : groups.arr())
      if (at(pair, 1).is_text() && at(pair, 1).text() == type) {
        if (found) *found = true;
        return deep_copy(at(pair, 2));
      }
  if (found) *found = false;
  return {};
}

std::string SETDRVRPATH(std::string_view type) { return directory_of(current_descriptor(), type); }

bool SETDRVRSINGLETON(const Value& flag) {
  bool previous = state().single;
  if (flag.is_logical()) state().single = flag.logical();
  return previous;
}

// --- The parameter file ----------------------------------------------------

bool READCONFIG(const Value& type, const Value& descriptor, bool* found) {
  if (found) *found = true;
  if (!type.is_text()) return true;
  const std::string file = module_parameter_file_name();
  // Only the module's parameters come from the data set: a file that holds
  // other names (a DIRINST, say) must not change them here.
  const mem::Names only_parameters = mem::Names::prefix("MEM");
  std::string path = directory_of(descriptor, type.text()) + file;
  if (paths::find_existing(path)) {
    mem::restore(path, only_parameters);
    return true;
  }
  if (found) *found = false;
  ui_bridge::alert(std::string("Brak zbioru parametrów modułu: "_cp) + GCFGNSS());
  std::string old = directory_of(current_descriptor(), type.text()) + file;
  if (paths::find_existing(old)) mem::restore(old, only_parameters);
  return false;
}

// --- The last choice -------------------------------------------------------

std::string last_choice_file_name() {
  return "LAST_" + padl(std::to_string(std::max(USER_SYSTEM(), 0)), 3, '0') + ".CFG";
}

bool SETDCOLD(bool write, int& branch, int& set) {
  const std::string name = last_choice_file_name();
  if (write) return WRITEARRAY(name, make_array({Value(branch), Value(set)}));
  Value read;
  if (READARRAY(name, read) && read.is_array() && read.arr().size() >= 2) {
    branch = to_int(at(read, 1).number());
    set = to_int(at(read, 2).number());
  }
  auto entries = paths::list(name);
  if (entries.size() != 1) return false;
  std::time_t t = entries[0].modified;
  std::tm tm{};
  localtime_r(&t, &tm);
  return make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) == today();
}

// --- Reading a set ---------------------------------------------------------

namespace {

bool read_set(Value& descriptor, int branch, int set, const Value& type, const Filters& f) {
  table::Area* g = area_of("GROUP");
  table::Area* h = area_of("HEAD");
  table::Area* it = area_of("ITEM");
  table::Area* cl = area_of("CLASS");
  if (!g || !h || !it || !cl) return false;
  if (g->eof() || number_field(*g, "GROUP") != branch)
    if (!seek_number(*g, 2, "GROUP", branch)) return false;
  if (!f.branch()) return false;
  if (h->eof() || number_field(*h, "SET") != set)
    if (!seek_number(*h, 2, "SET", set)) return false;
  if (text_field(*h, "SETGROUP") != text_field(*g, "SETGROUP") || !f.set()) return false;

  Value d = empty_data_set_descriptor();
  Array& e = d.arr();
  e[dsd::Set - 1] = Value(number_field(*h, "SET"));
  e[dsd::SetName - 1] = h->get("NAME");
  e[dsd::BranchCode - 1] = g->get("SETGROUP");
  e[dsd::Branch - 1] = Value(number_field(*g, "GROUP"));
  e[dsd::BranchName - 1] = g->get("NAME");
  const char* company[] = {"NAZWA1", "NAZWA2", "NAZWA3", "KOD_POCZ", "MIASTO", "ULICA", "TELEFON", "FAX", "NIP",
                           "NAZWAF1", "NAZWAF2", "NAZWAF3", "NAZWAF4", "NAZWAF5", "WALUTA"};
  for (size_t i = 0; i < std::size(company); ++i) e[dsd::Company1 - 1 + i] = g->get(company[i]);
  e[dsd::Modules - 1] = h->get("SYSTEMS");
  e[dsd::BranchDir - 1] = g->get("PATH");
  e[dsd::Regon - 1] = g->get("REGON");
  e[dsd::Header6 - 1] = g->get("NAZWAF6");
  e[dsd::Header7 - 1] = g->get("NAZWAF7");

  BankCodes bank;
  bool depts_opened = false;
  Array groups;
  it->set_order(0);
  for (it->go_top(); !it->eof(); it->skip()) {
    if (number_field(*it, "SET") != set) continue;
    int cls = number_field(*it, "CLASS");
    std::string item_type = text_field(*it, "TYPE");
    if (!seek_number(*cl, 1, "CLASS", cls) || text_field(*cl, "TYPE") != item_type) continue;
    Value value = make_array({Value(trim(text_field(*cl, "PATH"))), Value(cls), cl->get("NAME"), Value(item_type)});
    bool replaced = false;
    for (Value& pair : groups)
      if (at(pair, 1).text() == item_type) at_ref(pair, 2) = value, replaced = true;
    if (!replaced) groups.push_back(make_array({Value(item_type), value}));
    if (item_type == "03_BA1" || item_type == "03_BA2") {
      if (!area_of("DEPTS")) depts_opened = open_table(kDepts);
      auto [dept, st] = department_of(cls);
      (item_type == "03_BA1" ? bank.fa_dept : bank.do_dept) = dept;
      (item_type == "03_BA1" ? bank.fa_state : bank.do_state) = st;
    }
  }
  if (depts_opened) close_table(kDepts);
  e[dsd::Groups - 1] = Value::array(std::move(groups));
  if (!directories_inside(d) || !READCONFIG(type, d)) return false;
  state().pending = bank;
  descriptor = d;
  return true;
}

}  // namespace

bool SETDRVRREAD(Value& descriptor, int branch, int set, const Value& type, const Value& branch_filter,
                 const Value& set_filter) {
  return read_set(descriptor, branch, set, type, filters_of(branch_filter, set_filter));
}

// --- The dialogs -----------------------------------------------------------

namespace {

int choose_branch(int branch, const Filters& f, bool& single, int* offered = nullptr) {
  table::Area* g = area_of("GROUP");
  if (!g) return -1;
  for (;;) {
    std::vector<std::string> labels;
    std::vector<int> values;
    g->set_order(g->order_count() >= 1 ? 1 : 0);
    for (g->go_top(); !g->eof(); g->skip())
      if (branch_allowed(f)) {
        labels.push_back(trim(text_field(*g, "SETGROUP")));
        values.push_back(number_field(*g, "GROUP"));
      }
    if (offered) *offered = int(values.size());
    int got;
    if (values.empty()) {
      got = -1;
    } else if (values.size() == 1) {
      single = true;
      got = values[0];
    } else {
      single = false;
      got = pick("Wybierz oddział"_cp, labels, values, branch);
    }
    if (got <= 0) {
      g->set_order(0);
      if (table::Area* h = area_of("HEAD")) h->set_order(0);
      return got;
    }
    // Another workstation may have changed the registry meanwhile.
    if (seek_number(*g, 2, "GROUP", got) && branch_allowed(f)) {
      g->set_order(0);
      if (table::Area* h = area_of("HEAD")) h->set_order(0);
      return got;
    }
  }
}

int choose_set(int branch, int set, const Filters& f, bool& single) {
  table::Area* g = area_of("GROUP");
  if (!g || !seek_number(*g, 2, "GROUP", branch) || !f.branch()) return 0;
  const std::string code = text_field(*g, "SETGROUP");
  for (;;) {
    std::vector<std::string> labels;
    std::vector<int> values;
    for_each_set_of(code, f.set, [&](table::Area& h) {
      labels.push_back(trim(text_field(h, "NAME")));
      values.push_back(number_field(h, "SET"));
      return true;
    });
    int got;
    if (values.empty()) return -1;
    if (values.size() == 1) {
      single = true;
      got = values[0];
    } else {
      single = false;
      got = pick("Wybierz zestaw danych"_cp, labels, values, set);
    }
    if (got == 0) return 0;
    table::Area* h = area_of("HEAD");
    if (h && seek_number(*h, 2, "SET", got) && text_field(*h, "SETGROUP") == code && f.set()) return got;
  }
}

bool choose(int& branch, int& set, const Filters& f, bool& single) {
  const int entry_branch = branch, entry_set = set;
  bool done = false, single_branch = false, single_set = false;
  for (;;) {
    int offered = 0;
    int b = choose_branch(branch, f, single_branch, &offered);
    if (b == -1) {
      ui_bridge::alert("Nie jesteś uprawniony;do pracy w żadnym oddziale!"_cp);
      break;
    }
    if (b == 0) break;
    branch = b;
    int s = choose_set(branch, set, f, single_set);
    if (s == -1) {
      ui_bridge::alert("Nie jesteś uprawniony;do żadnego zestawu danych!"_cp);
    } else if (s != 0) {
      set = s;
      done = true;
      break;
    }
    if (offered <= 1) break;
  }
  if (!done) branch = entry_branch, set = entry_set;
  single = done && single_branch && single_set;
  return done;
}

}  // namespace

bool SETDCCHOOSE(int& branch, int& set, const Value& branch_filter, const Value& set_filter, bool& single) {
  return choose(branch, set, filters_of(branch_filter, set_filter), single);
}

int SETDCGROUP(int branch, const Value& branch_filter, const Value& set_filter, bool& single) {
  return choose_branch(branch, filters_of(branch_filter, set_filter), single);
}

int SETDCSET(int branch, int set, const Value& branch_filter, const Value& set_filter, bool& single) {
  return choose_set(branch, set, filters_of(branch_filter, set_filter), single);
}

// --- The choice ------------------------------------------------------------

bool POBRANIEZESTAWU(const Value& type, bool use_last, bool quiet, const Value& branch_filter,
                     const Value& set_filter) {
  const bool users_open = table::area_of(kUsersAlias) > 0;
  Value descriptor = deep_copy(current_descriptor());
  int branch = to_int(at(descriptor, dsd::Branch).number());
  int set = to_int(at(descriptor, dsd::Set).number());
  if (functions::exists("CAN_OPEN") && !call("CAN_OPEN", {Value(20)}).logical()) {
    ui_bridge::alert("Wybór zestawu danych nie jest możliwy;z powodu zbyt dużej liczby otwartych zbiorów."_cp);
    return false;
  }
  int previous = table::current_area();
  bool ok = OPENUSER();
  if (ok) {
    table::Area& uz = table::area(table::area_of(kUsersAlias));
    users_detail::find_by_number(uz, USER_STR());
  }
  std::vector<int> opened;
  for (int id : {kHeads, kItems, kClasses, kGroups}) {
    if (!ok) break;
    ok = open_table(id);
    if (ok) opened.push_back(id);
  }
  bool result = false;
  if (ok) {
    Filters f = filters_of(branch_filter, set_filter);
    bool valid = SETDCOLD(false, branch, set);
    if (valid && use_last) result = read_set(descriptor, branch, set, type, f);
    if (!result) {
      bool single = false;
      if (choose(branch, set, f, single) && read_set(descriptor, branch, set, type, filters_of({}, {}))) {
        // The dialogs may have left the rows elsewhere; read_set positioned them.
        result = true;
        state().single = single;
        if (single && !use_last && !quiet)
          ui_bridge::alert(std::string("W module: "_cp) + GCFGNSS() +
                           std::string(";masz dostęp do jednego zestawu danych:;"_cp) +
                           trim(at(descriptor, dsd::SetName).text()) + " (" +
                           trim(at(descriptor, dsd::BranchName).text()) + ")");
        SETDCOLD(true, branch, set);
      }
    }
    if (result) {
      state().bank = state().pending;
      state().current = descriptor;
    }
  }
  for (int id : opened) close_table(id);
  if (!users_open && table::area_of(kUsersAlias) > 0) close_table(kUsersTable);
  table::select(previous);
  return result;
}

bool SETDRVRGET(const Value& type, bool use_last, bool quiet, const Value& branch_filter, const Value& set_filter) {
  if (use_last) {
    Value handed = call("SETDATA", {Value(1)});
    if (handed.is_text() && !handed.text().empty()) {
      Value d = S2A(handed.text());
      if (d.is_array() && d.arr().size() == 26 && chosen(at(d, dsd::Modules), Value(USER_SYSTEM()))) {
        if (!directories_inside(d)) return false;
        SETDRVRNEW(d);
        return READCONFIG(type, d);
      }
    }
  }
  bool ok = POBRANIEZESTAWU(type, use_last, quiet, branch_filter, set_filter);
  if (ok) SETDRVRBUF(current_descriptor());
  return ok;
}

void SETDRVRBUF(const Value& descriptor) {
  Value r = call("SETDATA", {Value(1), Value(A2S(descriptor)), Value(true)});
  if (r.is_logical() && !r.logical()) call("SETDATA", {Value(1), Value("")});
}

// --- Bank departments and helpers without callers ---------------------------

std::string IDENTFA() { return state().bank.fa_dept; }
std::string IDENTDO() { return state().bank.do_dept; }
bool REJESTRFA(const Value& x) { return x.is_text() && x.text() == state().bank.fa_state; }
bool REJESTRDO(const Value& x) { return x.is_text() && x.text() == state().bank.do_state; }

Value GETSETS(const Value& module_filter, const Value& set_filter) {
  Array out;
  table::Area* h = area_of("HEAD");
  table::Area* g = area_of("GROUP");
  if (!h) return Value::array();
  table::AreaScope scope(h->number());
  h->set_order(h->order_count() >= 1 ? 1 : 0);
  for (h->go_top(); !h->eof(); h->skip()) {
    if (module_filter.is_block() && !module_filter.call().logical()) continue;
    if (set_filter.is_block() && !set_filter.call().logical()) continue;
    std::string code = text_field(*h, "SETGROUP");
    Value branch;
    if (g) {
      g->set_order(0);
      for (g->go_top(); !g->eof(); g->skip())
        if (text_field(*g, "SETGROUP") == code) {
          branch = Value(number_field(*g, "GROUP"));
          break;
        }
    }
    Value name = h->get("NAME");
    int set = number_field(*h, "SET");
    out.push_back(make_array({Value(code + " " + name.text()), Value(set),
                              make_array({Value(code), branch, name, Value(set)})}));
  }
  return Value::array(std::move(out));
}

Value CHOOSESETS(const Value& module, bool current) {
  int previous = table::current_area();
  table::Area* h = area_of("HEAD");
  uint32_t recno = h ? h->recno() : 0;
  Filter user_sets = default_set_filter();
  Value module_filter = Value::block([module](std::span<Value>) {
    table::Area* head = area_of("HEAD");
    return Value(!module.is_number() || (head && chosen(head->get("SYSTEMS"), module)));
  });
  Value set_filter = Value::block([user_sets](std::span<Value>) {
    table::Area* head = area_of("HEAD");
    return Value(head && chosen(user_field("SETS"), Value(number_field(*head, "SET"))));
  });
  Value sets = GETSETS(module_filter, set_filter);
  Array out;
  if (sets.arr().size() == 1) {
    out.push_back(at(at(sets, 1), 3));
  } else if (!sets.arr().empty() && functions::exists("MYALERT")) {
    Array entries;
    for (const Value& s : sets.arr()) entries.push_back(make_array({at(s, 1), at(s, 2)}));
    std::string marked = current ? std::to_string(to_int(at(current_descriptor(), dsd::Set).number())) : std::string();
    Value args[] = {Value("Wybierz zestawy danych:"_cp), Value::array(std::move(entries)), Value(),
                    Value("WSZYSTKIE"), Value(padr(marked, 255))};
    if (functions::call("MYALERT", args).number() != 0)
      for (const Value& s : sets.arr())
        if (chosen(args[4], at(s, 2))) out.push_back(at(s, 3));
  }
  if (h && recno > 0) h->go_to(recno);
  table::select(previous);
  return Value::array(std::move(out));
}

bool WCZYTAJZESTAW(const Value& descriptor) {
  SETDRVRNEW(descriptor);
  return READCONFIG(Value("00_SE0"), descriptor);
}

Value DEPTPATH(std::string_view dept, std::string_view type) {
  table::Area* d = area_of("DEPTS");
  table::Area* cl = area_of("CLASS");
  if (!d || !cl) return {};
  d->set_order(0);
  for (d->go_top(); !d->eof(); d->skip())
    if (upper852(trim(text_field(*d, "DEPT"))) == upper852(trim(dept)) && trim(text_field(*d, "TYPE")) == trim(type)) {
      if (seek_number(*cl, 1, "CLASS", number_field(*d, "CLASS"))) return cl->get("PATH");
      return {};
    }
  return {};
}

// --- Registration ----------------------------------------------------------

void register_data_set_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); };
  auto num = [](Args a, size_t i) { return to_int(arg(a, i).number()); };
  add("SETDRVRGET", [](Args a) {
    return Value(SETDRVRGET(arg(a, 1), arg(a, 2).logical(), arg(a, 3).logical(), arg(a, 4), arg(a, 5)));
  });
  add("POBRANIEZESTAWU", [](Args a) {
    return Value(POBRANIEZESTAWU(arg(a, 1), arg(a, 2).logical(), arg(a, 3).logical(), arg(a, 4), arg(a, 5)));
  });
  add("SETDRVRNEW", [](Args a) {
    SETDRVRNEW(arg(a, 1));
    return Value();
  });
  add("SETDRVRTAKE", [](Args) { return SETDRVRTAKE(); });
  add("SETDRVRPAR", [num](Args a) { return SETDRVRPAR(num(a, 1)); });
  add("SETDRVRCLASS", [](Args a) {
    bool found = false;
    Value r = SETDRVRCLASS(arg(a, 1).text(), &found);
    if (a.size() >= 2) a[1] = Value(found);
    return r;
  });
  add("SETDRVRPATH", [](Args a) { return Value(SETDRVRPATH(arg(a, 1).text())); });
  add("SETDRVRSINGLETON", [](Args a) { return Value(SETDRVRSINGLETON(arg(a, 1))); });
  add("SETDRVRREAD", [num](Args a) {
    Value d = arg(a, 1);
    bool ok = SETDRVRREAD(d, num(a, 2), num(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
    if (ok && !a.empty()) a[0] = d;
    return Value(ok);
  });
  add("SETDCCHOOSE", [num](Args a) {
    int b = num(a, 1), s = num(a, 2);
    bool single = false;
    bool ok = SETDCCHOOSE(b, s, arg(a, 3), arg(a, 4), single);
    if (a.size() >= 1) a[0] = Value(b);
    if (a.size() >= 2) a[1] = Value(s);
    if (a.size() >= 5) a[4] = Value(single);
    return Value(ok);
  });
  add("SETDCGROUP", [num](Args a) {
    bool single = false;
    int r = SETDCGROUP(num(a, 1), arg(a, 2), arg(a, 3), single);
    if (a.size() >= 4) a[3] = Value(single);
    return Value(r);
  });
  add("SETDCSET", [num](Args a) {
    bool single = false;
    int r = SETDCSET(num(a, 1), num(a, 2), arg(a, 3), arg(a, 4), single);
    if (a.size() >= 5) a[4] = Value(single);
    return Value(r);
  });
  add("SETDCOLD", [num](Args a) {
    int b = num(a, 2), s = num(a, 3);
    bool write = arg(a, 1).logical();
    bool r = SETDCOLD(write, b, s);
    if (!write) {
      if (a.size() >= 2) a[1] = Value(b);
      if (a.size() >= 3) a[2] = Value(s);
    }
    return Value(r);
  });
  add("READCONFIG", [](Args a) {
    bool found = false;
    bool r = READCONFIG(arg(a, 1), arg(a, 2), &found);
    if (a.size() >= 3) a[2] = Value(found);
    return Value(r);
  });
  add("SETDRVRBUF", [](Args a) {
    SETDRVRBUF(arg(a, 1));
    return Value();
  });
  add("IDENTFA", [](Args) { return Value(IDENTFA()); });
  add("IDENTDO", [](Args) { return Value(IDENTDO()); });
  add("REJESTRFA", [](Args a) { return Value(REJESTRFA(arg(a, 1))); });
  add("REJESTRDO", [](Args a) { return Value(REJESTRDO(arg(a, 1))); });
  add("GETSETS", [](Args a) { return GETSETS(arg(a, 1), arg(a, 2)); });
  add("CHOOSESETS", [](Args a) { return CHOOSESETS(arg(a, 1), arg(a, 2).logical()); });
  add("WCZYTAJZESTAW", [](Args a) { return Value(WCZYTAJZESTAW(arg(a, 1))); });
  add("DEPTPATH", [](Args a) { return DEPTPATH(arg(a, 1).text(), arg(a, 2).text()); });
}

void reset_data_sets() { state() = DataSetState{}; }

}  // namespace kpr
