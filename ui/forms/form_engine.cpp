// READMODAL and the standard reader: moving between fields, the checks
// before and after entry, and the key handling of plain fields.
#include <algorithm>
#include <cctype>

#include "platform/core/error.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// What a running form keeps; saved and restored around nested forms.
struct Engine {
  // Set by READKILL; the pre- and after-checks and key callbacks then end the field with Escape.
  bool kill = false;
  // The bumped flags record that the form wrapped at one end, so that settle does not bounce back
  // again at the other.
  bool bumped_top = false;
  bool bumped_bottom = false;
  // The direction a refused field repeats: a field that refuses entry is passed over in the same
  // direction.
  int last_exit = 0;
  // The last field left without refusal, to which the form returns when it runs off an end.
  int last_pos = 0;
  Value active;
  std::string active_var;
  std::string proc_name;
  // The name and line passed to key callbacks, taken from the first frame of call_stack when the
  // form starts.
  int proc_line = 0;
  Value fields;
  bool validate_all = false;
};

Engine& engine() {
  static Engine e;
  return e;
}

// Set whenever a value is assigned; checks and callbacks save and restore it, so their own
// assignments do not count.
bool g_updated = false;
// A requested field number, 0 for none; it is read and reset after each field.
int g_next_pos = 0;
bool g_help_registered = false;
bool g_prepared = false;
int g_last_form_exit = 0;
Value g_format;

// A non-array field list counts as no fields.
int field_count() { return engine().fields.is_array() ? int(engine().fields.arr().size()) : 0; }

// Positions are 1-based; the answer is null out of range or for an entry that is not a form field.
BGet* field(int n) {
  if (n < 1 || n > field_count()) return nullptr;
  return as_get(engine().fields.arr()[size_t(n - 1)]);
}

bool call_check(const Value& check, BGet& g, bool flag) {
  // A missing check passes, and so does a result that is not logical; only a logical false
  // refuses.
  if (!check.is_block()) return true;
  Value r = check(g.self(), flag);
  return !r.is_logical() || r.logical();
}

// Settle: the position the form goes to after a field was left.
int settle(int pos) {
  Engine& e = engine();
  int n = field_count();
  int state = pos == 0 ? exit_state::Down : field(pos)->exit_state;
  // Write and Escape end the form.
  if (state == exit_state::Write || state == exit_state::Escape) return 0;
  if (state != exit_state::Refused) {
    e.last_pos = pos;
    e.bumped_top = e.bumped_bottom = false;
  } else {
    state = e.last_exit;
  }
  switch (state) {
    case exit_state::Up: --pos; break;
    case exit_state::Down:
    case exit_state::Enter: ++pos; break;
    case exit_state::Top:
      pos = 1;
      e.bumped_top = true;
      state = exit_state::Down;
      break;
    case exit_state::Bottom:
      pos = n;
      e.bumped_bottom = true;
      state = exit_state::Up;
      break;
    default: break;
  }
  // Up from field 1 returns to last_pos going Down unless read_exit is set or the form already
  // bumped the bottom; then pos stays 0 and the form ends.
  if (pos == 0) {
    if (!form_settings().read_exit && !e.bumped_bottom) {
      e.bumped_top = true;
      pos = e.last_pos;
      state = exit_state::Down;
    }
  } else if (pos == n + 1) {
    if (!form_settings().read_exit && state != exit_state::Enter && !e.bumped_top) {
      e.bumped_bottom = true;
      pos = e.last_pos;
      state = exit_state::Up;
    } else {
      pos = 0;
    }
  }
  e.last_exit = state;
  // The new field inherits the direction, so a refusal there repeats it.
  if (pos != 0 && field(pos)) field(pos)->exit_state = state;
  return pos;
}

// Numeric subscripts are appended: name A with subscripts 2 and 3 gives "A[2][3]".
std::string variable_name(const BGet& g) {
  std::string name = g.name;
  if (g.subscript.is_array())
    for (const Value& s : g.subscript.arr())
      if (s.is_number()) name += "[" + std::to_string(long(s.number())) + "]";
  return name;
}

void make_active(int pos) {
  Engine& e = engine();
  BGet* g = field(pos);
  e.active = engine().fields.arr()[size_t(pos - 1)];
  // The variable name is what key callbacks receive as the active variable.
  e.active_var = g ? variable_name(*g) : std::string();
}

