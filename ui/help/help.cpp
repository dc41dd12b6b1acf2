/*
 * Serves field help from a table opened in work area 1 and from an in-memory dictionary of
 * substitutions. GETHELPITEM seeks a topic, first under the user's module and then under module 0,
 * and answers a {hint line, record number} item. DISPHELPLINE shows the hint on the bottom row,
 * and DISPHELPTEXT expands "#topic" includes and "$name" substitutions from the HLPPUT store
 * before showing the text in a scrolling box. EDITHELP works only while RMAKE is set; it lets an
 * author create, change or remove the module record or the common record of a topic. Lookups put
 * the selected work area back through scope guards.
 */
#include "ui/help/help.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "data/dictionary.h"
#include "data/table_access.h"
#include "framework/module_identity.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/help/help_editor.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

constexpr int kHelpArea = 1;
// Includes nest at most this deep, and a topic never includes itself
// again inside its own text: a text that names itself would otherwise be
// expanded for ever.
constexpr int kMaxIncludeDepth = 8;
// A memo holds at most this much; expansion stops growing the text there.
constexpr size_t kMaxHelpText = 65535;

// Cleared when the help table fails to open, which stops any further attempts; SETHELPING can set
// it again.
bool help_on = true;
// Name/text pairs. help_text_of replaces each "$name" with its text.
Value store = DICTNEW();

// Puts the selected work area back when the scope ends.
class KeepArea {
 public:
  KeepArea() : previous_(table::current_area()) {}
  ~KeepArea() { table::select(previous_); }
  KeepArea(const KeepArea&) = delete;
  KeepArea& operator=(const KeepArea&) = delete;

 private:
  int previous_;
};

// Puts the help table's record and order back when the scope ends.
class KeepRecord {
 public:
  explicit KeepRecord(table::Area& a) : a_(a), recno_(a.recno()), order_(a.order()) {}
  ~KeepRecord() {
    // If the area was closed in the meantime, there is nothing to restore.
    if (!a_.used()) return;
    a_.set_order(order_);
    a_.go_to(recno_);
  }
  KeepRecord(const KeepRecord&) = delete;
  KeepRecord& operator=(const KeepRecord&) = delete;

 private:
  table::Area& a_;
  uint32_t recno_;
  int order_;
};

table::Area& help_area() { return table::area(kHelpArea); }

// Opens the help table when it is not open yet; a failure turns the help
// off for the rest of the run.
bool help_table_open() {
  if (!help_on) return false;
  if (help_area().used()) return true;
  // Puts back whichever area was selected before the open.
  KeepArea keep;
  // An open that reports success but leaves the area unused also turns help off.
  if (!VANTOPEN(kHelpArea, Value(), "EH") || !help_area().used()) help_on = false;
  return help_on;
}

// Module 3 gives " 3" and module 12 gives "12", so the key is always the 10-character topic plus
// two characters.
std::string module_key(int module) { return padl(std::to_string(module), 2); }

// Seeks topic + module, else topic + " 0", in the help table (selected).
bool seek_topic(const std::string& key, int module) {
  table::Area& a = help_area();
  // Without an index no seek is possible.
  if (a.order_count() < 1) return false;
  a.set_order(1);
  // For the key "ADRES     " under module 3 this seeks "ADRES      3" and, failing that, "ADRES
  // 0".
  if (a.seek(Value(key + module_key(module)), false)) return true;
  return a.seek(Value(key + module_key(0)), false);
}

// Seeks without falling back to module 0, so that EDITHELP can tell the module record and the
// common record apart.
bool seek_exact(const std::string& key, int module) {
  table::Area& a = help_area();
  if (a.order_count() < 1) return false;
  a.set_order(1);
  return a.seek(Value(key + module_key(module)), false);
}

std::string record_text() { return help_area().get("TEKST").text(); }

