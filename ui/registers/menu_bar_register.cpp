// The menu-bar register and the registers run in their own windows.
#include "ui/registers/menu_bar_register.h"

#include <algorithm>
#include <vector>

#include "data/table_access.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr {

namespace {

// The menu bars of the running menu-bar registers, innermost last, and
// whether a command asked the register to end.
struct MenuBarRun {
  // leave is set by MTDOEWID when a command answers 0 or less; the loop stops after that command
  // returns.
  BWvtMenuRef menu;
  bool leave = false;
};
std::vector<MenuBarRun*>& menu_runs() {
  // Holds pointers to runs that live on MTEWIDENGR's stack; its Pop guard removes each one on
  // every way out.
  static std::vector<MenuBarRun*> s;
  return s;
}

// Register windows: every title started in this run of the module, and
// how many windows of each title are open now.
struct RegisterWindows {
  std::vector<std::string> started;
  // open holds one entry per open window, so a title can appear more than once, while started
  // never shrinks.
  std::vector<std::string> open;
};
RegisterWindows& windows() {
  static RegisterWindows s;
  return s;
}
bool window_open(const std::string& title) {
  const auto& o = windows().open;
  return std::find(o.begin(), o.end(), title) != o.end();
}

bool flag_mtewid() { return vars::get("FLAGMTEWID").logical(); }

// Takes a single number or the numbers in an array; any other entry, or any other value, gives no
// keys.
std::vector<int> keys_of(const Value& v) {
  std::vector<int> keys;
  if (v.is_number()) keys.push_back(to_int(v.number()));
  if (v.is_array())
    for (const Value& k : v.arr())
      if (k.is_number()) keys.push_back(to_int(k.number()));
  return keys;
}

BWvtMenuRef build_menu(std::string_view caption, const Value& items) {
  auto menu = std::make_shared<BWvtMenu>();
  menu->Create(caption);
  // Each entry is {caption, keys, action or array of entries, level}. Entries without a text
  // caption are skipped, and a failed AddItem adds nothing. Items the level does not allow are
  // still added but disabled, so they show in grey.
  for (const Value& e : items.arr()) {
    if (!e.is_array() || !at(e, 1).is_text()) continue;
    const std::string& c = at(e, 1).text();
    const Value& what = at(e, 3);
    bool added = what.is_array() && !what.arr().empty()
                     ? menu->AddItem(c, build_menu(c, what), keys_of(at(e, 2)))
                     : menu->AddItem(c, what, keys_of(at(e, 2)));
    if (added && !level_allows(at(e, 4))) menu->DisableItem(menu->count());
  }
  return menu;
}

Value entry(std::string caption, int key, Value action, const Value& level, const Value& condition) {
  // The same layout as the menu entries, with the condition as element 5; build_menu does not read
  // element 5.
  return make_array({Value(std::move(caption)), Value(key), std::move(action), level, condition});
}

Value block(std::function<void()> fn) {
  return Value::block([fn = std::move(fn)](std::span<Value>) {
    fn();
    return Value();
  });
}

// The "~F-Spec" submenu: hot-key functions, then the registers, each run
// only when its condition and the user's rights allow it.
Value fspec_entries() {
  Value hot = Value::array(), registers = Value::array();
  // Fills the two arrays, using the same layout as entry().
  REDACTHOTACT(hot, registers);
  Value out = Value::array();
  for (const Value& e : hot.arr()) {
    int k = to_int(at(e, 2).number());
    Value action = at(e, 3);
    Value run = block([k, action] {
      // The condition and the user's rights are checked at run time against HKEYGET, not when the
      // menu is built.
      if (!CONDRIGHT(k, HKEYGET())) return;
      action.call();
      ZAPL_REK();
    });
    out.arr().push_back(entry(at(e, 1).text(), k, run, at(e, 4), at(e, 5)));
  }
  for (const Value& e : registers.arr()) {
    int k = to_int(at(e, 2).number());
    // The key is passed to EWGRDOMT, which looks the register up and checks its rights itself.
    Value run = block([k] { EWGRDOMT(Value(k)); });
    out.arr().push_back(entry(at(e, 1).text(), k, run, at(e, 4), at(e, 5)));
  }
  return out;
}

// Closes the dialog window of the handle (and what its register left open
// above it); nothing when it is gone already.
void close_dialog_of(int handle) {
  Console& c = console();
  std::vector<DialogInfo> open = c.dialogs();
  for (size_t i = 0; i < open.size(); ++i)
    if (open[i].handle == handle) {
      while (c.dialog_depth() > int(i)) DLGALERTEPILOG();
      return;
    }
}

}  // namespace