// The first OK (kind 2) or cancel (kind 1) button of the form.
BGet* first_button(int kind) {
  for (int i = 1; i <= field_count(); ++i)
    if (field(i) && field(i)->kind() == kind) return field(i);
  return nullptr;
}

// DLGALERTPROLOG opens its windows with kDialogTag, so this is true inside those boxes.
bool in_dialog() { return console().window_tag() == kDialogTag; }

void clear_hint_line() {
  if (!in_dialog()) CMT(Value());
}

// The help texts go into the in-memory help store once it exists.
void register_help_texts() {
  // The registration is retried on each form until HLPPUT exists, and done only once after that.
  if (g_help_registered || !functions::exists("HLPPUT")) return;
  for (const auto& [name, text] : form_help_texts()) {
    std::vector<Value> a{Value(name), Value(text)};
    functions::call("HLPPUT", a);
  }
  g_help_registered = true;
}

// Numeric pictures with thousands separators are edited without them; the
// template keeps its width with blanks in front, which show nothing but
// the digits typed.
std::string without_commas(const std::string& picture) {
  size_t start = 0;
  if (!picture.empty() && picture[0] == '@') {
    size_t blank = picture.find(' ');
    start = blank == std::string::npos ? picture.size() : blank + 1;
  }
  std::string tmpl = picture.substr(start);
  size_t commas = size_t(std::count(tmpl.begin(), tmpl.end(), ','));
  tmpl.erase(std::remove(tmpl.begin(), tmpl.end(), ','), tmpl.end());
  return picture.substr(0, start) + std::string(commas, ' ') + tmpl;
}

}  // namespace

FormSettings& form_settings() {
  static FormSettings s;
  return s;
}

int last_form_exit_state() { return g_last_form_exit; }

namespace form_engine {
bool validate_all() { return engine().validate_all; }
Value fields() { return engine().fields; }
bool kill_flag() { return engine().kill; }
void request(int n) { g_next_pos = n; }
// The first field whose row matches the mouse and whose display width (at least 1) covers its
// column.
int field_at_mouse() {
  int r = mouse_row_in_window(), c = mouse_col_in_window();
  for (int i = 1; i <= field_count(); ++i) {
    BGet* g = field(i);
    if (g && g->row == r && c >= g->col && c < g->col + std::max(1, g->display_width())) return i;
  }
  return 0;
}
}  // namespace form_engine

void GETSYSPREPARE() {
  // The field class carries its messages as methods; what remains is to
  // do this once.
  g_prepared = true;
}

// ---------------------------------------------------------------------------
// Creating fields

Value GETCARGOPREPARE(const Value& fv, const Value& help_topic, const Value& prompt, const Value& descript,
                      const Value& key_check, const Value& value_cb) {
  BGet* g = as_get(fv);
  if (!g) return fv;
  Value& cargo = g->cargo;
  if (!cargo.is_array()) cargo = Value::array();
  Array& a = cargo.arr();
  if (a.empty()) a.resize(1);
  if (!a[0].is_array() || a[0].arr().size() != size_t(kCargoSize)) a[0] = Value::array(size_t(kCargoSize));
  Value topic = help_topic;
  if (topic.is_nil()) topic = Value(g->name);
  g->cargo_item(kCargoHelpTopic) = topic;
  g->cargo_item(kCargoHelpItem) = Value();
  g->cargo_item(kCargoHelpLooked) = false;
  g->cargo_item(kCargoPrompt) = Value(prompt.is_text() ? prompt.text() : std::string());
  Value desc = descript;
  if (desc.is_nil()) desc = Value(std::string());
  g->cargo_item(kCargoDescript) = desc;
  g->cargo_item(kCargoKeyCheck) = Value();
  if (key_check.is_block()) g->cargo_item(kCargoKeyCheck) = key_check;
  g->cargo_item(kCargoValueCb) = Value();
  if (value_cb.is_block()) g->cargo_item(kCargoValueCb) = value_cb;
  return fv;
}

