// The register dispatcher and its dictionaries.
#include "ui/registers/register_dispatcher.h"

#include <algorithm>
#include <vector>

#include "data/dictionary.h"
#include "framework/startup/startup.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/help/help.h"
#include "ui/registers/list_register.h"
#include "ui/lists/pick_list.h"
#include "ui/screen/screen.h"
#include "ui/forms/value_stores.h"

namespace kpr {

namespace {

// Holds at most eight running registers: when a new one arrives at a full stack, the oldest entry
// (index 0) is dropped to make room.
constexpr int kStackSize = 8;
constexpr int kEsc = 27;

// Shared state of the dispatcher. Both dictionaries hold pairs {key, entry}, where an entry is
// {action, label dotted to `width`, level (6 when not given), condition block, help topic}.
// `stack` runs from oldest (index 0) to the running register (depth-1); each slot holds an
// 11-element image: key, then saved order, record, PR, S_F and area, later order, record and area,
// and a flag. `next_key` names the register to run next, or 0 for none. While `discard` is true, a
// register switched to loses its old image and starts fresh.
struct Dispatcher {
  Value registers = DICTNEW();
  Value hotkeys = DICTNEW();
  Value stack[kStackSize];
  int depth = 0;
  int next_key = 0;
  bool discard = true;
  size_t width = 0;
  Value register_closure, hotkey_closure;
  bool form_running = false;
  std::function<void(Value&)> form_saver;
};

// A function-local static, so the one Dispatcher is built on first use, whatever the order in
// which other parts call in.
Dispatcher& d() {
  static Dispatcher s;
  return s;
}

// Calls a function of another part of the program when it is there.
Value call_if(std::string_view name, std::vector<Value> args = {}) {
  // An unregistered function answers nil, so each caller must tolerate nil.
  if (!functions::exists(name)) return {};
  return functions::call(name, args);
}

Value fresh_entry(int key) {
  // Eleven zeros with the key in element 1; the save and restore functions below test the zero
  // order elements to tell that nothing was saved.
  Value e = Value::array(size_t(11));
  for (size_t i = 1; i <= 11; ++i) at_ref(e, i) = Value(0);
  at_ref(e, 1) = Value(key);
  return e;
}

int num(const Value& v) { return v.is_number() ? to_int(v.number()) : 0; }

// The pair of a key in a dictionary, or null.
Value* pair_of(const Value& dict, int key) {
  // A linear search by the numeric first element; pairs that are not arrays, or have no numeric
  // key, are skipped.
  if (!dict.is_array()) return nullptr;
  for (Value& p : dict.arr())
    if (p.is_array() && at(p, 1).is_number() && to_int(at(p, 1).number()) == key) return &p;
  return nullptr;
}
Value entry_of(const Value& dict, int key) {
  Value* p = pair_of(dict, key);
  return p ? at(*p, 2) : Value();
}

// After `width` grows, every text label in both dictionaries gets more dots. For example, with the
// width going from 8 to 12, a label of 8 characters gains 4 dots; labels already at or over 12
// stay as they are.
void repad_all() {
  for (const Value* dict : {&d().registers, &d().hotkeys})
    for (Value& p : dict->arr()) {
      Value& label = at_ref(at_ref(p, 2), 2);
      if (label.is_text() && label.text().size() < d().width)
        label = Value(label.text() + std::string(d().width - label.text().size(), '.'));
    }
}

// The label is padded to the widest label seen so far, so the labels line up in lists. For
// example, at width 10, "Faktury" becomes "Faktury...". A longer label first widens everything. A
// register with no label gets a row of dots; a hot key with no label keeps nil, and the listings
// below skip such hot keys.
Value make_entry(const Value& action, const Value& label, const Value& level, const Value& condition,
                 const Value& help_topic, bool is_register) {
  Value l;
  if (label.is_text()) {
    if (label.text().size() > d().width) {
      d().width = label.text().size();
      repad_all();
    }
    l = Value(label.text() + std::string(d().width - label.text().size(), '.'));
  } else if (is_register) {
    l = Value(std::string(d().width, '.'));
  }
  Value cond = condition.is_block() ? condition : Value::block([](std::span<Value>) { return Value(true); });
  return make_array({action, l, level.is_number() ? level : Value(6), cond,
                     help_topic.is_text() ? help_topic : Value("")});
}

// The same key given twice replaces the entry in place, keeping its position in the order; answers
// whether it replaced.
bool put_entry(Value& dict, int key, Value entry) {
  if (Value* p = pair_of(dict, key)) {
    at_ref(*p, 2) = std::move(entry);
    return true;
  }
  dict.arr().push_back(make_array({Value(key), std::move(entry)}));
  return false;
}

// A missing condition counts as true.
bool condition_true(const Value& entry) {
  const Value& c = at(entry, 4);
  if (!c.is_block()) return true;
  Value r = c.call();
  return r.logical();
}

// Only valid while depth > 0; callers check the depth first.
Value& top() { return d().stack[d().depth - 1]; }

int stack_find(int key) {
  for (int i = 0; i < d().depth; ++i)
    if (num(at(d().stack[i], 1)) == key) return i;
  return -1;
}

// Closes the gap and blanks the freed top slot with a short zero array, which `place_on_stack`
// later treats as empty.
void stack_remove(int i) {
  for (int j = i; j < d().depth - 1; ++j) d().stack[j] = d().stack[j + 1];
  d().stack[d().depth - 1] = make_array({Value(0), Value(0), Value(0), Value(0)});
  --d().depth;
}

// The key goes on the stack as the running register.
void place_on_stack(int key) {
  // A key already on the stack is moved to the top with its saved image kept, so a return to it
  // can restore its position. A new key is pushed as a fresh entry.
  Dispatcher& s = d();
  int i = stack_find(key);
  if (i < 0) {
    if (s.depth == kStackSize) {
      for (int j = 0; j < kStackSize - 1; ++j) s.stack[j] = s.stack[j + 1];
      --s.depth;
    }
    s.stack[s.depth++] = fresh_entry(key);
  } else if (i < s.depth - 1) {
    Value kept = s.stack[i];
    for (int j = i; j < s.depth - 1; ++j) s.stack[j] = s.stack[j + 1];
    s.stack[s.depth - 1] = kept;
  }
  // An image shorter than eight elements (such as a blank slot) is replaced by a full fresh one,
  // so the save functions can write elements up to 11.
  if (top().arr().size() < size_t(kStackSize)) top() = fresh_entry(key);
}

// Form registers bind their keys through their own functions, looked up by name; list registers
// use UNSETT/SETT.
void unbind_navigation() {
  if (form_register_running())
    call_if("F_UNSETT");
  else
    UNSETT();
}
void bind_navigation() {
  if (form_register_running()) {
    call_if("F_SETT");
  } else {
    SETT();
    ZAPL_REK();
  }
}

// In a list register the position is saved and exit code 2 is set. In a form register only
// F_TOEWID is called, and nothing happens if it is absent.
void leave_to_register() {
  if (form_register_running() && functions::exists("F_TOEWID")) {
    functions::call("F_TOEWID");
  } else if (!form_register_running()) {
    ENDEWID(9);
    call_if("SETEXIT", {Value(2)});
  }
}

// A register key pressed inside a register.
Value register_key_pressed(std::span<Value> args) {
  // `next_key` is set before the check, so the EWGRDO loop switches to this key after the current
  // register ends. When rights or the condition refuse, `next_key` goes back to 0 and the register
  // keeps running. The Esc pushed here makes the list register end as if the user had pressed it.
  Dispatcher& s = d();
  int k = console().last_key();
  s.next_key = k;
  if (CONDRIGHT(k, s.registers)) {
    leave_to_register();
    ENDEWID(9);
    if (!form_register_running())
      console().push_key(kEsc);
    else if (!args.empty())
      args[0] = Value(23);
  } else {
    s.next_key = 0;
  }
  return {};
}

// A hot key pressed inside a register.
Value hot_key_pressed(std::span<Value>) {
  // The action runs with the navigation keys unbound, so its own key handling is not intercepted;
  // the keys are bound again afterwards even when the check fails nothing.
  int k = console().last_key();
  Value entry = entry_of(d().hotkeys, k);
  if (CONDRIGHT(k, d().hotkeys)) {
    unbind_navigation();
    at(entry, 1).call();
    bind_navigation();
  }
  return {};
}

void init_closures() {
  Dispatcher& s = d();
  // Built once, so the same block values are bound and later compared for every key.
  if (s.register_closure.is_nil()) s.register_closure = Value::block(register_key_pressed);
  if (s.hotkey_closure.is_nil()) s.hotkey_closure = Value::block(hot_key_pressed);
}

std::vector<int> keys_of(const Value& dict) {
  std::vector<int> out;
  for (const Value& p : dict.arr()) out.push_back(num(at(p, 1)));
  return out;
}

}  // namespace

// --- Dictionaries -------------------------------------------------------------

void EWGRADD(int key, const Value& action, const Value& label, const Value& level, const Value& condition,
             const Value& help_topic) {
  // Registering a key that is already present replaces its entry.
  put_entry(d().registers, key, make_entry(action, label, level, condition, help_topic, true));
}

void HKEYADD(int key, const Value& action, const Value& label, const Value& level, const Value& condition,
             const Value& help_topic) {
  put_entry(d().hotkeys, key, make_entry(action, label, level, condition, help_topic, false));
}

// `width` is left as it is, so labels added later are still padded to the old widest label.
void EWGRCLEAR() {
  d().registers.arr().clear();
  d().hotkeys.arr().clear();
}

// Answers the removed entry, or nil when the key had none.
Value HKEYDEL(int key) {
  Value e = entry_of(d().hotkeys, key);
  if (e.is_nil()) return {};
  DICTREMOVE(d().hotkeys, Value(key));
  return e;
}

Value HKEYGET() { return d().hotkeys; }
Value EWGRGET() { return d().registers; }
// Deep copies, so changes made by the caller do not reach the dispatcher.
Value GETHOTKEYS() { return deep_copy(d().hotkeys); }
Value GETACTIONS() { return deep_copy(d().registers); }
size_t register_label_width() { return d().width; }

// Callers read the answer as a 1-based index into `labels`, with 0 or less meaning nothing was
// chosen.
int choose_one(std::string_view title, const Value& labels) {
  Value selector(0);
  AlertArgs a;
  a.text = Value(title);
  a.choices = labels;
  a.selector = &selector;
  return MYALERT(a);
}

// --- Rights ---------------------------------------------------------------------

bool level_allows(const Value& level) {
  // Level 6 (the default from `make_entry`) and non-numeric levels pass without asking. Without a
  // USER_RIGHT function, every other level is refused.
  if (!level.is_number() || to_int(level.number()) == 6) return true;
  if (!functions::exists("USER_RIGHT")) return false;
  std::vector<Value> a{level};
  return functions::call("USER_RIGHT", a).logical();
}

bool CONDRIGHT(int key, const Value& dictionary) {
  // A missing entry and a lacking right both alert the user, but a false condition refuses
  // silently.
  Value e = entry_of(dictionary, key);
  if (e.is_nil()) {
    MYALERT("Błędny opis ewidencji/funkcji"_cp);
    return false;
  }
  if (!condition_true(e)) return false;
  if (level_allows(at(e, 3))) return true;
  MYALERT("Brak uprawnień do wykonania funkcji"_cp);
  return false;
}

// --- Running ------------------------------------------------------------------------

Value EWGRDO(const Value& key, bool threaded) {
  Dispatcher& s = d();
  // The threaded form hands over to EWGRDOMT and answers nil when it is not registered.
  if (threaded) return call_if("EWGRDOMT", {key});
  init_closures();
  s.next_key = 0;
  // Settings, global keys and the frame again, as a register may have
  // changed them; only once the module has been set up.
  if (vars::get("S").is_text()) DASTA(Value());
  DISPMEMO();
  if (key.is_number()) s.next_key = to_int(key.number());
  call_if("SETEXIT", {Value(3)});
  const int dialogs_before = console().dialog_depth();
  // One register runs per pass; `next_key`, set by the key closures or menus while it runs, picks
  // the next one. For example: register 5 runs, the user presses register key 7, and 5's image is
  // saved; the loop then runs 7. Esc in 7 pops it, and `next_key` becomes 5, so 5 runs again and
  // can restore its image.
  while (pair_of(s.registers, s.next_key)) {
    s.discard = true;
    const int k = s.next_key;
    // Every register is checked, the first one too: a menu may offer a
    // register the user has no rights to.
    if (!CONDRIGHT(k, s.registers)) {
      // A refused register falls back to the register below it, if there is one; otherwise the
      // loop ends.
      if (s.depth > 0 && num(at(top(), 1)) != k) {
        s.next_key = num(at(top(), 1));
        continue;
      }
      break;
    }
    place_on_stack(k);
    s.next_key = 0;
    at(entry_of(s.registers, k), 1).call();
    // The hot keys belong to the register that just ran, so they are dropped before the next one
    // starts.
    s.hotkeys.arr().clear();
    if (s.next_key == 0 && console().last_key() == kEsc) {
      top() = make_array({Value(0), Value(0), Value(0), Value(0)});
      --s.depth;
      if (s.depth > 0) s.next_key = num(at(top(), 1));
    } else if (s.discard && s.next_key != 0) {
      int i = stack_find(s.next_key);
      if (i >= 0) stack_remove(i);
    }
  }
  // The whole dispatcher state is reset once the last register ends, including `width`, so the
  // next run pads labels anew.
  for (Value& e : s.stack) e = Value();
  s.depth = 0;
  s.next_key = 0;
  TRACEINIT();
  TR35INIT();
  s.width = 0;
  s.hotkeys.arr().clear();
  // Only the dialog windows a register left open; never the caller's.
  while (console().dialog_depth() > dialogs_before) DLGALERTEPILOG();
  table::commit_all();
  return {};
}

bool ENDEWID(int choice, const Value& save) {
  // Only choice 9 saves, and a non-logical `save` counts as true. The answer is always true.
  bool saving = save.is_logical() ? save.logical() : true;
  if (choice != 9 || !saving || d().depth == 0) return true;
  Value& e = top();
  if (e.arr().size() < 11) e = fresh_entry(num(at(e, 1)));
  if (form_register_running()) {
    if (d().form_saver) d().form_saver(e);
    return true;
  }
  table::Area& a = table::current();
  // Element 2 is also the "saved" marker read by `STARTGREWID`; an order of 0 is saved but never
  // restored.
  at_ref(e, 2) = Value(a.order());
  at_ref(e, 3) = Value(long(a.recno()));
  at_ref(e, 4) = Value(num(vars::get("PR")));
  at_ref(e, 5) = vars::get("S_F");
  at_ref(e, 6) = Value(table::current_area());
  at_ref(e, 11) = Value(1);
  return true;
}

bool STARTGREWID() {
  // Restores what `ENDEWID` saved, then zeroes element 2, so each saved image is restored once.
  // Otherwise PR takes the row computed for the current record.
  if (d().depth > 0 && num(at(top(), 2)) > 0) {
    Value& e = top();
    vars::set("PR", Value(num(at(e, 4))));
    vars::set("S_F", at(e, 5));
    table::Area& a = table::current();
    a.set_order(num(at(e, 2)));
    a.go_to(uint32_t(num(at(e, 3))));
    if (!list_register_in_list()) SCOPEHOME(vars::get("S_F"));
    at_ref(e, 2) = Value(0);
    return true;
  }
  vars::set("PR", Value(POZYCJA()));
  return false;
}

namespace {

// Counts records below and above the current one within the list.
int row_of_current(int records, const std::function<bool()>& in_scope) {
  // Answers the zero-based window row of the current record in a window of `records` rows, putting
  // as many records above it as the records below allow. Traced with 5 rows: 2 records follow in
  // scope, so `following` is 2 and `limit` is 3. With many records before, the loop takes 3 steps
  // and the row ends at 2 (rows 0–1 above, 2 current, 3–4 below). With one record before, the
  // second step hits bof, and the row again ends at 1.
  table::Area& a = table::current();
  // Past the end, the last record is used instead; an empty table answers row 0.
  if (a.eof()) {
    a.go_bottom();
    if (a.eof()) return 0;
  }
  uint32_t here = a.recno();
  // The current record and those after it, up to a window.
  int following = 1;
  while (following < records) {
    a.skip(1);
    if (a.eof() || !in_scope()) break;
    ++following;
  }
  following -= 1;
  a.go_to(here);
  int row = 0;
  int limit = records - following;
  // The step that leaves the list counts too; the one taken off below
  // makes up for it.
  while (row < limit) {
    a.skip(-1);
    ++row;
    if (a.bof() || !in_scope()) break;
  }
  if (row > 0) --row;
  a.go_to(here);
  return row;
}

}  // namespace

int POZYCJA() {
  // Rows per window come from the window bounds and the lines per record. For example, X_WP 5,
  // X_WK 20 and X_LIN 2 give 16 / 2 = 8 records; at least 1 in every case.
  int wp = num(vars::get("X_WP")), wk = num(vars::get("X_WK"));
  int lin = std::max(1, num(vars::get("X_LIN")));
  int records = std::max(1, (wk - wp + 1) / lin);
  return row_of_current(records, list_register_in_list);
}

int F_POZYCJA(int /*top*/, int /*bottom*/, int rows, const std::function<bool()>& in_scope) {
  // Reports the row to SETPOSITION as well as answering it.
  int r = row_of_current(std::max(1, rows), in_scope);
  call_if("SETPOSITION", {Value(r)});
  return r;
}

// --- Keys --------------------------------------------------------------------------

void SET_T() {
  init_closures();
  // With no register running, LOCALSET binds the keys instead.
  if (d().depth == 0) {
    call_if("LOCALSET");
    return;
  }
  for (int k : keys_of(d().registers)) console().set_key(k, d().register_closure);
  // Hot keys are bound after register keys, so a key present in both dictionaries ends up running
  // the hot-key closure.
  for (int k : keys_of(d().hotkeys)) console().set_key(k, d().hotkey_closure);
}

void UNSET_T() {
  if (d().depth == 0) {
    call_if("LOCALUNSET");
    return;
  }
  for (int k : keys_of(d().registers)) console().set_key(k, Value());
  for (int k : keys_of(d().hotkeys)) console().set_key(k, Value());
}

std::string FKEYDESC(const Value& key) {
  if (!key.is_number()) return {};
  int k = to_int(key.number());
  switch (k) {
    // Fixed names for single keys; negative codes go through the ranges below, and unknown codes
    // give an empty string.
    case 28: return "F1";
    case 32: return "[Spacja]";
    case 281: return "ALT+P";
    case 305: return "ALT+N";
    case 274: return "ALT+E";
    case 401: return std::string("Ctrl+") + char(25);
    case 397: return std::string("Ctrl+") + char(24);
    case 30: return "Ctrl+PgDn";
    case 31: return "Ctrl+PgUp";
    case 23: return "Ctrl+End";
    case 29: return "Ctrl+Home";
    default: break;
  }
  struct Range {
    int first, last;
    const char* prefix;
    int number;
  };
  static const Range ranges[] = {{-9, -1, "F", 2},         {-41, -40, "F1", 1},      {-19, -10, "Shift+F", 1},
                                 {-43, -42, "Shift+F1", 1}, {-29, -20, "Ctrl+F", 1}, {-45, -44, "Ctrl+F1", 1},
                                 {-39, -30, "Alt+F", 1},    {-47, -46, "Alt+F1", 1}};
  // The number counts up from the range's last code. For example, -5 falls in {-9, -1, "F", 2} and
  // gives 2 + (-1 - -5) = 6, so "F6"; -41 gives "F1" + 2, so "F12".
  for (const Range& r : ranges)
    if (k >= r.first && k <= r.last) return r.prefix + std::to_string(r.number + (r.last - k));
  return {};
}

void EWGRDESCRIPT(const Value& topic) {
  // Hot keys are listed, then a rule, then registers. Each key appears once, the hot-key entry
  // winning, with its name padded to 10 columns. Every ';' becomes a line break, so a ';' inside a
  // label would split that line.
  std::string line;
  for (int i = 0; i < 76; ++i) line += "─"_cp;
  std::string text = "Klawisze funkcyjne;" + line + ";";
  std::vector<int> listed;
  auto add_lines = [&](const Value& dict) {
    for (const Value& p : dict.arr()) {
      int k = num(at(p, 1));
      const Value& label = at(at(p, 2), 2);
      if (!label.is_text() || std::find(listed.begin(), listed.end(), k) != listed.end()) continue;
      listed.push_back(k);
      std::string name = FKEYDESC(Value(k));
      name.resize(std::max<size_t>(name.size(), 10), ' ');
      text += name + label.text() + ";";
    }
  };
  add_lines(d().hotkeys);
  text += line + ";";
  add_lines(d().registers);
  std::string out;
  for (char c : text) {
    if (c == ';')
      out += "\r\n";
    else
      out += c;
  }
  HLPPUT(topic.is_text() ? topic : Value("KLAWISZEFUNKCYJNE"), Value(out));
}

int EWGRMACTIONS() {
  Dispatcher& s = d();
  struct Choice {
    int key;
    bool hot;
    bool activ = false;
  };
  std::vector<Choice> choices;
  Value labels = Value::array();
  std::vector<int> seen;
  // The key name is added only the first time a key appears. A row whose condition or rights fail
  // still appears, with false as its second element, which the alert uses to disable the row.
  auto add = [&](const Value& pair, bool hot) {
    int k = num(at(pair, 1));
    const Value& e = at(pair, 2);
    std::string label = at(e, 2).text();
    if (std::find(seen.begin(), seen.end(), k) == seen.end()) {
      seen.push_back(k);
      label += " (" + FKEYDESC(Value(k)) + ")";
    }
    bool ok = condition_true(e) && level_allows(at(e, 3));
    labels.arr().push_back(make_array({Value(label), Value(ok)}));
    choices.push_back({k, hot});
  };
  for (const Value& p : s.hotkeys.arr())
    if (at(at(p, 2), 2).is_text()) add(p, true);
  int running = s.depth > 0 ? num(at(top(), 1)) : 0;
  for (const Value& p : s.registers.arr())
    if (num(at(p, 1)) != running) add(p, false);
  if (!s.registers.arr().empty()) {
    labels.arr().push_back(make_array({Value("Aktywne ewidencje"), Value(true)}));
    choices.push_back({0, false, true});
  }
  int n = choose_one("Wybierz akcję do wykonania"_cp, labels);
  // Answers 9 to keep the current register running and 0 after arranging to leave it for
  // `next_key`.
  if (n <= 0 || n > int(choices.size())) return 9;
  const Choice& c = choices[size_t(n - 1)];
  if (c.activ) {
    Value k = EWGRAKTY();
    if (!k.is_number()) return 9;
    s.next_key = to_int(k.number());
    // Keeps the chosen register's stack image, so it resumes where it was left.
    s.discard = false;
    leave_to_register();
    return 0;
  }
  if (c.hot) {
    Value e = entry_of(s.hotkeys, c.key);
    unbind_navigation();
    // For a hot key only the rights are checked here; its condition only enabled or disabled the
    // row.
    if (!level_allows(at(e, 3)))
      MYALERT("Brak uprawnień do wykonania funkcji."_cp);
    else
      at(e, 1).call();
    bind_navigation();
    return 9;
  }
  if (CONDRIGHT(c.key, s.registers)) {
    s.next_key = c.key;
    // A register chosen from the menu is flagged with SETMWEWID(true) before the current one is
    // left.
    SETMWEWID(Value(true));
    leave_to_register();
    return 0;
  }
  s.next_key = 0;
  return 9;
}

Value EWGRAKTY() {
  Dispatcher& s = d();
  if (s.depth == 0) return {};
  Value labels = Value::array();
  // Labels are listed oldest first. A choice equal to the depth (the running register) or beyond
  // is refused, so only registers below the top can be chosen. For example, at depth 3 only
  // choices 1 and 2 answer a key.
  for (int i = 0; i < s.depth; ++i)
    labels.arr().push_back(at(entry_of(s.registers, num(at(s.stack[i], 1))), 2));
  int n = choose_one("Aktywne ewidencje", labels);
  if (n <= 0 || n >= s.depth) return {};
  return Value(num(at(s.stack[n - 1], 1)));
}

void OFF_MODI(const Value& level, const Value& items) {
  // Acts only when a numeric level is refused. Listed items are 1-based indices into AM_K, zeroed
  // when in range; anything else is skipped.
  if (!level.is_number() || level_allows(level)) return;
  Value am_k = vars::get("AM_K");
  if (!am_k.is_array() || !items.is_array()) return;
  for (const Value& i : items.arr())
    if (i.is_number() && i.number() >= 1 && size_t(i.number()) <= am_k.arr().size())
      at_ref(am_k, size_t(i.number())) = Value(0);
}

// --- Snapshots and the stack ----------------------------------------------------

Value SS_AREA() {
  table::Area& a = table::current();
  // {area, record, order}: the format `SR_AREA` reads back.
  return make_array({Value(table::current_area()), Value(long(a.recno())), Value(a.order())});
}

void SR_AREA(const Value& snapshot) {
  int area = num(at(snapshot, 1));
  // An area that is not in use is left alone. A zero record or order is not restored; the record
  // is set before the order.
  if (area <= 0 || !table::area(area).used()) return;
  table::select(area);
  if (num(at(snapshot, 2)) > 0) table::current().go_to(uint32_t(num(at(snapshot, 2))));
  if (num(at(snapshot, 3)) > 0) table::current().set_order(num(at(snapshot, 3)));
}

int register_stack_depth() { return d().depth; }
Value register_stack_entry(int level1) {
  // Levels are 1-based from the oldest; out of range gives nil.
  return level1 >= 1 && level1 <= d().depth ? d().stack[level1 - 1] : Value();
}
OwnDispatcherState::OwnDispatcherState() {
  // Saves the stack, a copy of the hot keys, the loop state and the form settings, then empties
  // the stack, so a nested EWGRDO starts with no registers. The registers dictionary and `width`
  // are not saved.
  Dispatcher& s = d();
  stack_.assign(std::begin(s.stack), std::end(s.stack));
  hotkeys_ = GETHOTKEYS();
  depth_ = s.depth, next_key_ = s.next_key, discard_ = s.discard;
  form_running_ = s.form_running, form_saver_ = s.form_saver;
  for (Value& e : s.stack) e = Value();
  s.depth = 0, s.next_key = 0;
}
OwnDispatcherState::~OwnDispatcherState() {
  Dispatcher& s = d();
  // In place: the keys are bound again by whoever runs next.
  s.hotkeys.arr() = hotkeys_.arr();
  std::copy(stack_.begin(), stack_.end(), std::begin(s.stack));
  s.depth = depth_, s.next_key = next_key_, s.discard = discard_;
  s.form_running = form_running_, s.form_saver = std::move(form_saver_);
}
bool ISACTIV(int key) { return stack_find(key) >= 0; }
bool ISONTOP(int key) { return d().depth > 0 && num(at(top(), 1)) == key; }
// Swaps the running register's image for a deep copy of `entry` and answers the old one; nil when
// nothing runs.
Value SETIMAGE(const Value& entry) {
  if (d().depth == 0) return {};
  Value old = top();
  top() = deep_copy(entry);
  return old;
}

// --- Wholesale changes and accessors ------------------------------------------------

Value EWGRDEL(int key) {
  // Answers the removed entry, or nil when the key had none.
  Value e = entry_of(d().registers, key);
  if (!e.is_nil()) DICTREMOVE(d().registers, Value(key));
  return e;
}

namespace {
void replace_dictionary(Value& dict, const Value& with) {
  // The old keys are unbound before the swap and the new ones bound after it, so no key stays
  // bound to a vanished entry. A non-array gives an empty dictionary. Labels are copied as they
  // are, without repadding.
  UNSET_T();
  dict = with.is_array() ? deep_copy(with) : DICTNEW();
  SET_T();
}
// The pair is rekeyed in place without checking whether `new_key` is already in use, and its
// condition goes back to always true.
Value change_entry(Value& dict, int key, int new_key, const Value& action, const Value& label, const Value& level,
                   const Value& help_topic, bool is_register) {
  Value* p = pair_of(dict, key);
  if (!p) return {};
  Value old = at(*p, 2);
  *p = make_array({Value(new_key), make_entry(action, label, level, Value(), help_topic, is_register)});
  return old;
}
}  // namespace

void HKEYSET(const Value& dictionary) { replace_dictionary(d().hotkeys, dictionary); }
void EWGRSET(const Value& dictionary) { replace_dictionary(d().registers, dictionary); }
Value HKEYCHANGE(int key, int new_key, const Value& action, const Value& label, const Value& level,
                 const Value& help_topic) {
  return change_entry(d().hotkeys, key, new_key, action, label, level, help_topic, false);
}
Value EWGRCHANGE(int key, int new_key, const Value& action, const Value& label, const Value& level,
                 const Value& help_topic) {
  return change_entry(d().registers, key, new_key, action, label, level, help_topic, true);
}

Value entry_element(const Value& dictionary, int key, int element) {
  Value e = entry_of(dictionary, key);
  return e.is_array() ? at(e, size_t(element)) : Value();
}

// A missing key is false; an entry too short to hold a condition is true.
bool evaluate_condition(const Value& dictionary, int key) {
  Value e = entry_of(dictionary, key);
  if (!e.is_array()) return false;
  if (e.arr().size() < 4) return true;
  return condition_true(e);
}

bool EWGRPROLOG() {
  // Reads the later order and record (7–8) written by `EWGREPILOG`; an order of 0 means nothing to
  // restore. Unlike `STARTGREWID`, nothing is cleared, so it can restore again.
  if (d().depth == 0 || num(at(top(), 7)) <= 0) return false;
  table::current().set_order(num(at(top(), 7)));
  table::current().go_to(uint32_t(num(at(top(), 8))));
  return true;
}

void EWGREPILOG() {
  if (d().depth == 0) return;
  Value& e = top();
  // Old short images are widened to 11 elements before elements 7–10 are written.
  if (e.arr().size() < 11) e = fresh_entry(num(at(e, 1)));
  at_ref(e, 7) = Value(table::current().order());
  at_ref(e, 8) = Value(long(table::current().recno()));
  at_ref(e, 10) = Value(table::current_area());
}

bool F_PGETIMAGE(Value* part) {
  // Restores the form position saved by `F_PSETIMAGE`. `part` receives the flag (element 11) only
  // when it already holds a number.
  if (d().depth == 0 || num(at(top(), 2)) <= 0) return false;
  const Value& e = top();
  call_if("SETPOSITION", {Value(num(at(e, 4)))});
  table::current().set_order(num(at(e, 2)));
  table::current().go_to(uint32_t(num(at(e, 3))));
  if (part && part->is_number()) *part = Value(num(at(e, 11)));
  return true;
}

bool F_NGETIMAGE() {
  if (d().depth == 0 || num(at(top(), 7)) <= 0) return false;
  table::current().set_order(num(at(top(), 7)));
  table::current().go_to(uint32_t(num(at(top(), 8))));
  return true;
}

bool F_PSETIMAGE() {
  // With no register running there is nothing to save, and the answer is still true.
  if (d().depth == 0) return true;
  Value& e = top();
  if (e.arr().size() < 11) e = fresh_entry(num(at(e, 1)));
  at_ref(e, 2) = Value(table::current().order());
  // The form's row comes from GETPOSITION and is restored through SETPOSITION in `F_PGETIMAGE`.
  at_ref(e, 4) = Value(num(call_if("GETPOSITION")));
  at_ref(e, 3) = Value(long(table::current().recno()));
  return true;
}

void F_NSETIMAGEEPILOG() {
  if (d().depth == 0) return;
  Value& e = top();
  if (e.arr().size() < 11) e = fresh_entry(num(at(e, 1)));
  // Unlike `EWGREPILOG`, the area (element 10) is not recorded.
  at_ref(e, 7) = Value(table::current().order());
  at_ref(e, 8) = Value(long(table::current().recno()));
}

// Read by the navigation, leaving and saving helpers to choose between the form register's
// functions and the list register's.
void set_form_register_running(bool on) { d().form_running = on; }
bool form_register_running() { return d().form_running; }
void set_form_position_saver(std::function<void(Value&)> saver) { d().form_saver = std::move(saver); }

}  // namespace kpr