std::string REMOVEDOT(std::string_view label) {
  // Strips trailing dots and blanks, so "Kontrahenci..." gives "Kontrahenci"; text made only of
  // dots and blanks, or empty text, gives "".
  size_t end = label.find_last_not_of(". ");
  return end == std::string_view::npos ? std::string() : std::string(label.substr(0, end + 1));
}

void REDACTHOTACT(Value& hot_keys, Value& registers) {
  if (!hot_keys.is_array()) hot_keys = Value::array();
  if (!registers.is_array()) registers = Value::array();
  // Appends, so what the arrays already hold is kept. Each dictionary pair is {key, {action,
  // label, level, condition}}, and the tab puts the bracketed key name at the right edge of a
  // dropped-down submenu.
  auto fill = [](Value& out, const Value& dictionary, bool is_register) {
    for (const Value& pair : dictionary.arr()) {
      const Value& e = at(pair, 2);
      // A hot-key function without a label is not offered in menus.
      if (!at(e, 2).is_text()) continue;
      int k = to_int(at(pair, 1).number());
      std::string caption = REMOVEDOT(at(e, 2).text()) + "\t [" + FKEYDESC(Value(k)) + "]";
      if (is_register) caption += " ";
      out.arr().push_back(entry(caption, k, at(e, 1), at(e, 3), at(e, 4)));
    }
  };
  fill(hot_keys, GETHOTKEYS(), false);
  fill(registers, GETACTIONS(), true);
}

BWvtMenuRef SETMENU(const Value& items) {
  // Empty or non-array items raise an alert and give null.
  if (!items.is_array() || items.arr().empty()) {
    MYALERT("Błędne parametry."_cp);
    return nullptr;
  }
  return build_menu("Menu Bar", items);
}

void ACTIVATEMENU(const BWvtMenuRef& menu) {
  // A null menu, or a last event that is not a block, does nothing.
  if (menu && menu->last_event().is_block()) menu->last_event().call();
}

BWvtMenuRef running_menu_bar() { return menu_runs().empty() ? nullptr : menu_runs().back()->menu; }

int MTDOEWID(int n) {
  // A disabled item cannot be chosen; its command stays refused however it
  // is called.
  if (n >= 4 && n <= 6 && !level_allows(Value(4))) return n;
  Console& c = console();
  // Hides the highlight and blanks the command-bar row before the command, then shows the
  // highlight again afterwards.
  ZGAS_REK();
  int bar = MW_LINIA();
  c.clear(bar, 0, bar, c.max_col());
  int result = run_list_command(n);
  ZAPL_REK();
  if (result <= 0 && !menu_runs().empty()) menu_runs().back()->leave = true;
  return result;
}