// The field name keeps what follows the last "->" and precedes "[", trimmed, cut to 10 characters
// and upper-cased: "M->nazwa_kontr[2]" gives "NAZWA_KONT". The field is placed at the cursor, and
// the cursor then moves past it.
Value NORMALGET(Value block, std::string_view name, std::string picture, Value post, Value pre) {
  std::string n(name);
  size_t arrow = n.rfind("->");
  if (arrow != std::string::npos) n = n.substr(arrow + 2);
  size_t bracket = n.find('[');
  if (bracket != std::string::npos) n = n.substr(0, bracket);
  n = upper_name(std::string(alltrim(n)).substr(0, 10));
  Console& c = console();
  Value fv = new_get(c.row(), c.col(), std::move(block), n, std::move(picture));
  BGet* g = as_get(fv);
  g->post = std::move(post);
  g->pre = std::move(pre);
  GETCARGOPREPARE(fv);
  c.set_cursor(c.row(), c.col() + g->width());
  return fv;
}

Value ALERTGET(Value block, std::string_view name, std::string picture, Value pre, Value post, Value prompt,
               Value descript, Value help_topic, Value key_check, int row, int col) {
  // Unlike NORMALGET, the name is kept as given and the position is explicit.
  Value fv = new_get(row, col, std::move(block), std::string(name), std::move(picture));
  BGet* g = as_get(fv);
  g->pre = std::move(pre);
  g->post = std::move(post);
  GETCARGOPREPARE(fv, help_topic, prompt, descript, key_check);
  return fv;
}

// ---------------------------------------------------------------------------
// Checks

bool GETPREVALIDATE(BGet& g) {
  Engine& e = engine();
  bool when = true;
  if (g.pre.is_block()) {
    // The pre-check runs with flag false; its own assignments must not mark the form updated.
    bool updated = g_updated;
    when = call_check(g.pre, g, false);
    g.display();
    g_updated = updated;
  }
  // A kill wins over the pre-check's answer.
  if (e.kill) {
    g.exit_state = exit_state::Escape;
    return false;
  }
  if (!when) {
    g.exit_state = exit_state::Refused;
    return false;
  }
  g.exit_state = exit_state::None;
  return true;
}

namespace {

// The current date format as the operator reads it: "RRRR.MM.DD".
std::string date_format_shown() {
  // Example: "yyyy.mm.dd" is shown as "RRRR.MM.DD".
  std::string shown = settings().date_format;
  for (char& c : shown) {
    if (c == 'y' || c == 'Y') c = 'R';
    else if (c == 'm' || c == 'd') c = char(c - 'a' + 'A');
  }
  return shown;
}

}  // namespace

namespace {

// Why a date field's buffer is no date, in the operator's words: typed in
// another form (day first, as on paper, is the usual slip), a month or a
// day that does not exist, or a date not filled in.
std::string why_no_date(const BGet& g) {
  const std::string shown = date_format_shown();
  const std::string form = std::string(";Wpisz datę w postaci "_cp) + shown + std::string(" (rok, miesiąc, dzień)."_cp);
  if (g.date_mistyped)
    return "\"" + g.typed_date + std::string("\" nie jest datą w postaci "_cp) + shown + "." + form;
  // The parts of the buffer, by the letters of the date format.
  const std::string& buffer = g.buffer();
  const std::string& format = settings().date_format;
  std::string year, month, day;
  // Each buffer character goes to the part named by the format letter at the same position, so
  // separators are skipped.
  for (size_t i = 0; i < format.size() && i < buffer.size(); ++i) {
    const char f = char(std::tolower(static_cast<unsigned char>(format[i])));
    if (f == 'y') year += buffer[i];
    else if (f == 'm') month += buffer[i];
    else if (f == 'd') day += buffer[i];
  }
  // A part that is empty or has a non-digit yields -1, which leaves only the generic message.
  auto number = [](const std::string& s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(s);
  };
  const int y = number(year), m = number(month), d = number(day);
  if (y >= 0 && m >= 0 && d >= 0) {
    if (m < 1 || m > 12) return std::string("Miesiąc "_cp) + month + std::string(" nie istnieje (miesiące 01 do 12): "_cp) + buffer + "." + form;
    // A two-digit year is counted from 2000 when finding the month's length.
    const int days = days_in_month(y < 100 ? y + 2000 : y, m);
    if (d < 1 || d > days)
      return std::string("Dzień "_cp) + buffer + std::string(" nie istnieje: miesiąc "_cp) + month + " roku " + year +
             " ma " + std::to_string(days) + " dni.";
  }
  return std::string("Niepoprawna data: "_cp) + buffer + form;
}

// What leaving a field always does, checked or not: a date the field
// cannot hold is refused, a changed value is assigned. False when refused.
bool take_the_value(BGet& g) {
  if (g.bad_date() || g.date_mistyped) {
    // Refused without a word the operator would not know what the field
    // wants.
    MYALERT(why_no_date(g));
    // The cursor goes home and the typed-date record is cleared, so the next attempt starts fresh
    // and filling up does not leave the field at once.
    g.home();
    g.type_out = false;
    g.typed_date.clear();
    g.date_mistyped = false;
    return false;
  }
  if (g.changed) {
    g.assign();
    g_updated = true;
  }
  g.reset();
  return true;
}

}  // namespace