// An item holds the hint at element 1 and, at element 2, a record number or a text of its own.
bool is_item(const Value& item) { return item.is_array() && item.arr().size() >= 2; }
uint32_t item_record(const Value& item) {
  // 0 stands for "no record", and GETHELPITEM also gives 0 for a blank text.
  return is_item(item) && at(item, 2).is_number() ? uint32_t(at(item, 2).number()) : 0;
}
// An item a caller made from a description of its own (a menu script's
// help text) carries its text in place of the record number.
std::string own_text(const Value& item) {
  return is_item(item) && at(item, 2).is_text() ? std::string(alltrim(at(item, 2).text())) : std::string();
}
bool has_text(const Value& item) { return item_record(item) || !own_text(item).empty(); }

// The text with every "#" + topic whose record has a text replaced by that
// text, the inserted text searched too.
std::string expand_includes(std::string_view text, int module, std::set<std::string>& open, int depth) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // A '#' is copied as it stands once the depth limit is reached or the output is full.
    if (text[i] == '#' && depth < kMaxIncludeDepth && out.size() < kMaxHelpText) {
      // The name is the next 10 characters, whatever they are, so an include written as "#ADRES"
      // must be followed by five spaces to match the key "ADRES     ".
      std::string name(text.substr(i + 1, 10));
      std::string key = help_topic_key(name);
      // open holds the keys being expanded on the current path, so a topic that includes itself,
      // directly or through others, stays literal text.
      if (!open.count(key) && seek_topic(key, module)) {
        // seek_topic has moved the help table to the included record; help_text_of's KeepRecord
        // puts back the record it was on.
        std::string inner = record_text();
        // A topic with a blank text is not inserted; the '#' is copied and scanning goes on
        // character by character.
        if (!alltrim(inner).empty()) {
          open.insert(key);
          out += expand_includes(inner, module, open, depth + 1);
          // Erased on return, so only nesting is barred: the same topic may still be included
          // twice side by side.
          open.erase(key);
          // Skips the '#' and the name characters taken, which are fewer than 10 at the end of the
          // text.
          i += 1 + name.size();
          continue;
        }
      }
    }
    out += text[i++];
  }
  // The size limit is checked only before each include, so one insertion can overshoot it; this
  // cut brings the text back to kMaxHelpText.
  if (out.size() > kMaxHelpText) out.resize(kMaxHelpText);
  return out;
}