void MTEWIDENGR(const ListRegisterArgs& args, bool fspec_submenu) {
  // Created first so it is destroyed last; the caller's cargo comes back only after Pop has
  // removed the run.
  ListRegisterSession session(args);
  Console& c = console();
  CursorShape shape = c.set_cursor_shape(CursorShape::Off);
  Value am_k = make_array({Value("~Szukaj"), Value("~Następny"_cp), Value("~Poprzedni"), Value("Dopisz"),
                           Value("Aktualizuj"), Value("Kasuj"), Value("Grupa"), Value("Wydrukuj"), Value("F-spec"),
                           Value("Zakończ"_cp)});
  // Commands 4 to 6 are zeroed in AM_K when level 4 is not allowed; MTDOEWID refuses them as well.
  if (!level_allows(Value(4)))
    for (size_t i : {4u, 5u, 6u}) at_ref(am_k, i) = Value(0);
  vars::set("AM_K", am_k);

  struct Fixed {
    std::string_view caption;
    int upper, lower;
  };
  static const Fixed fixed[] = {{"~Szukaj", 83, 115},   {"~Następny"_cp, 78, 110}, {"~Poprzedni", 80, 112},
                                {"~Dopisz", 68, 100},   {"~Aktualizuj", 65, 97},   {"~Kasuj", 75, 107},
                                {"~Grupa", 71, 103},    {"~Wydrukuj", 87, 119}};
  Value items = Value::array();
  for (int i = 1; i <= 8; ++i) {
    const Fixed& f = fixed[i - 1];
    // Each of the first eight items has two key codes bound as its hot keys, and its closure runs
    // the command of the same number.
    Value item = make_array({Value(std::string(f.caption)), make_array({Value(f.upper), Value(f.lower)}),
                             block([i] { MTDOEWID(i); })});
    // The level 4 element makes build_menu disable these items when level_allows(4) fails.
    if (i >= 4 && i <= 6) item.arr().push_back(Value(4));
    items.arr().push_back(item);
  }
  if (at(am_k, 9).is_text()) {
    Value fspec = fspec_submenu ? fspec_entries() : Value::array();
    // With no entries, or with the submenu turned off, the caption runs command 9 directly;
    // otherwise it opens a submenu.
    Value what = fspec.arr().empty() ? block([] { MTDOEWID(9); }) : fspec;
    items.arr().push_back(make_array({Value("~F-Spec"), make_array({Value(70), Value(102)}), what}));
  }
  MenuBarRun run{SETMENU(items)};
  menu_runs().push_back(&run);
  struct Pop {
    ~Pop() { menu_runs().pop_back(); }
  } pop;
  BWvtMenu& menu = *run.menu;
  menu.Draw(0);

  // The register is started after the bar is drawn, and the bar is drawn again afterwards.
  session.start();
  // The first drawing may have written over the top row.
  menu.Draw(0);
  SETT();
  menu.SetHotKeys();
  ZAPL_REK();
  for (;;) {
    Event e = c.wait(0, Input::All);
    if (e.code == key::Esc) break;
    // F10 opens the bar; other keys bound by the register keep their
    // meaning before a caption's Alt+letter.
    Value bound = c.key_binding(e.code);
    bool menu_event = false;
    // F10 and unbound keys go to the bar. A bound key, a menu hot key included, runs its own
    // binding.
    if (e.code == key::F10 || bound.is_nil()) {
      if (!menu.Track(e)) continue;
      menu_event = menu.last_event().is_block();
      if (!menu_event) continue;
    }
    // While a command runs, the register keys and the menu keys are unbound. They are bound again
    // afterwards, and the bar is redrawn in case the command wrote over it.
    UNSETT();
    menu.UnSetHotKeys();
    // The binding taken before the keys were unbound runs.
    if (menu_event)
      ACTIVATEMENU(run.menu);
    else
      bound.call();
    SETT();
    menu.SetHotKeys();
    menu.Draw(0);
    if (run.leave) break;
  }
  UNSETT();
  menu.UnSetHotKeys();
  // MW_K is reset only on the normal way out of the loop.
  vars::set("MW_K", Value(0));
  c.set_cursor_shape(shape);
}