bool GETPOSTVALIDATE(BGet& g) {
  // An escape skips everything, so the typed value is not assigned.
  if (g.exit_state == exit_state::Escape) return true;
  if (!take_the_value(g)) return false;
  bool valid = true;
  if (g.post.is_block()) {
    bool updated = g_updated;
    valid = call_check(g.post, g, false);
    // The after-check may change the variable, so the buffer is refreshed from it.
    g.update_buffer();
    g_updated = updated;
    if (engine().kill) {
      g.exit_state = exit_state::Escape;
      valid = true;
    }
  }
  return valid;
}

void GETDOSETKEY(const Value& callback, BGet& g) {
  // A pending edit is assigned first so the callback sees the typed value.
  if (g.changed) {
    g.assign();
    g_updated = true;
  }
  Engine& e = engine();
  callback(Value(e.proc_name), Value(e.proc_line), Value(e.active_var));
  g.update_buffer();
  if (e.kill) g.exit_state = exit_state::Escape;
}

// ---------------------------------------------------------------------------
// Keys of a plain field

void GETAPPLYKEY(BGet& g, const Event& ev) {
  Console& c = console();
  const int k = ev.code;
  // Kept so that a key check that refuses can undo the key completely.
  const std::string kept_buffer = g.buffer();
  const int kept_pos = g.pos();
  const Value kept_value = g.var_get();
  g.exit_state = exit_state::None;
  g.check_selected(ev);
  bool edited = false;

  // Every key ends here. The key check runs only after an edit, and an answer that is empty or
  // false restores the variable, buffer and position and sounds a tone. Otherwise changed is set
  // when the value or the buffer differs from before the key.
  auto finish = [&] {
    if (k != key::MouseMove && k != key::LeftDrag && k != key::LeftUp) g.check_unselected(ev);
    if (!edited) return;
    Value check = g.cargo_value(kCargoKeyCheck);
    if (check.is_block()) {
      g.assign();
      Value answer = check(g.self());
      if (answer.empty() || (answer.is_logical() && !answer.logical())) {
        // The variable and the buffer go back to what they were.
        g.var_put(kept_value);
        g.set_buffer(kept_buffer);
        g.set_pos(kept_pos);
        g.exit_state = exit_state::None;
        g.display();
        c.tone(100, 1);
        return;
      }
    }
    Value now = g.untransform();
    if (!now.same(kept_value) || g.buffer() != kept_buffer) g.changed = true;
  };

  // Keys bound by the program; Ctrl+C and Ctrl+V only with Ctrl held, so
  // that PgDn and Ins keep their meaning.
  Value binding = c.key_binding(k);
  if (binding.is_block() && ((k != key::CtrlC && k != key::CtrlV) || ev.ctrl())) {
    GETDOSETKEY(binding, g);
    return finish();
  }
  if (k == key::F1) {
    if (g.help_disp_txt()) return finish();
  } else if (k == key::ShiftF1) {
    g.help_edit();
    g.help_disp_line();
    return finish();
  }

  switch (k) {
    case key::LeftDown: {
      int r = mouse_row_in_window(), col = mouse_col_in_window();
      // A click inside the field moves the cursor one step at a time, stopping where it cannot
      // move, so positions the picture skips are respected.
      if (r == g.row && col >= g.col && col < g.col + g.display_width()) {
        int target = col - g.col + 1;
        while (target > g.pos()) {
          int before = g.pos();
          g.right();
          if (g.pos() == before) break;
        }
        while (target < g.pos()) {
          int before = g.pos();
          g.left();
          if (g.pos() == before) break;
        }
      } else if (int other = form_engine::field_at_mouse(); other > 0) {
        g_next_pos = other;
        g.exit_state = exit_state::Enter;
      }
      return finish();
    }
    case key::RightDown: g.context_menu(); return finish();
    case key::RightDouble:
    case key::Esc:
    case 0:
      // Esc and key 0 leave the field only with the escape setting; a right double click always
      // does. Esc is then pushed and consumed again so it becomes the last key.
      if (k == key::RightDouble || form_settings().escape) {
        g.undo();
        g.exit_state = exit_state::Escape;
        c.flush();
        c.push_key(key::Esc);
        c.wait(-1, Input::All);
      }
      return finish();
    default: break;
  }
  if (k == key::CtrlC && ev.ctrl()) {
    g.clipboard_copy();
    return finish();
  }
  switch (k) {
    case key::Up: g.exit_state = exit_state::Up; return finish();
    case key::Down: g.exit_state = exit_state::Down; return finish();
    case key::Enter: g.exit_state = exit_state::Enter; return finish();
    case key::PgUp:
    case key::PgDn: g.exit_state = exit_state::Write; return finish();
    case key::CtrlHome: g.exit_state = exit_state::Top; return finish();
    case key::CtrlEnd: g.exit_state = exit_state::Bottom; return finish();
    case key::Ins: form_settings().insert = !form_settings().insert; return finish();
    case key::Home: g.home(); return finish();
    case key::End: g.end(); return finish();
    case key::Right: g.right(); return finish();
    case key::Left: g.left(); return finish();
    case key::CtrlRight: g.word_right(); return finish();
    case key::CtrlLeft: g.word_left(); return finish();
    default: break;
  }
  // Every key handled from here on edits the buffer and runs the key check.
  edited = true;
  switch (k) {
    case key::Backspace: g.backspace(); return finish();
    case key::CtrlBackspace: g.del_word_left(); return finish();
    case key::Del:
      if (g.selected()) g.clipboard_del();
      else g.del();
      return finish();
    case key::CtrlDel: g.del_word_right(); return finish();
    case key::CtrlY: g.del_end(); return finish();
    case key::CtrlU: g.undo(); return finish();
    case key::Tab: g.put_value(); return finish();
    case key::RightUp:
      if (mouse_row_in_window() == g.row && mouse_col_in_window() >= g.col &&
          mouse_col_in_window() < g.col + g.display_width())
        g.put_value();
      return finish();
    default: break;
  }
  if (k == key::AltF1) {
    g.put_value();
    return finish();
  }
  if (k == key::CtrlF1) {
    g.put_default();
    return finish();
  }
  if (k >= 32 && k <= 255) {
    // In a numeric field a point or comma jumps to the decimal position instead of being typed.
    if (g.type() == 'N' && (k == '.' || k == ',')) {
      g.to_dec_pos();
    } else {
      if (form_settings().insert) g.insert(static_cast<unsigned char>(k));
      else g.overstrike(static_cast<unsigned char>(k));
      if (g.type() == 'D') {
        g.typed_date += char(k);
        // In a date field the typed characters are kept, and a rejected one marks the date as
        // mistyped for the message on leaving.
        if (g.rejected) g.date_mistyped = true;
      }
      // A field filled up leaves with Enter unless confirm is set.
      if (g.type_out && !form_settings().confirm) {
        if (form_settings().bell) c.tone(100, 1);
        g.exit_state = exit_state::Enter;
      }
    }
    return finish();
  }
  // An unknown key edits nothing; finish still runs for the selection.
  edited = false;
  finish();
}