std::string without_soft_breaks(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops each pair of byte 141 followed by a line feed; a lone 141 or a lone line feed stays.
    if (static_cast<unsigned char>(s[i]) == 141 && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// A window of the screen's width from the row given to the status line,
// opened over a dialog window only; closed when the scope ends.
class HelpWindow {
 public:
  explicit HelpWindow(int top) {
    Console& c = console();
    // With no dialog open nothing is opened, opened() stays false, and the caller draws in screen
    // coordinates.
    if (c.dialog_depth() == 0) return;
    DialogOptions o;
    o.rows = Console::kRows - top, o.cols = Console::kCols, o.top = top, o.left = 0;
    o.title_bar = false;
    o.edge = false;  // the text draws its own frame
    o.fit = false;   // it reaches the status line, whose row it uses
    c.open_dialog(o);
    opened_ = true;
  }
  ~HelpWindow() {
    if (opened_) console().close_dialog();
  }
  HelpWindow(const HelpWindow&) = delete;
  HelpWindow& operator=(const HelpWindow&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
};

// Saves the key bindings of the listed keys, takes them away, and puts
// every binding back when the scope ends.
class SuspendedKeys {
 public:
  // The full set is saved before any binding is cleared, so the destructor brings back the listed
  // keys along with every other binding.
  explicit SuspendedKeys(const std::vector<int>& keys) : saved_(console().key_bindings()) {
    for (int k : keys) console().set_key(k, Value());
  }
  ~SuspendedKeys() { console().set_key_bindings(saved_); }
  SuspendedKeys(const SuspendedKeys&) = delete;
  SuspendedKeys& operator=(const SuspendedKeys&) = delete;

 private:
  Console::KeyBindings saved_;
};

std::vector<int> viewer_keys() {
  std::vector<int> keys;
  // 48 function keys: F1 to F12, plain and with Shift, Ctrl and Alt.
  for (int n = 1; n <= 12; ++n)
    for (unsigned mods : {0u, key::Shift, key::Ctrl, key::Alt}) keys.push_back(key::function_key(n, mods));
  for (int k : {key::Home, key::End, key::Up, key::Down, key::Left, key::Right, key::PgUp, key::PgDn, key::Tab,
                key::ShiftTab})
    keys.push_back(k);
  return keys;
}

std::vector<int> authoring_keys() {
  return {key::Tab,  key::ShiftTab, key::F1,       key::Ins,      key::Up,   key::Down,  key::Left,   key::Right,
          key::PgUp, key::PgDn,     key::CtrlPgUp, key::CtrlPgDn, key::Home, key::End,   key::Enter,  key::Esc,
          key::CtrlEnd};
}

// What a screen dialog changes and must put back.
class ScreenState {
 public:
  ScreenState()
      : screen_(console().save(0, 0, Console::kRows - 1, Console::kCols - 1)),
        colour_(console().colour_string()),
        row_(console().row()),
        col_(console().col()),
        shape_(console().cursor_shape()),
        insert_(READINSERT()) {}
  ~ScreenState() {
    Console& c = console();
    c.restore(0, 0, Console::kRows - 1, Console::kCols - 1, screen_);
    c.set_colour(colour_);
    c.set_cursor(row_, col_);
    c.set_cursor_shape(shape_);
    READINSERT(insert_);
  }
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

 private:
  std::string screen_, colour_;
  int row_, col_;
  CursorShape shape_;
  bool insert_;
};

bool rmake_set() {
  const char* v = std::getenv("RMAKE");
  // An RMAKE that is set but empty counts as unset.
  return v && *v;
}

bool lock_current() {
  // A script-defined LOCKREC takes precedence over the table's own lock; it is called with .T.
  if (functions::exists("LOCKREC")) {
    std::vector<Value> args{Value(true)};
    return functions::call("LOCKREC", args).logical();
  }
  return help_area().lock_record();
}

bool append_record() {
  if (functions::exists("ADDRECALL")) {
    std::vector<Value> args{Value(true)};
    return functions::call("ADDRECALL", args).logical();
  }
  return help_area().append_blank();
}

// Locks, blanks and deletes the current record.
void remove_current() {
  if (functions::exists("REMOVEREC")) {
    std::vector<Value> args{Value(true)};
    functions::call("REMOVEREC", args);
    return;
  }
  table::Area& a = help_area();
  // When the lock fails, the record is left as it was and is not deleted.
  if (!a.lock_record()) return;
  for (int i = 1; i <= a.field_count(); ++i) {
    const Value v = a.get(i);
    // Numbers become 0 and texts become empty; values of other types are written back unchanged.
    a.put(i, v.is_number() ? Value(0) : v.is_text() ? Value(std::string()) : Value(v));
  }
  a.delete_record();
}

// The hint line and the text of the current record, edited; true when
// they were stored.
bool edit_record(const std::string& topic) {
  table::Area& a = help_area();
  // Padded to 80 so the entry field has room to grow while 60 positions are shown.
  std::string hint = padr(a.get("LINIA").text(), 80);
  const std::string original = record_text();
  // Each pass asks for the hint again and starts the text from the original. Only cancelling the
  // hint entry returns false; a memo edit that does not store starts a new pass.
  for (;;) {
    std::vector<EntryField> fields(1);
    fields[0].value = hint;
    fields[0].shown = 60;
    if (!entry_box(std::string("Podaj dolną linię helpa: "_cp) + topic, fields)) return false;
    hint = fields[0].value;
    std::string text = original;
    bool stored;
    {
      // Scoped so that the screen is restored before the values are stored.
      ScreenState state;
      Console& c = console();
      const Attr attr = public_attr("C_K");
      const int top = Console::kRows - 16;
      c.clear(top, 0, Console::kRows - 1, Console::kCols - 1, attr);
      c.box(top, 0, Console::kRows - 1, Console::kCols - 1, kFrameSingle, attr);
      c.write(top + 1, 1, padc("P O M O C dla " + topic, Console::kCols - 2), attr);
      c.write(top + 2, 1, padc(alltrim(hint), Console::kCols - 2), attr);
      stored = edit_memo(text, Rect{top + 3, 1, Console::kRows - 2, Console::kCols - 2}, attr, [] {
        return MYALERT("Wyjście bez zapisu ?"_cp, {"Nie", "Tak"}) == 2;
      });
    }
    if (stored) {
      // Strips the padding added above.
      a.put("LINIA", Value(std::string(rtrim(hint))));
      a.put("TEKST", Value(text));
      return true;
    }
  }
}

}  // namespace

std::string help_topic_key(std::string_view topic) {
  std::string t(topic);
  // Only the part after the last "->" counts: "MENU->adres" gives "ADRES     ".
  size_t arrow = t.rfind("->");
  if (arrow != std::string::npos) t.erase(0, arrow + 2);
  // CR, LF and BEL are removed before the name is padded to 10 and uppercased by the CP852 rules.
  std::erase_if(t, [](char ch) { return ch == '\r' || ch == '\n' || ch == 7; });
  return upper852(padr(t, 10));
}

bool SETHELPING(const Value& flag) {
  bool was = help_on;
  // A flag that is not logical only asks for the state; the previous state is answered either way.
  if (flag.is_logical()) help_on = flag.logical();
  return was;
}

void HLPINIT() { store = DICTNEW(); }

void HLPPUT(const Value& name, const Value& text) {
  // Empty or non-text names and non-text texts are ignored.
  if (!name.is_text() || name.text().empty() || !text.is_text()) return;
  DICTPUT(store, name, text);
}

void HLPDEL(const Value& name) { DICTREMOVE(store, name); }

Value HLPGET(const Value& name) { return DICTSCAN(store, name); }

bool FINDHELPRECORD(const Value& topic, int module) {
  // Unlike GETHELPITEM, this does not open the table.
  if (!topic.is_text() || !help_area().used()) return false;
  KeepArea keep;
  table::select(kHelpArea);
  // There is no KeepRecord here, so the help table stays on the record found.
  return seek_topic(help_topic_key(topic.text()), module);
}

Value GETHELPITEM(const Value& topic) {
  if (!topic.is_text() || !help_table_open()) return {};
  KeepArea keep;
  table::select(kHelpArea);
  table::Area& a = help_area();
  KeepRecord kept(a);
  const int module = USER_SYSTEM();
  if (!seek_topic(help_topic_key(topic.text()), module)) return {};
  std::string hint = a.get("LINIA").text();
  // A hint "#NAME" takes the other topic's hint and text; a '#' in that topic's hint is not
  // followed again.
  if (!hint.empty() && hint[0] == '#') {
    // The hint names the topic whose help this one shares (one level).
    if (!seek_topic(help_topic_key(rtrim(std::string_view(hint).substr(1))), module)) return {};
    hint = a.get("LINIA").text();
  }
  // A topic whose text is blank gives record 0, so has_text is false and no F1 marker is shown.
  const uint32_t recno = alltrim(record_text()).empty() ? 0 : a.recno();
  return make_array({std::string(alltrim(hint)), Value(long(recno))});
}

std::string GETHELPLINE(const Value& item) { return is_item(item) ? at(item, 1).text() : std::string(); }

void DISPHELPLINE(const Value& item) {
  Console& c = console();
  // Nothing is drawn while a dialog window is current.
  if (c.window_tag() == kDialogTag) return;
  const int row = c.max_row(), crow = c.row(), col = c.col();
  const Attr attr = public_attr("C_K");
  if (!is_item(item)) {
    c.clear(row, 0, row, c.max_col(), attr);
  } else {
    // The hint is centred in whatever width the marker leaves.
    const std::string marker = has_text(item) ? " F1-POMOC " : "";
    const int width = c.cols() - int(marker.size());
    c.write(row, 0, padc(GETHELPLINE(item), width) + marker, attr);
  }
  // Puts the cursor back where the caller had it.
  c.set_cursor(crow, col);
}

std::string help_text_of(const Value& item) {
  // An own text is shown as it stands, with no table, includes or substitutions.
  if (std::string own = own_text(item); !own.empty()) return own;
  const uint32_t recno = item_record(item);
  if (!recno || !help_table_open()) return {};
  KeepArea keep;
  table::select(kHelpArea);
  table::Area& a = help_area();
  KeepRecord kept(a);
  a.go_to(recno);
  if (a.eof()) return {};
  // Seeded with the record's own topic, so the text cannot include itself.
  std::set<std::string> open{help_topic_key(a.get("POLE").text())};
  std::string text = expand_includes(record_text(), USER_SYSTEM(), open, 0);
  // Pairs are applied in dictionary order, so a value containing "$other" may be replaced in turn
  // by a later pair.
  for (const Value& pair : store.arr())
    text = strtran(text, "$" + DICTKEY(pair).text(), DICTVALUE(pair).text());
  return without_soft_breaks(std::move(text));
}

bool DISPHELPTEXT(const Value& item) {
  if (!has_text(item) || (own_text(item).empty() && !help_table_open())) return false;
  SuspendedKeys suspended(viewer_keys());
  Console& c = console();
  ScreenState state;
  const std::string text = help_text_of(item);
  const int width = Console::kCols - 2;
  int lines = 0;
  for (const auto& l : memo_view_lines(text, width)) {
    // Only lines up to the first blank one are counted.
    if (alltrim(l).empty()) break;
    ++lines;
  }
  // Two counted lines give a box of 4 text lines and 30 give 18.
  lines = std::clamp(lines, 4, 18);
  const Attr attr = public_attr("C_H");
  // Over a box the text has a window of its own, from its top row down to
  // the status line: the box's window would cut it off at its own edge.
  const int top_on_screen = Console::kStatusRow - (lines + 3);
  HelpWindow own(top_on_screen);
  CMT(Value("Strzałki - przewijanie, Esc - wyjście"_cp));
  // Inside its own window the box starts at row 0.
  const int top = own.opened() ? 0 : top_on_screen;
  const int bottom = top + lines + 2;
  c.clear(top, 0, bottom, Console::kCols - 1, attr);
  c.box(top, 0, bottom, Console::kCols - 1, kFrameSingle, attr);
  c.write(top + 1, 1, padc("P O M O C", width), attr);
  c.set_cursor_shape(CursorShape::Off);
  view_memo(text, Rect{top + 2, 1, bottom - 1, Console::kCols - 2}, attr, Console::kCols - 1);
  return true;
}

void EDITHELP(const Value& topic) {
  // Without RMAKE this does nothing, not even show a message.
  if (!rmake_set()) return;
  const std::string shown = topic.is_text() ? std::string(alltrim(topic.text())) : std::string();
  if (shown.empty()) {
    MYALERT("Brak nazwy dla pozycji helpa");
    return;
  }
  if (!help_table_open()) {
    MYALERT("Zbiór HELP'a nie jest dostępny"_cp);
    return;
  }
  SuspendedKeys suspended(authoring_keys());
  ScreenState state;
  KeepArea keep;
  table::select(kHelpArea);
  table::Area& a = help_area();
  // The record and order are saved by hand here and put back at the end.
  const uint32_t previous = a.recno();
  const int previous_order = a.order();
  const std::string key = help_topic_key(topic.text());
  const int module = USER_SYSTEM();
  const uint32_t own = seek_exact(key, module) ? a.recno() : 0;
  // With both records present, four choices are offered (change and remove for each); with
  // neither, two "create" choices; with one, three.
  const uint32_t common = seek_exact(key, 0) ? a.recno() : 0;

  enum class Act { Change, Remove, Create };
  struct Choice {
    Act act;
    uint32_t recno;
    int module;
  };
  std::vector<Choice> choices;
  Value labels = Value::array();
  auto offer = [&](uint32_t recno, int system, const std::string& suffix) {
    if (recno) {
      labels.arr().push_back("Modyfikacja" + suffix);
      choices.push_back({Act::Change, recno, system});
      labels.arr().push_back(std::string("Usunięcie"_cp) + suffix);
      choices.push_back({Act::Remove, recno, system});
    } else {
      labels.arr().push_back("Tworzenie" + suffix);
      choices.push_back({Act::Create, 0, system});
    }
  };
  offer(own, module, " helpa dla systemu " + std::to_string(module));
  offer(common, 0, std::string(" helpa ogólnego"_cp));

  AlertArgs args;
  args.text = "Help dla pola " + shown;
  args.choices = labels;
  // The menu opens on the first choice.
  Value selector = 1;
  args.selector = &selector;
  const int chosen = MYALERT(args);
  // A choice of 0 or one out of range does nothing, but the record and order are still put back.
  if (chosen >= 1 && chosen <= int(choices.size())) {
    const Choice& ch = choices[size_t(chosen - 1)];
    switch (ch.act) {
      case Act::Remove:
        // The second button, "Tak", confirms the removal.
        if (MYALERT(std::string("Usunąć help: "_cp) + shown + " ??????????", {"Nie", "Tak"}) == 2) {
          a.go_to(ch.recno);
          remove_current();
        }
        break;
      case Act::Create:
        if (append_record()) {
          a.put("POLE", Value(key));
          // The new record gets the key and module that seek_exact and seek_topic look for.
          a.put("SYSTEM", Value(ch.module));
          // A help the author gave up before storing it is not left behind
          // as an empty record.
          if (!edit_record(shown)) remove_current();
        }
        break;
      case Act::Change:
        a.go_to(ch.recno);
        if (lock_current()) edit_record(shown);
        break;
    }
    // Runs after every act, even a declined removal.
    a.commit();
    a.unlock();
  }
  a.set_order(previous_order);
  a.go_to(previous);
}

void register_help_functions() {
  functions::add("SETHELPING", [](std::span<Value> a) -> Value { return SETHELPING(arg(a, 1)); });
  functions::add("HLPINIT", [](std::span<Value>) -> Value {
    HLPINIT();
    return {};
  });
  functions::add("HLPPUT", [](std::span<Value> a) -> Value {
    HLPPUT(arg(a, 1), arg(a, 2));
    return {};
  });
  functions::add("HLPDEL", [](std::span<Value> a) -> Value {
    HLPDEL(arg(a, 1));
    return {};
  });
  functions::add("HLPGET", [](std::span<Value> a) -> Value { return HLPGET(arg(a, 1)); });
  functions::add("FINDHELPRECORD", [](std::span<Value> a) -> Value {
    // When the second argument is not a number, the user's module is used.
    return FINDHELPRECORD(arg(a, 1), arg(a, 2).is_number() ? to_int(arg(a, 2).number()) : USER_SYSTEM());
  });
  functions::add("GETHELPITEM", [](std::span<Value> a) -> Value { return GETHELPITEM(arg(a, 1)); });
  functions::add("GETHELPLINE", [](std::span<Value> a) -> Value { return GETHELPLINE(arg(a, 1)); });
  functions::add("DISPHELPLINE", [](std::span<Value> a) -> Value {
    DISPHELPLINE(arg(a, 1));
    return {};
  });
  functions::add("DISPHELPTEXT", [](std::span<Value> a) -> Value { return DISPHELPTEXT(arg(a, 1)); });
  functions::add("EDITHELP", [](std::span<Value> a) -> Value {
    EDITHELP(arg(a, 1));
    return {};
  });
}

}  // namespace kpr