bool EWGRDOMT(const Value& key, const Value& action_given, const Value& title_given) {
  Value action = action_given, title = title_given;
  if (key.is_number()) {
    int k = to_int(key.number());
    Value dictionary = EWGRGET();
    // An entry found in the dictionary replaces the action and the title that were given.
    Value found = entry_element(dictionary, k, 1);
    if (!found.is_nil()) {
      // A register from the dictionary runs only when its condition and
      // the user's rights allow it, whoever asks for it.
      if (!CONDRIGHT(k, dictionary)) return false;
      action = found;
      title = Value(REMOVEDOT(entry_element(dictionary, k, 2).text()));
    }
  }
  if (!action.is_block() || !title.is_text()) return false;
  const std::string t = title.text();
  RegisterWindows& w = windows();
  // A title is recorded the first time it starts; later starts are refused while a window with
  // that title is open.
  if (std::find(w.started.begin(), w.started.end(), t) == w.started.end())
    w.started.push_back(t);
  else if (window_open(t))
    return false;  // it runs further down; it comes back when this one ends

  Console& c = console();
  // The register's window covers the screen below the header.
  const int handle = DLGALERTPROLOG(1, 1, 24, 79, Value(c.colour_string()), true, t, false, true, true, false);
  w.open.push_back(t);
  // The window's geometry is not stored: a terminal's dialog window can be
  // neither moved nor resized, and the stored window record is the main
  // window's, which a register's window must not overwrite.
  // The working user holds his session lock in the users table: a table
  // that was open stays open.
  const bool users_were_open = table::area_of(kUsersAlias) > 0;
  if (!users_were_open) OPENUSER();
  struct Epilog {
    const std::string& title;
    int handle;
    bool users_were_open;
    // Runs on every way out, exceptions from the action included. It keeps the selected area
    // across the close and removes only one entry of this title.
    ~Epilog() {
      if (!users_were_open && table::area_of(kUsersAlias) > 0) {
        int selected = table::current_area();
        VANTCLOSE(Value(std::string(kUsersAlias)));
        table::select(selected);
      }
      close_dialog_of(handle);
      auto& o = windows().open;
      auto it = std::find(o.begin(), o.end(), title);
      if (it != o.end()) o.erase(it);
    }
  } epilog{t, handle, users_were_open};
  OwnDispatcherState own_state;
  action.call();
  return true;
}

Value CHECKMTEWID() {
  Value out = Value::array();
  // Lists the titles in the order they first started, each once, that have a window open now.
  for (const std::string& t : windows().started)
    if (window_open(t)) out.arr().push_back(Value(t));
  return out;
}

namespace {
void change_menu_item(int n, bool enable) {
  // In menu-bar mode the running bar is changed and redrawn, and with no bar running nothing
  // happens. Otherwise DELMENU or RESTMENU is called by name, but only when it is registered.
  if (flag_mtewid()) {
    BWvtMenuRef m = running_menu_bar();
    if (!m) return;
    enable ? m->EnableItem(n) : m->DisableItem(n);
    m->Draw(0);
    return;
  }
  const char* name = enable ? "RESTMENU" : "DELMENU";
  if (!functions::exists(name)) return;
  Value a[] = {Value(n)};
  functions::call(name, a);
}
}  // namespace

void NMADISABLEMENU(int n) { change_menu_item(n, false); }
void NMAENABLEMENU(int n) { change_menu_item(n, true); }

void MTAEWIDENGR(const ListRegisterArgs& a, bool fspec_submenu) {
  if (flag_mtewid())
    MTEWIDENGR(a, fspec_submenu);
  else
    EWIDENGR(a);
}

Value MTEWGRDO(const Value& key) { return EWGRDO(key, flag_mtewid()); }

// --- Work areas of a register that runs apart ---------------------------------------------

Value MTSAVEAREAS() {
  Value out = Value::array();
  // One entry per used area: {area, alias, path, exclusive, order paths, order, record number}.
  for (int n = 1; n <= table::kAreas; ++n) {
    table::Area& a = table::area(n);
    if (!a.used()) continue;
    Value orders = Value::array();
    for (int i = 1; i <= a.order_count(); ++i) orders.arr().push_back(Value(a.order_path(i)));
    out.arr().push_back(make_array({Value(n), Value(a.alias()), Value(a.path()), Value(a.exclusive()), orders,
                                    Value(a.order()), Value(long(a.recno()))}));
  }
  return out;
}