// ---------------------------------------------------------------------------
// The standard reader

void GETREADER(BGet& g) {
  Console& c = console();
  const std::string picture = g.picture();
  const bool commas = g.type() == 'N' && picture.find(',') != std::string::npos;
  // The picture is edited without its commas and put back after the field is left.
  if (commas) g.set_picture(without_commas(picture));
  g.set_focus();
  // Help is looked up once per field, and only while no keys are waiting.
  if (c.queued() == 0 && !g.cargo_value(kCargoHelpLooked).logical()) g.help_look_up();
  if (!in_dialog()) g.help_disp_line();
  const bool all = engine().validate_all;
  bool refused = false;
  while (g.exit_state == exit_state::None) {
    if (g.type_out) g.exit_state = exit_state::Enter;
    while (g.exit_state == exit_state::None) {
      CursorShape shape = c.set_cursor_shape(form_settings().insert ? CursorShape::Insert : CursorShape::Normal);
      g.display();
      Event ev = c.wait(0, Input::All);
      c.set_cursor_shape(shape);
      GETAPPLYKEY(g, ev);
    }
    // In a dialog form (validate-all) a refused value is checked again on
    // every attempt to leave, so it never loses the focus; elsewhere the
    // second attempt leaves without a check.
    // The second attempt skips only the after-check: what was typed since
    // the refusal is still the field's value.
    bool check = all || !refused;
    // Without a check the value is still taken, so a bad date is refused even on the second
    // attempt.
    bool taken = check ? GETPOSTVALIDATE(g) : g.exit_state == exit_state::Escape || take_the_value(g);
    if (!taken) {
      refused = true;
      g.exit_state = exit_state::None;
      // The refused value keeps the focus: a field left by filling up must
      // not be left again at once without a key, and a click on another
      // field no longer asks for that field.
      g.type_out = false;
      // A pending request for another field is dropped, so the refused field keeps the focus.
      g_next_pos = 0;
    }
  }
  if (commas) {
    // The value is assigned already; the picture with commas comes back.
    g.set_picture(picture);
  }
  clear_hint_line();
  g.kill_focus();
}

