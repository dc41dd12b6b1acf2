// The form register engine: its instances, the event table and the
// command loop.
#include "ui/registers/form_register.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/table_access.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/help/help.h"
#include "ui/help/key_macros.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/forms/value_stores.h"

namespace kpr {

namespace form_register {

namespace {

// The registers now running, innermost last; NFORM pushes a pointer to its local Instance and its
// Restore guard pops it, so a register opened from inside another one becomes now() until it
// returns and then the outer one is current again.
std::vector<Instance*>& stack() {
  static std::vector<Instance*> s;
  return s;
}

// The hooks a screen prepares for the next NFORM.
std::array<Hooks, form_event::Count>& pending() {
  // Starts as the default hooks; BLCHANGE edits these, NFORM copies them into its new Instance and
  // resets them at once, and CLEARBLOCK resets them again when NFORM returns, so prepared hooks
  // reach exactly the next NFORM.
  static std::array<Hooks, form_event::Count> p = default_hooks();
  return p;
}

// -1 until SETEXIT or a register's leaving sets it; NFORM reads it at start to choose where to
// start (1 images, 3 scope home, 0 and 2 the trace, anything else scope home) and sets it on
// leaving: command 10 gives 0, 0 gives 1, 23 gives 2.
int g_exit_mode = -1;

// The exit event unwinds the command loop through this.
struct LeaveByExit {};

// Id 0, id 3 and ids at or past Count are not events: run_form_event returns false for them and
// default_action gives nil.
bool is_event(int id) { return id >= 1 && id < form_event::Count && id != 3; }

// Where the arguments of an event sit: ok, the action's arguments (indices
// into the prolog's) and how many the epilog takes.
struct Signature {
  // Index in the argument vector of the ok flag, or -1 when the event has none (Image); action
  // lists which argument slots the action receives, in order; epilog is how many leading slots the
  // epilog sees.
  int ok;
  std::vector<int> action;
  int epilog;
};

// For example Group gives its action slots 0, 2, 3 and 4, skipping slot 1, and its epilog the
// first four; Next, Previous and the line moves give the action slots 1 and 2 only.
Signature signature(int id) {
  using namespace form_event;
  switch (id) {
    case Open:
    case Load: return {2, {0, 1, 2}, 2};
    case Display: return {3, {0, 1, 2, 3}, 4};
    case SupDisplay: return {3, {}, 3};
    case Get: return {4, {0, 1, 2, 3, 4}, 5};
    case Next:
    case Previous:
    case LineUp:
    case LineDown: return {2, {1, 2}, 3};
    case Replace: return {3, {0, 1, 2, 3}, 4};
    case Image: return {-1, {0, 1}, 2};
    case Close:
    case Print: return {0, {0}, 1};
    case Miscellaneous:
    case Filter: return {3, {0, 1, 2, 3}, 4};
    case Group: return {3, {0, 2, 3, 4}, 4};
    case Order: return {4, {0, 1, 3, 4}, 5};
    case GetTrace: return {2, {0, 1, 2}, 3};
    case SetTrace: return {1, {0, 1}, 2};
    default: return {2, {0, 1, 2}, 3};
  }
}

// A writable reference to one item of a field array, indexed by the FormFieldItem constant.
Value& field_item(Value& f, FormFieldItem i) { return at_ref(f, size_t(i)); }

// Anything that is not a number yields the fallback, so an omitted order argument read as
// num(A(6), 1) becomes order 1.
int num(const Value& v, int fallback = 0) { return v.is_number() ? to_int(v.number()) : fallback; }

// Makes every field a full FormField.
void complete(Part& p) {
  // A non-array field list becomes an empty array, and each field is padded to kFfSize with a text
  // label and a numeric row, so later code can take label().text() and the row number without
  // checking types.
  if (!p.fields.is_array()) p.fields = Value::array();
  for (Value& f : p.fields.arr()) {
    if (!f.is_array()) f = Value::array();
    if (f.arr().size() < kFfSize) f.arr().resize(kFfSize);
    if (!field_item(f, kFfLabel).is_text()) field_item(f, kFfLabel) = Value("");
    if (!field_item(f, kFfRow).is_number()) field_item(f, kFfRow) = Value(0);
  }
}

// A field counts as named only when its name is text that is not blank after trimming; unnamed
// fields are never read from or written to the table.
bool has_name(const Value& f) { return at(f, kFfName).is_text() && !alltrim(at(f, kFfName).text()).empty(); }

// The text a field shows.
std::string display_text(Value& f, Value& fields) {
  const Value& pic = at(f, kFfPicture);
  const Value& disp = at(f, kFfDisplay);
  bool picture = pic.is_text() && !pic.text().empty();
  // With a picture the display block is called with no arguments and its result formatted by the
  // picture; without one the block gets the whole field list, and a non-text result still goes
  // through transform with an empty picture.
  Value v;
  if (disp.is_block())
    v = picture ? disp.call() : disp(fields);
  else
    v = at(f, kFfValue);
  if (picture) return transform(v, pic.text());
  if (v.is_text()) return v.text();
  return transform(v, "");
}

// --- Default actions of the engine's own events ---------------------------------

Value action_open(std::span<Value> a) {
  // a[0] may be a work area number opened through VANTOPEN or an alias text looked up with
  // area_of; a[2] receives whether the table is in use afterwards.
  bool ok = false;
  if (a[0].is_number()) {
    ok = VANTOPEN(to_int(a[0].number()));
  } else if (a[0].is_text()) {
    int n = table::area_of(alltrim(a[0].text()));
    if (n > 0) {
      table::select(n);
      ok = table::current().used();
    }
  }
  if (ok) {
    table::Area& t = table::current();
    // The requested order is applied only when the table has that many orders, so order 3 on a
    // table with two orders keeps its current order; the table then goes to the top either way.
    int order = num(a[1], 1);
    if (order <= t.order_count()) t.set_order(order);
    t.go_top();
  }
  a[2] = Value(ok);
  return {};
}

Value action_assign(std::span<Value> a) {
  // The field list from a[1] is completed and each named field takes the value of the current
  // table's column of that name; nothing is read when the table is not in use.
  Part p;
  p.fields = a[1];
  complete(p);
  table::Area& t = table::current();
  for (Value& f : p.fields.arr())
    if (has_name(f) && t.used()) field_item(f, kFfValue) = t.get(alltrim(at(f, kFfName).text()));
  return {};
}

Value action_load(std::span<Value>) {
  // Every part's drawing state and current row are cleared and the geometry recomputed from its
  // rectangle, so a register starts on row 0 of its window.
  Instance& s = now();
  for (Part& p : s.parts) p.drawn = p.row = p.per_window = p.last_row = 0;
  s.refresh = s.std_print = false;
  s.valid = 0;
  for (Part& p : s.parts) compute_geometry(p);
  return {};
}

Value action_current(std::span<Value> a) {
  // Loads each named field from the current record; a non-array field list or an unused table
  // leaves the fields untouched.
  if (!a[1].is_array()) return {};
  table::Area& t = table::current();
  if (!t.used()) return {};
  for (Value& f : a[1].arr())
    if (f.is_array() && has_name(f)) field_item(f, kFfValue) = t.get(alltrim(at(f, kFfName).text()));
  return {};
}

Value action_draw(std::span<Value> a) {
  if (!a[1].is_array()) return {};
  // Only fields with a positive column and a non-empty label are drawn; in a list the field row is
  // relative to the line above top, so top 5 and row 1 write on screen row 5, while a card's row
  // is taken as the screen row.
  const Part& p = active();
  for (Value& f : a[1].arr()) {
    if (!f.is_array() || !at(f, kFfColumn).is_number() || at(f, kFfColumn).number() <= 0) continue;
    const std::string& label = at(f, kFfLabel).text();
    if (label.empty()) continue;
    // A card's labels sit beside its values; a list's head its columns.
    int row = p.rows_per_record > 0 ? p.top - 1 + num(at(f, kFfRow)) : num(at(f, kFfRow));
    console().write(row, num(at(f, kFfColumn)), label);
  }
  return {};
}

Value action_display(std::span<Value> a) {
  if (!a[2].is_array()) return {};
  // a[1] is the record's screen row; each value is written after its label, so column 10 with the
  // label "Nr: " puts the value at column 14.
  int row = num(a[1]);
  for (Value& f : a[2].arr()) {
    if (!f.is_array() || !at(f, kFfColumn).is_number() || at(f, kFfColumn).number() <= 0) continue;
    int col = num(at(f, kFfColumn)) + int(at(f, kFfLabel).text().size());
    console().write(row + num(at(f, kFfRow)), col, display_text(f, a[2]));
  }
  return {};
}

Value action_get(std::span<Value> a) {
  if (!a[3].is_array()) return {};
  // One get per field with a positive column; its block reads and writes the kFfValue of the field
  // it captured, an unnamed field is read under the name "POLE", and its screen place follows the
  // same label offset as the display.
  int row = num(a[1]);
  Value mode = a[2];
  Value fields = a[3];
  Value form = Value::array();
  for (Value& f : fields.arr()) {
    if (!f.is_array() || !at(f, kFfColumn).is_number() || at(f, kFfColumn).number() <= 0) continue;
    Value field = f;
    Value block = Value::block([field](std::span<Value> v) mutable {
      if (!v.empty()) at_ref(field, kFfValue) = v[0];
      return at(field, kFfValue);
    });
    int col = num(at(f, kFfColumn)) + int(at(f, kFfLabel).text().size());
    std::string name = has_name(f) ? std::string(alltrim(at(f, kFfName).text())) : std::string("POLE");
    const Value& pic = at(f, kFfPicture);
    Value g = new_get(row + num(at(f, kFfRow)), col, block, name, pic.is_text() ? pic.text() : std::string());
    BGet* bg = as_get(g);
    // The field's valid and when blocks are called with (value, mode, nil); any result that is not
    // logical counts as true, so a block returning nil never holds the cursor.
    auto wrap = [mode](const Value& check) -> Value {
      if (!check.is_block()) return {};
      return Value::block([check, mode](std::span<Value> v) {
        Value r = check(v.empty() ? Value() : v[0], mode, Value());
        return Value(!r.is_logical() || r.logical());
      });
    };
    bg->post = wrap(at(f, kFfValid));
    bg->pre = wrap(at(f, kFfWhen));
    form.arr().push_back(g);
  }
  if (!form.arr().empty()) READMODAL(form);
  // a[4] is true only when at least one get was read and the last key was not Esc; a form with no
  // visible fields reports false.
  a[4] = Value(!form.arr().empty() && console().last_key() != key::Esc);
  return {};
}

Value action_replace(std::span<Value> a) {
  // Each named field is written to its column: the replace block's result, called with the field,
  // when there is one, otherwise the stored value.
  if (!a[2].is_array()) return {};
  table::Area& t = table::current();
  for (Value& f : a[2].arr()) {
    if (!f.is_array() || !has_name(f)) continue;
    const Value& rep = at(f, kFfReplace);
    t.put(alltrim(at(f, kFfName).text()), rep.is_block() ? rep(f) : at(f, kFfValue));
  }
  return {};
}

Value action_image(std::span<Value> a) {
  // With a[0] true the stored image in a[1] is tried first; when F_PGETIMAGE fails, the active
  // part is repositioned over its window rows with in_scope as the test, at least one record per
  // window even for a card.
  if (a[0].logical()) {
    if (!F_PGETIMAGE(&a[1])) {
      Part& p = active();
      F_POZYCJA(p.top, p.bottom, std::max(1, p.per_window), [] { return in_scope(); });
    }
  } else {
    F_NGETIMAGE();
  }
  return {};
}

Value action_close(std::span<Value>) {
  // Closes whatever work area is selected, so callers select the part's table first, as NFORM's
  // leaving loop does.
  VANTCLOSE(Value(table::current_area()));
  return {};
}

// The last-values store keeps a table's last key under its work area.
Value trace_name(const Value& area) { return Value(num(area)); }

Value action_get_trace(std::span<Value> a) {
  // a[0] is the work area, a[1] the scope and a[2] the answer; without a stored key the answer is
  // false and the table is not moved.
  Value name = trace_name(a[0]);
  if (!TR35EXIST(name)) {
    a[2] = Value(false);
    return {};
  }
  int area = num(a[0]);
  if (area > 0) table::select(area);
  // A key that is not found sends the table to the first record of the scope, and the answer stays
  // false so the caller can try again.
  bool found = table::current().seek(TR35GET(name), false);
  if (!found) F_SCOPEHOME(a[1]);
  a[2] = Value(found);
  return {};
}

Value action_set_trace(std::span<Value> a) {
  // The key is stored only while the table is in use and not at end of file, so leaving on an
  // empty scope keeps the previous trace; an area of 0 or less stores the current table's key
  // under the name 0.
  int area = num(a[0]);
  table::Area& t = area > 0 ? table::area(area) : table::current();
  if (t.used() && !t.eof()) TR35SET(Value(trace_name(a[0])), t.order_key_value());
  return {};
}

Value action_header_redisplay(std::span<Value>) {
  // Without a header part nothing is drawn; when the positions part is active the inner exchange
  // swaps to the header before the redisplay and back after it.
  if (!now().has_header) return {};
  int was = now().active;
  if (was == 0) inner_exchange();
  redisplay();
  if (was == 0) inner_exchange();
  return {};
}

// Wraps a native action function as a block so it can be stored in a hook and replaced through
// BLCHANGE.
Value block_of(Value (*fn)(std::span<Value>)) { return Value::block(fn); }

}  // namespace

// Built once on first use and holds only actions, no prologs or epilogs; LineUp, LineDown,
// InnerSwitch and SupDisplay get no action here, and run_form_event borrows other events' actions
// for the first three.
const std::array<Hooks, form_event::Count>& default_hooks() {
  static const std::array<Hooks, form_event::Count> d = [] {
    using namespace form_event;
    std::array<Hooks, Count> h;
    h[Open].action = block_of(action_open);
    h[Assign].action = block_of(action_assign);
    h[Load].action = block_of(action_load);
    h[Current].action = block_of(action_current);
    h[Draw].action = block_of(action_draw);
    h[Display].action = block_of(action_display);
    h[Get].action = block_of(action_get);
    h[Next].action = block_of(action_next);
    h[Previous].action = block_of(action_previous);
    h[Append].action = block_of(action_append);
    h[Update].action = block_of(action_update);
    h[Replace].action = block_of(action_replace);
    h[Delete].action = block_of(action_delete);
    h[Home].action = block_of(action_home);
    h[End].action = block_of(action_end);
    h[Image].action = block_of(action_image);
    h[Close].action = block_of(action_close);
    h[HeaderRedisplay].action = block_of(action_header_redisplay);
    h[Switch].action = block_of(action_switch);
    h[Redisplay].action = block_of(action_redisplay);
    h[Print].action = block_of(action_print);
    h[Find].action = block_of(action_find);
    h[Miscellaneous].action = block_of(action_miscellaneous);
    h[Group].action = block_of(action_group);
    h[Filter].action = block_of(action_filter);
    h[Order].action = block_of(action_order);
    h[GetTrace].action = block_of(action_get_trace);
    h[SetTrace].action = block_of(action_set_trace);
    return h;
  }();
  return d;
}

// Gives nil for ids that are not events, so callers can test for a block.
Value default_action(int id) { return is_event(id) ? default_hooks()[size_t(id)].action : Value(); }

// Outside any register a static blank Instance stands in, so accessors and the exit functions can
// run without a register; what they write goes into that blank and persists.
Instance& now() {
  static Instance blank;
  return stack().empty() ? blank : *stack().back();
}
bool running() { return !stack().empty(); }
// Index 0 is the positions part and index 1 the header part; active is always one of these two.
Part& active() { return now().parts[size_t(now().active)]; }
Part& positions() { return now().parts[0]; }
Part& header() { return now().parts[1]; }
bool header_active() { return now().active == 1; }

// A part whose table did not open has area 0, and selecting it changes nothing.
void select_part(const Part& p) {
  if (p.area > 0) table::select(p.area);
}

// A list of top 5, bottom 16 and two rows per record shows (16-5+1)/2 = 6 records and ends on row
// 16; with bottom 15 it shows 5 and the odd row 15 stays empty. A card shows none and keeps its
// whole rectangle.
void compute_geometry(Part& p) {
  if (p.rows_per_record > 0) {
    p.per_window = std::max(0, (p.bottom - p.top + 1) / p.rows_per_record);
    p.last_row = p.top + p.per_window * p.rows_per_record - 1;
  } else {
    p.per_window = 0;
    p.last_row = p.bottom;
  }
  // Keeps the current row inside the window after a resize; a card's row is left as it is.
  if (p.per_window > 0) p.row = std::clamp(p.row, 0, p.per_window - 1);
}

// A card's fields carry their screen rows themselves.
int screen_row(const Part& p, int row) { return p.rows_per_record > 0 ? p.top + row * p.rows_per_record : 0; }

// An unused table, end of file or beginning of file is never in scope, whatever the scope block
// says.
bool in_scope(const Part& p) {
  table::Area& t = table::current();
  if (!t.used() || t.eof() || t.bof()) return false;
  return F_ISINSCOPE(p.scope);
}
bool in_scope() { return in_scope(active()); }

// False when the positions part has no open table, even when no area at all is selected.
bool main_selected() { return positions().area > 0 && table::current_area() == positions().area; }

// The standard argument layout (main table selected, fields, ok); the field list comes back into
// the active part only when the event left an array there.
bool fire(int id) {
  std::vector<Value> a{Value(main_selected()), active().fields, Value(true)};
  bool ok = run_form_event(id, a);
  if (a[1].is_array()) active().fields = a[1];
  return ok;
}

// As fire, with the screen row in slot 1, so the fields move to slot 2.
bool fire_row(int id, int row) {
  std::vector<Value> a{Value(main_selected()), Value(row), active().fields, Value(true)};
  bool ok = run_form_event(id, a);
  if (a[2].is_array()) active().fields = a[2];
  return ok;
}

// Calls the Current action directly, so the hooks' prolog and epilog do not run.
void load_values() {
  Value a[] = {Value(main_selected()), active().fields, Value(true)};
  now().hooks[form_event::Current].action.call(a);
}

// Like load_values, the Redisplay action alone, without its prolog and epilog.
void redisplay() {
  Value a[] = {Value(main_selected()), active().fields, Value(true)};
  now().hooks[form_event::Redisplay].action.call(a);
}

// Goes through run_form_event so InnerSwitch's own prolog and epilog run around the Switch action
// it borrows.
void inner_exchange() {
  std::vector<Value> a{Value(main_selected()), active().fields, Value(true)};
  run_form_event(form_event::InnerSwitch, a);
}

// Messages for the navigation commands running off either end of the table.
void warn_end() { UWAGA("Koniec zbioru."); }
void warn_begin() { UWAGA("Początek zbioru."_cp); }

// Leaves the command loop through the exit event.
[[noreturn]] void leave_by_exit() { throw LeaveByExit{}; }

}  // namespace form_register

using namespace form_register;

// A field array of kFfSize items with the given label, picture, row offset, column and name; every
// other item stays nil until complete or an action fills it.
Value form_field(std::string_view name, int column, std::string_view picture, int row_offset,
                 std::string_view label) {
  Value f = Value::array(size_t(kFfSize));
  at_ref(f, kFfLabel) = Value(label);
  at_ref(f, kFfPicture) = Value(picture);
  at_ref(f, kFfRow) = Value(row_offset);
  at_ref(f, kFfColumn) = Value(column);
  at_ref(f, kFfName) = Value(name);
  return f;
}

// The arguments are padded first, so an event run with fewer arguments still has every slot its
// signature names, for example five for Get.
bool run_form_event(int id, std::vector<Value>& args) {
  if (!is_event(id)) return false;
  Signature s = signature(id);
  size_t need = std::max<size_t>({size_t(s.ok + 1), size_t(s.epilog)});
  for (int i : s.action) need = std::max(need, size_t(i + 1));
  while (args.size() < need) args.push_back(Value());
  Instance& in = now();
  const Hooks& h = in.hooks[size_t(id)];
  // The ok flag starts true for every event but Find, whose action runs only when a prolog sets it
  // true.
  if (s.ok >= 0) args[size_t(s.ok)] = Value(id != form_event::Find);
  // A new record's form opens where the page leaves room for it.
  if (id == form_event::Get && args[2].is_number() && args[2].number() == 1) args[1] = Value(GETGETPOS());
  auto ok_now = [&] { return s.ok < 0 || args[size_t(s.ok)].logical(); };
  // The prolog sees the whole argument vector and may clear ok, which then stops the action for
  // every event except Image.
  if (h.prolog.is_block()) h.prolog.call(args);
  Value action = h.action;
  // The line moves and the inner exchange use the Previous, Next and Switch actions as they are
  // installed now, but keep their own prolog and epilog.
  if (id == form_event::LineUp) action = in.hooks[form_event::Previous].action;
  if (id == form_event::LineDown) action = in.hooks[form_event::Next].action;
  if (id == form_event::InnerSwitch) action = in.hooks[form_event::Switch].action;
  if (id == form_event::SupDisplay) {
    // SupDisplay has no action: only its epilog runs, and only while ok holds.
    if (ok_now() && h.epilog.is_block()) h.epilog.call(std::span<Value>(args.data(), size_t(s.epilog)));
    return ok_now();
  }
  if (id == form_event::Switch) {
    // The focus change is fixed; its action is the inner exchange within.
    if (ok_now()) focus_change();
  } else if ((ok_now() || id == form_event::Image) && action.is_block()) {
    // The action gets copies of the chosen slots; its results are written back to the same slots,
    // so the epilog and the caller see them.
    std::vector<Value> aa;
    for (int i : s.action) aa.push_back(args[size_t(i)]);
    action.call(aa);
    for (size_t k = 0; k < s.action.size(); ++k) args[size_t(s.action[k])] = aa[k];
  }
  // The epilog runs whatever ok became, with only the first epilog-count slots.
  if (h.epilog.is_block()) h.epilog.call(std::span<Value>(args.data(), size_t(s.epilog)));
  return ok_now();
}

// The prolog argument may instead be an array holding prolog, action and epilog as its items 1 to
// 3; arguments that are not blocks leave that hook as it was.
Value BLCHANGE(const Value& event, const Value& prolog, const Value& action, const Value& epilog) {
  if (!event.is_number() || !is_event(to_int(event.number()))) return {};
  int id = to_int(event.number());
  Value p = prolog, a = action, e = epilog;
  if (prolog.is_array()) {
    Value list = prolog;
    p = at(list, 1), a = at(list, 2), e = at(list, 3);
  }
  // Always the hooks prepared for the next NFORM: a screen opened from a
  // hot key prepares its own register without touching the running one.
  Hooks& h = pending()[size_t(id)];
  // The previous triple is returned for restoring; SupDisplay reports a nil action since it never
  // runs one.
  Value old = make_array({h.prolog, id == form_event::SupDisplay ? Value() : h.action, h.epilog});
  if (p.is_block()) h.prolog = p;
  if (a.is_block()) h.action = a;
  if (e.is_block()) h.epilog = e;
  return old;
}

// Drops every hook prepared since the last NFORM.
void CLEARBLOCK() { pending() = default_hooks(); }

// Only the whole numbers 0 to 3 are accepted; 2.5 or 4 shows an alert and leaves the exit mode
// unchanged.
bool SETEXIT(const Value& mode) {
  if (!mode.is_number() || mode.number() < 0 || mode.number() > 3 || mode.number() != std::floor(mode.number())) {
    MYALERT("Błędny parametr"_cp);
    return false;
  }
  g_exit_mode = to_int(mode.number());
  return true;
}
int GETEXIT() { return g_exit_mode; }

// --- NFORM ---------------------------------------------------------------------------

namespace {

// A block is kept, non-blank text is compiled as an expression, and blank text, other values or
// text that does not compile give a block yielding an empty prefix.
Value scope_closure(const Value& v) {
  if (v.is_block()) return v;
  if (v.is_text() && !alltrim(v.text()).empty()) {
    try {
      return table::compile_expression(v.text());
    } catch (...) {
    }
  }
  return Value::block([](std::span<Value>) { return Value(""); });
}

bool logical_or(const Value& v, bool fallback) { return v.is_logical() ? v.logical() : fallback; }

// Ten topics, one per entry of the ten-command bar AM_K, used when the caller passes no array.
Value default_help_topics() {
  return make_array({Value("_L_SZUKAJ"), Value("_L_NASTĘPN"_cp), Value("_L_POPRZED"), Value("_L_DOPISZ"),
                     Value("_L_AKTUALI"), Value("_L_KASUJ"), Value("_L_GRUPA"), Value("_L_WYDRUKU"),
                     Value("_L_F-SPEC"), Value("_L_ZAKOŃCZ"_cp)});
}

// The keys help gets the F2 lines of a register of two parts.
void add_f2_help() {
  // The F2 lines are put right after the topic's first line, or appended when the topic is a
  // single line; an empty topic receives them alone.
  Value topic("KLAWISZEFUNKCYJNE");
  Value text = HLPGET(topic);
  std::string t = text.is_text() ? text.text() : std::string();
  std::string rule;
  for (int i = 0; i < 76; ++i) rule += "─"_cp;
  std::string lines = rule + "\r\n" + std::string("F2        przełączanie aktywnej części ewidencji między część nagłówkową,"_cp) +
                      "\r\n" + std::string("          a część specyfikacji"_cp) + "\r\n";
  // Once: a register started again finds the lines there.
  if (t.find(lines.substr(rule.size() + 2)) != std::string::npos) return;
  size_t eol = t.find("\r\n");
  if (eol == std::string::npos) {
    if (!t.empty()) t += "\r\n";
    t += lines;
  } else {
    t.insert(eol + 2, lines);
  }
  HLPPUT(topic, Value(t));
}

// The cells under the scroll arrows are taken when an arrow first needs
// them, not here: a register's draw hook may frame its window after the
// register starts, and the frame is what an arrow must give back.
void save_arrow_cells(Part& p) {
  // Clears any cells kept from a previous run, so the first arrow takes fresh ones.
  p.arrow_top.clear();
  p.arrow_bottom.clear();
}

// The form register's position for the dispatcher's return stack.
void save_position(Value& e) {
  // Items 2 to 6 hold the positions table's order and record number, the active row, the scope and
  // the current area; items 7, 8 and 11 say where the header was and which part was current, 2 for
  // the header and 1 otherwise.
  if (!running()) return;
  Instance& s = now();
  const Part& pp = positions();
  // A positions part without a table reads area 1 instead.
  table::Area& pt = table::area(std::max(1, pp.area));
  at_ref(e, 2) = Value(pt.order());
  at_ref(e, 3) = Value(long(pt.recno()));
  at_ref(e, 4) = Value(active().row);
  at_ref(e, 5) = active().scope;
  at_ref(e, 6) = Value(table::current_area());
  if (s.has_header && header().area > 0) {
    table::Area& ht = table::area(header().area);
    at_ref(e, 7) = Value(ht.order());
    at_ref(e, 8) = Value(long(ht.recno()));
    at_ref(e, 11) = Value(table::current_area() == header().area ? 2 : 1);
  } else {
    at_ref(e, 11) = Value(1);
  }
}

// The Image action may change the part value, which is handed back to the caller.
void image_of(bool main, Value& part) {
  std::vector<Value> a{Value(main), part};
  run_form_event(form_event::Image, a);
  part = a[1];
}

// Falls back to the first record of the scope when there is no trace, the key is not found, or the
// found record lies outside the scope.
void trace_or_home(Part& p) {
  select_part(p);
  std::vector<Value> a{Value(p.area), p.scope, Value(true)};
  if (!run_form_event(form_event::GetTrace, a) || !in_scope(p)) F_SCOPEHOME(p.scope);
}

// The exchange of the first drawing: the action alone, without the hooks a
// screen put around the focus change.
void exchange_action() {
  // Unlike inner_exchange, neither InnerSwitch's nor Switch's prolog and epilog run.
  Value a[] = {Value(main_selected()), active().fields, Value(true)};
  now().hooks[form_event::Switch].action.call(a);
  if (a[1].is_array()) active().fields = a[1];
}

// Labels first, then values over them.
void draw_and_redisplay() {
  fire(form_event::Draw);
  fire(form_event::Redisplay);
}

// Runs one command; the command number that decides whether the loop goes on.
int run_command(int c) {
  // Commands 11 and 12 move one line, 20 and 21 as many lines as the mouse hit lay away, at least
  // one.
  Instance& s = now();
  switch (c) {
    case 19:
      if (s.has_header) {
        std::vector<Value> a{Value(main_selected()), active().fields, Value(true)};
        run_form_event(form_event::Switch, a);
      }
      break;
    case 11: FRM_NUP(1); break;
    case 12: FRM_NDOWN(1); break;
    case 20: FRM_NUP(std::max(1, std::abs(s.mouse_distance))); break;
    case 21: FRM_NDOWN(std::max(1, std::abs(s.mouse_distance))); break;
    case 13:
    case 14:
    case 17:
    case 18:
      // After the paging commands, when the header part is active, header_moved_rescope runs so
      // the positions part follows the new header record.
      if (c == 13) F_DPHOME();
      if (c == 14) F_DPEND();
      if (c == 17) F_DPDN();
      if (c == 18) F_DPUP();
      if (header_active()) header_moved_rescope();
      break;
    case 4: fire(form_event::Append); break;
    case 5:
    case 6:
      // Update and Delete run only when valid is positive and the current record is in scope, so
      // an empty scope never reaches their hooks.
      if (s.valid > 0 && in_scope()) fire(c == 5 ? form_event::Update : form_event::Delete);
      break;
    case 2:
    case 3: command_next(c == 2); break;
    case 1: fire(form_event::Find); break;
    case 7: {
      // Miscellaneous takes the scope first, which moves the fields to slot 2.
      std::vector<Value> a{active().scope, Value(main_selected()), active().fields, Value(true)};
      run_form_event(form_event::Miscellaneous, a);
      if (a[2].is_array()) active().fields = a[2];
      break;
    }
    case 8:
      // The Print event runs only when std_print is set; otherwise PFWYDRUK prints.
      if (s.std_print) {
        std::vector<Value> a{Value(true)};
        run_form_event(form_event::Print, a);
      } else {
        PFWYDRUK();
      }
      break;
    case 9: {
      // The special functions answer 9 to stay; moving to another register
      // went through the leave event, which set the command to 23.
      s.command = 9;
      int r = EWGRMACTIONS();
      // A positive answer keeps the register at 9; otherwise 23 when the leave event set it during
      // the functions, or the answer itself, and zero or less ends the loop.
      return r > 0 ? 9 : (s.command == 23 ? 23 : r);
    }
    default: break;
  }
  // Other commands come back unchanged; the loop goes on for 1 to 21 and 99 and ends on anything
  // else.
  return c;
}

}  // namespace

// Arguments 1 to 11 describe the positions part, 12 to 21 the header part, 22 the starting part
// and 23 the free rectangle; argument 16 being nil means no header.
Value NFORM(std::span<Value> args) {
  auto A = [&](size_t i) -> const Value& { return arg(args, i); };
  Instance inst;
  inst.hooks = pending();
  pending() = default_hooks();
  Part& pp = inst.parts[0];
  Part& hp = inst.parts[1];
  pp.top = num(A(1)), pp.left = num(A(2)), pp.bottom = num(A(3)), pp.right = num(A(4));
  pp.table = A(5);
  pp.order = num(A(6), 1);
  pp.scope = scope_closure(A(7));
  // Without a logical argument 8 the variable RECAL decides, and true when that is not logical
  // either.
  pp.reuse = A(8).is_logical() ? A(8).logical() : logical_or(vars::get("RECAL"), true);
  pp.rows_per_record = std::max(0, num(A(9)));
  inst.help_topics = A(10).is_array() ? A(10) : default_help_topics();
  pp.repeat = logical_or(A(11), true);
  hp.top = num(A(12)), hp.left = num(A(13)), hp.bottom = num(A(14)), hp.right = num(A(15));
  hp.table = A(16);
  inst.has_header = !A(16).is_nil();
  hp.order = num(A(17), 1);
  hp.scope = scope_closure(A(18));
  hp.reuse = logical_or(A(19), true);
  hp.rows_per_record = std::max(0, num(A(20)));
  hp.repeat = logical_or(A(21), true);
  // Anything but 2 starts in the positions part.
  Value start_part = Value(num(A(22)) == 2 ? 2 : 1);
  inst.free_rect = A(23).is_array() ? A(23) : Value();

  // The guard pops the stack, restores the outer register's running flag and drops pending hooks
  // however NFORM ends, including by exception.
  const bool outer_running = form_register_running();
  stack().push_back(&inst);
  struct Restore {
    bool was;
    ~Restore() {
      stack().pop_back();
      set_form_register_running(was);
      CLEARBLOCK();
    }
  } restore{outer_running};

  // The bar's variables are private to this run; key functions and hooks read and set them, and
  // MW_POCZ and MW_ODST feed EWCHOICE each turn.
  PrivateScope names;
  names.declare("MW_K", Value(1));
  names.declare("WS_WYS", Value(false));
  names.declare("MW_POCZ", Value(0));
  names.declare("MW_ODST", Value(1));
  names.declare("WSK_REPL", Value(false));
  names.declare("WSK_KON", Value(true));
  names.declare("F", Value(" "));
  names.declare("BLAD", Value(0));
  Value am_k = make_array({Value("Szukaj"), Value("Następny"_cp), Value("Poprzedni"), Value("Dopisz"),
                           Value("Aktualizuj"), Value("Kasuj"), Value("Różne"_cp), Value("Wydrukuj"),
                           Value("F-spec"), Value("Zakończ"_cp)});
  // Without level 4 the three bar entries at indices 4 to 6 become 0.
  if (!level_allows(Value(4)))
    for (size_t i : {4u, 5u, 6u}) at_ref(am_k, i) = Value(0);
  names.declare("AM_K", am_k);

  bool by_exit = false;
  try {
    set_form_register_running(true);
    set_form_position_saver(save_position);
    {
      // Geometry is computed again after Load, so it holds even when a screen replaced the Load
      // action.
      std::vector<Value> a{pp.table, hp.table, Value(true)};
      run_form_event(form_event::Load, a);
    }
    compute_geometry(pp);
    compute_geometry(hp);
    {
      std::vector<Value> a{pp.table, Value(pp.order), Value(true)};
      // A table that does not open leaves an empty part, never another
      // table's area.
      if (!run_form_event(form_event::Open, a)) table::select(0);
      // The part remembers the area that was opened, or 0 when its Open failed.
      pp.area = table::current_area();
    }
    if (inst.has_header) {
      add_f2_help();
      // Starting from no selected area, the header's area is 0 if its Open fails, rather than the
      // positions table.
      table::select(0);
      std::vector<Value> a{hp.table, Value(hp.order), Value(true)};
      if (!run_form_event(form_event::Open, a)) table::select(0);
      hp.area = table::current_area();
    }
    select_part(pp);
    inst.active = 0;
    // Assign runs for each part with its own table selected and active set to it, then complete
    // makes its fields full FormFields.
    fire(form_event::Assign);
    complete(pp);
    if (inst.has_header) {
      inst.active = 1;
      select_part(hp);
      fire(form_event::Assign);
      complete(hp);
      inst.active = 0;
      select_part(pp);
    }

    // Where the previous register left decides where this one starts.
    switch (g_exit_mode) {
      // Mode 1 restores both parts from their images; the positions image may also rewrite
      // start_part.
      case 1:
        if (inst.has_header) {
          inst.active = 1;
          select_part(hp);
          Value unused;
          image_of(false, unused);
          inst.active = 0;
          select_part(pp);
        }
        image_of(true, start_part);
        break;
      // Mode 3 starts both parts at the first record of their scope.
      case 3:
        if (inst.has_header) {
          inst.active = 1;
          select_part(hp);
          F_SCOPEHOME(hp.scope);
          load_values();
          inst.active = 0;
          select_part(pp);
        }
        F_SCOPEHOME(pp.scope);
        break;
      // Modes 0 and 2 go back to each part's stored key; the header is placed first, so its values
      // are loaded before the positions part is placed.
      case 0:
      case 2:
        if (inst.has_header) {
          inst.active = 1;
          trace_or_home(hp);
          load_values();
          inst.active = 0;
        }
        trace_or_home(pp);
        break;
      // Also taken on the first run, when the mode is still -1.
      default: F_SCOPEHOME(pp.scope); break;
    }
    select_part(pp);
    // Loads the positions part's fields from its start record.
    fire(form_event::Current);

    save_arrow_cells(pp);
    save_arrow_cells(hp);
    // Starting in the header: with refresh set the positions part is drawn first, then the
    // exchange moves to the header and draws it.
    if (num(start_part) == 2 && inst.has_header) {
      if (inst.refresh) draw_and_redisplay();
      exchange_action();
      draw_and_redisplay();
    } else {
      // Starting in the positions part: the header is drawn through an exchange to it and back,
      // and the positions image is taken before the positions part is drawn.
      if (inst.has_header) {
        exchange_action();
        draw_and_redisplay();
        exchange_action();
        Value part;
        image_of(true, part);
      }
      draw_and_redisplay();
    }
    vars::set("WSK_KON", Value(true));

    Console& c = console();
    int last_bar = 1;
    for (;;) {
      // Only bar commands 1 to 10 are kept, so EWCHOICE gets the last bar entry chosen, not a
      // key-only command.
      if (inst.command >= 1 && inst.command <= 10) last_bar = inst.command;
      vars::set("F", Value(" "));
      int cmd;
      {
        // The keys are unbound again however the bar is left (the exit
        // event from a key's function unwinds through it).
        struct Bound {
          CursorShape shape;
          ~Bound() {
            functions::call("F_UNSETT");
            console().set_cursor_shape(shape);
          }
        } bound{c.set_cursor_shape(CursorShape::Off)};
        // The mouse distance is cleared before each choice, so commands 20 and 21 use only the hit
        // of this turn.
        F_FRMZAPL();
        functions::call("F_SETT");
        inst.mouse_distance = 0;
        cmd = EWCHOICE(MW_LINIA(), num(vars::get("MW_POCZ")), num(vars::get("MW_ODST"), 1), vars::get("AM_K"),
                       last_bar, inst.command, inst.help_topics);
      }
      inst.command = cmd;
      vars::set("MW_K", Value(cmd));
      Value kon = vars::get("WSK_KON");
      // A key function that set WSK_KON false cancels this turn: the command does not run and no
      // leave is checked, and a command of 0 then still ends the loop, keeping the exit mode.
      if (kon.is_logical() && !kon.logical()) {
        vars::set("WSK_KON", Value(true));
      } else {
        vars::set("WSK_REPL", Value(false));
        F_FRMZGAS();
        // Command 10 leaves with mode 0, 0 with mode 1, 23 with mode 2.
        if (cmd == 10) {
          g_exit_mode = 0;
          break;
        }
        if (cmd == 0) {
          g_exit_mode = 1;
          break;
        }
        if (cmd == 23) {
          g_exit_mode = 2;
          break;
        }
        cmd = run_command(cmd);
        inst.command = cmd;
      }
      // 99 goes on; a special function answering -1 ends the loop with the exit mode unchanged.
      if (cmd == 99) continue;
      if (cmd <= 0 || cmd >= 22) {
        if (cmd == 23) g_exit_mode = 2;
        break;
      }
    }

    // Leaving: remember where each part was and close its table.
    for (Part* p : {&pp, &hp}) {
      // The trace is stored before the close, while the part's table is still selected; a register
      // left by the exit event skips this loop.
      if (p == &hp && !inst.has_header) break;
      select_part(*p);
      std::vector<Value> t{Value(p->area), Value(true)};
      run_form_event(form_event::SetTrace, t);
      std::vector<Value> cl{Value(true)};
      run_form_event(form_event::Close, cl);
    }
  } catch (const LeaveByExit&) {
    // The exit event unwound the loop; the key binding guard has already unbound the keys.
    by_exit = true;
  }
  if (by_exit && g_exit_mode == 1) {
    // An Esc is queued for whatever reads keys after this register when it was left by F_EXIT.
    console().push_key(key::Esc);
    console().wait(0);
  }
  return {};
}

// --- The fixed events --------------------------------------------------------------

namespace {

// The positions part's image is set when its table is selected; otherwise the epilog for the other
// part runs.
void F_SETIMAGE_impl() {
  if (main_selected())
    F_PSETIMAGE();
  else
    F_NSETIMAGEEPILOG();
}

// Leaving to another register: the position is saved for the return and a
// running form register ends with the leave command.
void F_TOEWID_impl() {
  // Command 23 is set only while a form register is marked running and one is on the stack; the
  // exit mode becomes 2 in every case.
  ENDEWID(9);
  if (form_register_running() && running()) now().command = 23;
  g_exit_mode = 2;
}

// Inside a register the throw ends NFORM at once; outside one, only the blank instance's command
// and the exit mode change.
void F_EXIT_impl() {
  now().command = 0;
  g_exit_mode = 1;
  if (running()) leave_by_exit();
}

}  // namespace

// --- Registration --------------------------------------------------------------------

void register_form_register_functions() {
  using Args = std::span<Value>;
  // Registers each native under the given name in the function registry.
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  add("NFORM", [](Args a) { return NFORM(a); });
  add("BLCHANGE", [](Args a) { return BLCHANGE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); });
  add("CLEARBLOCK", [](Args) { CLEARBLOCK(); return Value(); });
  // The event runners: the prolog's arguments, by reference.
  struct Runner {
    const char* name;
    int id;
  };
  // Each runner fires one event by id; F_DISP and F_REKDISP both fire event 7.
  static const Runner runners[] = {
      {"F_OPEN", 1},      {"F_ASSIGN", 2},    {"F_LOAD", 4},       {"F_CURRENT", 5},   {"F_DRAW", 6},
      {"F_DISP", 7},      {"F_REKDISP", 7},   {"F_SUPDISP", 8},    {"F_GET", 9},       {"F_NEXT", 10},
      {"F_PREVIOUS", 11}, {"F_APPE", 12},     {"F_UPDATE", 13},    {"F_REPLACE", 14},  {"F_DELE", 15},
      {"F_HOME", 16},     {"F_END", 17},      {"F_IMAGE", 18},     {"F_CLOSE", 19},    {"F_REDISP", 25},
      {"F_SWITCH", 21},   {"F_UP", 22},       {"F_DOWN", 23},      {"F_TSWITCH", 24},  {"F_PRINT", 26},
      {"F_FIND", 27},     {"F_MISCELL", 28},  {"F_GROUP", 29},     {"F_ORDER", 31},    {"F_GETTRACE", 32},
      {"F_SETTRACE", 33}};
  for (const Runner& r : runners) {
    int id = r.id;
    add(r.name, [id](Args a) {
      // The vector may grow to the event's slot count; only the caller's own slots are copied
      // back, the padded ones are dropped.
      std::vector<Value> v(a.begin(), a.end());
      bool ok = run_form_event(id, v);
      for (size_t i = 0; i < a.size() && i < v.size(); ++i) a[i] = v[i];
      return Value(ok);
    });
  }
  add("F_SETIMAGE", [](Args) { F_SETIMAGE_impl(); return Value(true); });
  add("F_TOEWID", [](Args) { F_TOEWID_impl(); return Value(true); });
  add("F_EXIT", [](Args) { F_EXIT_impl(); return Value(); });
  // The register with a window menu bar has no caller here: it runs as the
  // plain form register.
  add("MTANFORM", [](Args a) { return NFORM(a.first(std::min<size_t>(a.size(), 24))); });
  add("MTNFORM", [](Args a) { return NFORM(a.first(std::min<size_t>(a.size(), 24))); });
  add("SETEXIT", [](Args a) { return Value(SETEXIT(arg(a, 1))); });
  add("GETEXIT", [](Args) { return Value(GETEXIT()); });
  // The accessor, navigation and print functions of the form register are registered alongside.
  register_accessor_functions();
  register_navigation_functions();
  register_print_functions();
}

}  // namespace kpr