namespace {
bool restore_area(const Value& e) {
  const int n = to_int(at(e, 1).number());
  if (n < 1 || n > table::kAreas || !at(e, 3).is_text()) return false;
  table::Area& a = table::area(n);
  // The table is reopened only when the area is free or holds another file; the same path keeps
  // the open table with its orders.
  if (!a.used() || a.path() != at(e, 3).text()) {
    if (a.used()) a.close();
    // Returns false at the first failure, leaving the area partly restored.
    if (!a.open(at(e, 3).text(), at(e, 2).text(), at(e, 4).logical())) return false;
    for (const Value& path : at(e, 5).arr())
      if (path.is_text() && !a.add_order(path.text())) return false;
  }
  a.set_order(to_int(at(e, 6).number()));
  a.go_to(uint32_t(at(e, 7).number()));
  return true;
}
}  // namespace

void MTRESTAREAS(const Value& snapshot) {
  if (!snapshot.is_array()) return;
  // Non-array entries are skipped, and failures are ignored.
  for (const Value& e : snapshot.arr())
    if (e.is_array()) restore_area(e);
}

bool MTRESTAREA(const Value& snapshot, const Value& area) {
  if (!snapshot.is_array()) return false;
  for (const Value& e : snapshot.arr()) {
    if (!e.is_array()) continue;
    // An area is matched by number, or by alias compared upper-cased in code page 852; only the
    // first match is restored.
    bool match = area.is_number() ? to_int(at(e, 1).number()) == to_int(area.number())
                                  : area.is_text() && upper852(at(e, 2).text()) == upper852(area.text());
    if (match) return restore_area(e);
  }
  return false;
}

void register_menu_bar_register_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  // A missing or non-numeric argument gives 0.
  auto num = [](Args a, size_t i) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : 0; };
  // Only a logical false as the 13th argument turns off the F-Spec submenu.
  auto fspec = [](Args a) { return !arg(a, 13).is_logical() || arg(a, 13).logical(); };
  add("MTEWIDENGR", [fspec](Args a) {
    MTEWIDENGR(list_register_args(a), fspec(a));
    return Value();
  });
  add("MTAEWIDENGR", [fspec](Args a) {
    MTAEWIDENGR(list_register_args(a), fspec(a));
    return Value();
  });
  add("MTDOEWID", [num](Args a) { return Value(MTDOEWID(num(a, 1))); });
  add("REMOVEDOT", [](Args a) { return Value(REMOVEDOT(arg(a, 1).text())); });
  add("REDACTHOTACT", [](Args a) {
    Value hot = a.size() >= 1 ? a[0] : Value(), registers = a.size() >= 2 ? a[1] : Value();
    REDACTHOTACT(hot, registers);
    // Writes the filled arrays back through the argument span, so a caller passing by reference
    // sees them.
    if (a.size() >= 1) a[0] = hot;
    if (a.size() >= 2) a[1] = registers;
    return Value();
  });
  add("SETMENU", [](Args a) {
    BWvtMenuRef m = SETMENU(arg(a, 1));
    // No menu gives nil, not an object.
    return m ? Value(ObjectRef(m)) : Value();
  });
  add("ACTIVATEMENU", [](Args a) {
    ACTIVATEMENU(menu_of(arg(a, 1)));
    return Value();
  });
  add("EWGRDOMT", [](Args a) { return Value(EWGRDOMT(arg(a, 1), arg(a, 2), arg(a, 3))); });
  add("CHECKMTEWID", [](Args) { return CHECKMTEWID(); });
  add("NMADISABLEMENU", [num](Args a) {
    NMADISABLEMENU(num(a, 1));
    return Value();
  });
  add("NMAENABLEMENU", [num](Args a) {
    NMAENABLEMENU(num(a, 1));
    return Value();
  });
  add("MTEWGRDO", [](Args a) { return MTEWGRDO(arg(a, 1)); });
  add("MTSAVEAREAS", [](Args) { return MTSAVEAREAS(); });
  add("MTRESTAREAS", [](Args a) {
    MTRESTAREAS(arg(a, 1));
    return Value();
  });
  add("MTRESTAREA", [](Args a) { return Value(MTRESTAREA(arg(a, 1), arg(a, 2))); });
}

}  // namespace kpr