// ---------------------------------------------------------------------------
// READMODAL

namespace {
FormObserver& form_observer() {
  static FormObserver observer;
  return observer;
}
}  // namespace

// Answers the previous observer, so a caller can put it back.
FormObserver observe_forms(FormObserver observer) {
  std::swap(form_observer(), observer);
  return observer;
}

// Saves the whole engine, the update flag, the pending request, the status row and the Ins
// binding, and restores them on return or on an exception, so nested forms leave the outer one as
// it was. Offsets and prompt widths are added to the field positions and taken off again. The
// answer is whether any value was assigned.
bool READMODAL(const Value& fields, int row_offset, int col_offset, bool validate_all) {
  if (form_observer()) form_observer()(fields);
  Console& c = console();
  Engine saved = engine();
  bool saved_updated = g_updated;
  int saved_next = g_next_pos;
  std::string status = c.save(c.max_row(), 0, c.max_row(), c.max_col());
  // While the form runs, Ins pastes.
  Value ins_binding = c.set_key(key::Ins, Value::block([](std::span<Value>) -> Value {
    console().paste();
    return {};
  }));
  register_help_texts();

  Engine& e = engine();
  e = Engine{};
  // Only form fields take part; anything else in the list is passed over.
  e.fields = Value::array();
  if (fields.is_array())
    for (const Value& v : fields.arr())
      if (as_get(v)) e.fields.arr().push_back(v);
  e.validate_all = validate_all;
  std::vector<int> prompt_len(size_t(field_count()), 0);
  for (int i = 1; i <= field_count(); ++i) {
    BGet* g = field(i);
    if (!g) continue;
    g->row += row_offset;
    g->col += col_offset;
    std::string prompt = g->prompt();
    if (!prompt.empty()) c.write(g->row, g->col, prompt);
    prompt_len[size_t(i - 1)] = int(prompt.size());
    g->col += int(prompt.size());
    // A static field with an "N/N" colour takes the screen's current colour.
    if (g->kind() == button::Static && upper852(std::string(alltrim(g->colour))).starts_with("N/N"))
      g->colour = c.colour_string();
    g->display();
    std::string desc = g->descript();
    if (!desc.empty()) c.write(g->row, g->col + g->display_width(), desc);
  }
  e.kill = false;
  g_updated = false;
  g_next_pos = 0;
  auto frames = call_stack();
  if (!frames.empty()) {
    e.proc_name = frames.front().function ? frames.front().function : "";
    e.proc_line = frames.front().line;
  }

  int last_state = exit_state::None;
  auto restore = [&] {
    for (int i = 1; i <= field_count(); ++i) {
      BGet* g = field(i);
      if (!g) continue;
      g->row -= row_offset;
      g->col -= col_offset + prompt_len[size_t(i - 1)];
    }
    c.restore(c.max_row(), 0, c.max_row(), c.max_col(), status);
    c.set_key(key::Ins, ins_binding);
    bool updated = g_updated;
    engine() = saved;
    g_updated = saved_updated;
    g_next_pos = saved_next;
    g_last_form_exit = last_state;
    return updated;
  };

  try {
    int pos = settle(0);
    while (pos != 0) {
      BGet* g = field(pos);
      make_active(pos);
      if (g->reader.is_block()) g->reader(g->self());
      else if (GETPREVALIDATE(*g)) GETREADER(*g);
      last_state = g->exit_state;

      int settled = settle(pos);
      // A request for a field the form does not have is not followed.
      if (g_next_pos < 1 || g_next_pos > field_count()) g_next_pos = 0;
      // A valid request overrides where settle would go.
      int next = g_next_pos ? g_next_pos : settled;
      int from = 0, to = -1;
      // A jump checks the fields from here to the target; ending the form checks every field. The
      // first one whose pre-check passes and whose after-check, run with flag true, refuses
      // becomes the next field.
      if (g_next_pos && g_next_pos != settled) {
        from = pos;
        to = g_next_pos;
      } else if (next == 0) {
        from = 1;
        to = field_count();
      }
      g_next_pos = 0;
      if (e.validate_all && to >= 0 && g->exit_state != exit_state::Escape) {
        int step = to >= from ? 1 : -1;
        for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
          if (i < 1 || i > field_count()) continue;
          BGet* f = field(i);
          make_active(i);
          f->set_focus();
          // Only fields of kind below 0 and combo fields with a post block are after-checked;
          // pre-checks still run on every field in the range.
          bool checked = (f->kind() < 0 || f->kind() == button::Combo) && f->post.is_block();
          if (call_check(f->pre, *f, true) && checked && !call_check(f->post, *f, true)) {
            f->kill_focus();
            next = i;
            break;
          }
          f->kill_focus();
        }
        make_active(pos);
      }
      // Leaving the form with Write, Enter or Escape runs the first OK or cancel button's action.
      // If the action changes the exit state, the position is settled again.
      if (next == 0 && (g->exit_state == exit_state::Write || g->exit_state == exit_state::Enter ||
                        g->exit_state == exit_state::Escape)) {
        int kind = g->exit_state == exit_state::Escape ? button::Cancel : button::Ok;
        if (BGet* b = first_button(kind)) {
          int before = g->exit_state;
          Value action = b->cargo_value(kCargoAction);
          if (action.is_block()) action(g->self());
          if (g->exit_state != before) next = settle(pos);
        }
      }
      last_state = g->exit_state;
      pos = next;
    }
  } catch (...) {
    restore();
    throw;
  }
  return restore();
}

// ---------------------------------------------------------------------------
// The rest of the engine's interface

Value GETACTIVE() { return engine().active; }

Value GETACTIVE(const Value& fv) {
  // Answers the previous active field.
  Value old = engine().active;
  engine().active = fv;
  if (BGet* g = as_get(fv)) engine().active_var = variable_name(*g);
  return old;
}

void SETNEXTPOS(int n) { g_next_pos = n; }

Value GETFROMLIST(int n) {
  if (n < 1 || n > field_count()) return {};
  return engine().fields.arr()[size_t(n - 1)];
}

bool READEXIT(std::optional<bool> flag) {
  // Answers the previous setting; without a flag nothing changes.
  bool was = form_settings().read_exit;
  if (flag) form_settings().read_exit = *flag;
  return was;
}

bool READINSERT(std::optional<bool> flag) {
  bool was = form_settings().insert;
  if (flag) form_settings().insert = *flag;
  return was;
}

void READKILL() { engine().kill = true; }

bool UPDATED() { return g_updated; }

bool RANGECHECK(BGet& g, const Value& low, const Value& high) {
  // An unchanged field passes. Values of mixed types never compare as less, so they pass too.
  // Example: low 1, high 10 and a value of 11 fail.
  if (!g.changed) return true;
  Value v = g.untransform();
  auto less = [](const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) return a.number() < b.number();
    if (a.is_date() && b.is_date()) return a.date() < b.date();
    if (a.is_text() && b.is_text()) return a.text() < b.text();
    return false;
  };
  return !less(v, low) && !less(high, v);
}

// Anything but a block clears the stored callback.
void SETFORMAT(const Value& callback) { g_format = callback.is_block() ? callback : Value(); }

}  // namespace kpr
