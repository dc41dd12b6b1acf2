// Buttons, check boxes, radio buttons, static texts, the control reader and
// the drop-down list over an array.
#include "ui/forms/controls.h"

#include <algorithm>

#include "platform/core/cp852.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/forms/controls_internal.h"
#include "ui/forms.h"
#include "ui/lists/list_chooser.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace controls_detail {

bool check_passes(const Value& check, BGet& g, bool flag) {
  if (!check.is_block()) return true;
  Value r = check(g.self(), flag);
  return !r.is_logical() || r.logical();
}

Value read_var(const Value& var) { return var.is_block() ? var.call() : var; }

void write_var(const Value& var, const Value& v) {
  if (!var.is_block()) return;
  Value args[] = {v};
  var.call(args);
}

FieldListBox::FieldListBox(const BGet& g, int entries, int width) {
  // The field's row and column are the current window's.
  Console& c = console();
  // Outside a dialog the field's row and column are already screen positions and only the status
  // line limits the list; inside one, the innermost dialog's corner offsets them and its bottom
  // edge limits the list too.
  int otop = 0, oleft = 0;
  int dialog_top = -1, dialog_edge = Console::kStatusRow + 1;
  if (c.dialog_depth() > 0) {
    DialogInfo d = c.dialogs().back();
    otop = d.top, oleft = d.left;
    dialog_top = d.top, dialog_edge = d.top + d.rows;
  }
  const int row = g.row + otop;
  const int last_below = row + entries + 2;
  // Below its field the list would cover the status line, or the bottom
  // edge of the dialog it stands in: above, where it fits inside the dialog.
  const bool above = last_below > Console::kStatusRow ||
                     (dialog_top >= 0 && last_below >= dialog_edge && row - entries - 2 >= dialog_top);
  // Example: a dialog with top 5 and 10 rows has its edge at 15; a field on its row 7 (screen row
  // 12) with 4 entries gives last_below 18, which reaches the edge, and 12 - 6 = 6 is not above
  // the dialog's top, so the list goes above with top 6 and fills rows 6 to 11, just over the
  // field.
  const int top = above ? std::max(0, row - entries - 2) : row + 1;
  // The window is width + 2 columns wide with its frame; its left edge moves left just enough to
  // keep the frame on the screen, and never past column 0 when the list is wider than the screen.
  const int left = std::clamp(g.col + oleft, 0, std::max(0, Console::kCols - (width + 2)));
  // The list lies against its field: an edge outside the window would
  // cover the field, so the window draws its frame on its own outer cells.
  DLGALERTPROLOG(top, left, entries + 2, width + 2, {}, false, "Win VANT", false, true, false);
  // Rows 1 to entries and columns 1 to width inside this frame are left for the entries.
  c.box(0, 0, entries + 1, width + 1, kFrameSingle);
}
FieldListBox::~FieldListBox() { DLGALERTEPILOG(); }

// Values of different types never match; texts match on their exact characters, trailing spaces
// included, and other types by the value's own sameness test.
bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_text()) return a.text() == b.text();
  return a.same(b);
}

}  // namespace controls_detail

using namespace controls_detail;

namespace {

bool in_dialog() { return console().window_tag() == kDialogTag; }

// True when the cargo holds no block or the block answers anything but a logical false; a combo
// box uses a false answer to refuse leaving the field.
bool run_action(BGet& g) {
  Value action = g.cargo_value(kCargoAction);
  if (!action.is_block()) return true;
  Value r = action(g.self());
  return !r.is_logical() || r.logical();
}

bool mouse_on(const BGet& g) {
  int r = mouse_row_in_window(), c = mouse_col_in_window();
  // A click counts on the field's own row within its shown width; a field of zero width still
  // takes a click on its first column.
  return r == g.row && c >= g.col && c < g.col + std::max(1, g.display_width());
}

// Queues a key and reads it, so that it becomes the last key the caller sees.
void requeue(int code) {
  Console& c = console();
  // Flushing first drops any keys already waiting, so the pushed key is the one the wait reads.
  c.flush();
  c.push_key(code);
  c.wait(-1, Input::All);
}

// An action may change what other fields show (a radio button clears the
// mark of the one chosen before): every other field of the form is shown
// again at once.
void show_other_fields(const BGet& g) {
  const Value fields = form_engine::fields();
  if (!fields.is_array()) return;
  for (const Value& v : fields.arr())
    if (BGet* other = as_get(v); other && other != &g && !other->has_focus()) other->display();
}

// Typing in a combo box edits the key before the marker; the marker and the
// description stay as they were.
void combo_edit(BGet& g, const Event& ev) {
  // With the marker at offset 4, the first 4 characters of the edited buffer, padded with spaces
  // to 4, are joined to the old buffer from the marker on: text pushed past the key is dropped and
  // a shortened key is filled out.
  std::string before = g.buffer();
  size_t m = before.find(kComboMarker);
  GETAPPLYKEY(g, ev);
  if (m == std::string::npos) return;
  std::string after = g.buffer();
  std::string key_part = padr(std::string_view(after).substr(0, std::min(m, after.size())), long(m));
  g.set_buffer(key_part + before.substr(m));
  // The cursor is kept at or before the marker, so the next key still edits the key part.
  if (g.pos() > int(m)) g.set_pos(int(m));
  g.display();
}

}  // namespace

Value WRITEDISPLAY(const Value& v) { return v.is_block() ? v.call() : v; }

Value BUTTONNEW(const Value& label, const Value& action, const Value& help_topic, int row, int col, int kind,
                const Value& pre, const Value& post, const Value& control_value, const Value& colour,
                const Value& picture) {
  // The label is evaluated each time the field is shown, so a block label can change what the
  // button reads.
  Value shown = Value::block([label](std::span<Value>) -> Value {
    if (label.is_text()) return Value("[" + label.text() + "]");
    if (label.is_block()) return label.call();
    return Value("[UNKNOWN]");
  });
  std::string field_picture;
  if (kind == button::Combo && picture.is_text()) {
    // The key is edited with the picture's function part; the template
    // (kept in the cargo) formats the key a choice puts there.
    const std::string& p = picture.text();
    // Example: a picture "@K 999" edits the key with "@K"; a picture without a space is used
    // whole, and one not starting with "@" gives no edit picture.
    if (!p.empty() && p[0] == '@') field_picture = p.substr(0, p.find(' '));
  }
  std::string col_spec;
  if (colour.is_text()) col_spec = colour.text();
  else if (kind == button::Static) col_spec = "N/N";
  Value fv = new_get(row, col, shown, "", field_picture, col_spec);
  BGet* g = as_get(fv);
  GETCARGOPREPARE(fv, help_topic);
  g->cargo_item(kCargoButton) = Value(kind);
  // An action block is always stored, so run_action has something to call even for a button given
  // none.
  g->cargo_item(kCargoAction) = action.is_block() ? action : Value::block([](std::span<Value>) { return Value(); });
  g->cargo_item(kCargoControlValue) = control_value;
  if (kind == button::Combo) g->cargo_item(kCargoComboPicture) = picture;
  if (pre.is_block()) g->pre = pre;
  else if (kind == button::Static) g->pre = Value::block([](std::span<Value>) { return Value(false); });
  g->post = post;
  // Every control is read by control_reader in place of the field editor; the block gets the field
  // object as its first argument.
  g->reader = Value::block([](std::span<Value> a) -> Value {
    if (BGet* f = a.empty() ? nullptr : as_get(a[0])) control_reader(*f);
    return {};
  });
  return fv;
}

Value BUTTONOK(const Value& callback, const Value& help_topic, int row, int col, const Value& pre) {
  Value action = Value::block([callback](std::span<Value> a) -> Value {
    if (BGet* g = a.empty() ? nullptr : as_get(a[0])) g->exit_state = exit_state::Write;
    if (callback.is_block() && !a.empty()) return callback(a[0]);
    return {};
  });
  // Every field names a help topic: the form's own, or the common one.
  return BUTTONNEW(Value("OK"), action, help_topic.is_nil() ? Value("__OK") : help_topic, row, col, button::Ok, pre);
}

Value BUTTONCANCEL(const Value& callback, const Value& help_topic, int row, int col, const Value& pre) {
  Value action = Value::block([callback](std::span<Value> a) -> Value {
    if (BGet* g = a.empty() ? nullptr : as_get(a[0])) g->exit_state = exit_state::Escape;
    if (callback.is_block() && !a.empty()) return callback(a[0]);
    return {};
  });
  return BUTTONNEW(Value("Przerwij"), action, help_topic.is_nil() ? Value("__PRZERWIJ") : help_topic, row, col,
                   button::Cancel, pre);
}

void control_reader(BGet& g) {
  Console& c = console();
  if (!GETPREVALIDATE(g)) return;
  const int kind = g.kind();
  const bool combo = kind == button::Combo;
  const bool list_kind = kind == button::DropDown || combo;
  g.set_focus();
  // Help is looked up once per field, and not while keys are queued, such as a requeued key about
  // to be read.
  if (c.queued() == 0 && !g.cargo_value(kCargoHelpLooked).logical()) g.help_look_up();
  if (!in_dialog()) g.help_disp_line();
  g.exit_state = exit_state::None;
  bool post_ran = false, combo_refused = false;
  // The loop runs until some key sets an exit state; each continue goes back to the wait with none
  // set.
  while (g.exit_state == exit_state::None) {
    post_ran = false;
    // Only a combo box shows a cursor, since only it takes typed text; the old shape is put back
    // right after the wait.
    CursorShape shape = c.set_cursor_shape(combo ? CursorShape::Normal : CursorShape::Off);
    if (combo) {
      g.display();
    } else {
      g.update_buffer();
      c.set_cursor(g.row, g.col);
    }
    Event ev = c.wait(0, Input::All);
    c.set_cursor_shape(shape);
    const int k = ev.code;
    const bool on_this = ev.mouse() && mouse_on(g);
    const bool click = (k == key::LeftDown || k == key::RightDown) && on_this;
    const bool secondary = k == key::RightDown && on_this;

    // A key bound by the program runs its block and takes the place of every other meaning of that
    // key.
    Value binding = c.key_binding(k);
    if (binding.is_block()) {
      GETDOSETKEY(binding, g);
      continue;
    }
    // A left click on another field asks the form to move there and leaves with Enter; a click on
    // no field goes on through the tests below.
    if (k == key::LeftDown && !on_this) {
      if (int other = form_engine::field_at_mouse(); other > 0) {
        form_engine::request(other);
        g.exit_state = exit_state::Enter;
        continue;
      }
    }
    if (k == key::F1) {
      // When no help text is shown, F1 goes on through the tests as any other key.
      if (g.help_disp_txt()) continue;
    } else if (k == key::ShiftF1) {
      g.help_edit();
      continue;
    }
    // Key 0 is treated like Esc, but both leave only when the form settings allow escaping;
    // otherwise they fall through.
    if ((k == key::Esc || k == 0) && form_settings().escape) {
      g.exit_state = exit_state::Escape;
      continue;
    }
    // A right double click leaves with escape and also queues Esc, so the form itself sees an
    // escape after the field exits.
    if (k == key::RightDouble) {
      g.exit_state = exit_state::Escape;
      requeue(key::Esc);
      continue;
    }
    // Keys that press a control: PgDn, PgUp and Enter for all; Space or a click for all but combo
    // boxes, where Space is typed; Tab or a right click only for drop-downs and combo boxes.
    if (k == key::PgDn || k == key::PgUp || k == key::Enter || ((k == key::Space || click) && !combo) ||
        ((k == key::Tab || secondary) && list_kind)) {
      switch (kind) {
        case button::CheckBox:
        case button::Radio:
        case button::DropDown:
        case button::Combo: {
          // Which of these keys run the action depends on the kind: Space or a click for check
          // boxes and radios, also Tab for a drop-down, only Tab or a right click for a combo box;
          // the rest of the branch's keys leave the field.
          bool is_action = kind == button::Combo      ? (k == key::Tab || secondary)
                           : kind == button::DropDown ? (k == key::Space || click || k == key::Tab)
                                                      : (k == key::Space || click);
          if (is_action) {
            g.exit_state = exit_state::None;
            run_action(g);
            if (!combo) show_other_fields(g);
            // The after-check runs with false and its answer is not used; post_ran keeps it from
            // running again when the loop ends, and it is skipped when the action asked to escape.
            if (g.exit_state != exit_state::Escape && !combo) {
              post_ran = true;
              check_passes(g.post, g, false);
            }
          } else {
            // Example: PgUp on a check box leaves with write; a combo box stays when its action
            // refuses the typed key.
            g.exit_state = k == key::Enter ? exit_state::Enter : exit_state::Write;
            if (combo && !run_action(g)) g.exit_state = exit_state::None;
          }
          break;
        }
        case button::Cancel:
          // Each of these buttons also queues the key that makes the form act on it: Esc for
          // cancel, PgDn for OK.
          g.exit_state = exit_state::Escape;
          requeue(key::Esc);
          break;
        case button::Ok:
          g.exit_state = exit_state::Write;
          requeue(key::PgDn);
          break;
        default:
          // PgDn and PgUp write the form wherever the focus stands, on a
          // push button too: only Enter, Space and a click press it.
          if (k == key::PgDn || k == key::PgUp) {
            g.exit_state = exit_state::Write;
            break;
          }
          // A push button or any other kind runs its action and stays, unless the action set an
          // exit state itself.
          g.exit_state = exit_state::None;
          run_action(g);
          break;
      }
    } else if (k == key::LeftDouble) {
      g.exit_state = exit_state::Write;
      requeue(key::PgDn);
    } else if (k == key::Up || k == key::ShiftTab || (k == key::Left && !combo)) {
      g.exit_state = exit_state::Up;
      // A combo box checks the typed key through its action before the focus moves; a false answer
      // keeps it here.
      if (combo && !run_action(g)) g.exit_state = exit_state::None;
    } else if (k == key::Down || k == key::Tab || (k == key::Right && !combo)) {
      g.exit_state = exit_state::Down;
      if (combo && !run_action(g)) g.exit_state = exit_state::None;
    } else if (k == key::CtrlHome) {
      g.exit_state = exit_state::Top;
    } else if (k == key::CtrlEnd) {
      g.exit_state = exit_state::Bottom;
    } else if (combo) {
      combo_edit(g, ev);
    } else if (!ev.mouse()) {
      c.tone(100, 1);
    }
    // A combo box runs its after-check once for each attempt to leave, flagged true only for
    // write; the first failure holds the field, and any failure after that lets it go.
    if (combo && g.exit_state != exit_state::None && g.exit_state != exit_state::Escape && !post_ran) {
      post_ran = true;
      if (!check_passes(g.post, g, g.exit_state == exit_state::Write) && !combo_refused) {
        combo_refused = true;
        g.exit_state = exit_state::None;
      }
    }
  }
  // Every exit but escape runs the after-check here with true, unless it already ran during the
  // loop.
  if (!post_ran && g.exit_state != exit_state::Escape) check_passes(g.post, g, true);
  if (!in_dialog()) CMT(Value());
  g.kill_focus();
}

// ---------------------------------------------------------------------------
// Drop-down list over an array

namespace {

// Parts are counted from 1, as in {labels, values, default index}; a part that is not an array
// gives null.
const Array* list_part(const Value& list, size_t i) {
  const Value& v = at(list, i);
  return v.is_array() ? &v.arr() : nullptr;
}

size_t longest_label(const Value& list) {
  size_t n = 0;
  if (const Array* labels = list_part(list, 1))
    for (const Value& l : *labels) n = std::max(n, l.text().size());
  return n;
}

// A non-numeric default counts as 0, which means no default.
int default_index(const Value& list) {
  const Value& d = at(list, 3);
  return d.is_number() ? to_int(d.number()) : 0;
}

std::string label_of(const Value& list, int index) {
  const Array* labels = list_part(list, 1);
  // An index outside the labels, 0 included, shows as question marks as wide as the longest label.
  if (!labels || index < 1 || index > int(labels->size())) return std::string(longest_label(list), '?');
  return (*labels)[size_t(index - 1)].text();
}

}  // namespace

Value DDARNEW(int default_index) { return make_array({Value::array(), Value::array(), Value(default_index)}); }

void DDARADD(const Value& list, const Value& label, const Value& value) {
  // A list with fewer than two parts is left alone; label and value are appended together, so the
  // two arrays stay matched by position.
  if (!list.is_array() || list.arr().size() < 2) return;
  at(list, 1).arr().push_back(label);
  at(list, 2).arr().push_back(value);
}

void DDARDEFAULT(const Value& list, int index) {
  if (!list.is_array()) return;
  // A short array is grown to three parts first, so a default can be set on any array.
  if (list.arr().size() < 3) list.arr().resize(3);
  list.arr()[2] = Value(index);
}

// Positions count from 1; 0 means not found, and among duplicate values the first wins.
int DDARPOSITION(const Value& value, const Value& list) {
  const Array* values = list_part(list, 2);
  if (!values) return 0;
  for (size_t i = 0; i < values->size(); ++i)
    if (same_value((*values)[i], value)) return int(i) + 1;
  return 0;
}

std::string DDARDISPLAY(const Value& list, const Value& var) {
  size_t longest = longest_label(list);
  int idx = DDARPOSITION(read_var(var), list);
  const Array* values = list_part(list, 2);
  int def = default_index(list);
  // Example: values {1, 2}, labels {"Yes", "No"}, default 2 and a variable holding 5 give position
  // 0, so the variable is set to 2 and the field shows "[No ]v", padded to the longest label's 3
  // characters.
  if (idx == 0 && values && def >= 1 && def <= int(values->size())) {
    write_var(var, (*values)[size_t(def - 1)]);
    idx = def;
  }
  std::string label = idx ? padr(label_of(list, idx), long(longest)) : std::string(longest, '?');
  return "[" + label + "]" + "v";
}

std::string DDARDESC(const Value& list, const Value& value) {
  return " " + label_of(list, DDARPOSITION(value, list)) + "  ";
}

void DDAREDIT(BGet& g, const Value& list, const Value& var) {
  Console& c = console();
  // The field is marked changed even when nothing can be opened or nothing is chosen.
  g.changed = true;
  const Array* labels = list_part(list, 1);
  const Array* values = list_part(list, 2);
  if (!labels || !values || labels->empty()) {
    c.tone(100, 1);
    return;
  }
  int n = int(labels->size());
  int entries = std::min(n, 10);
  int width = int(longest_label(list));
  FieldListBox box(g, entries, width);
  ListState s{1, 1, entries, width, n, 1, 1};
  // The list opens on the variable's entry, or on the first one when its value is not in the list.
  int start = std::max(1, DDARPOSITION(read_var(var), list));
  // F1 in the open list explains the field it belongs to.
  auto handler = [&g](ListState&, int mode, const Event& e) -> int {
    if (mode == kListIdle) return kListGoOn;
    if (mode == kListNothing) return kListLeave;
    if (e.code == key::F1) {
      g.help_disp_txt();
      return kListGoOn;
    }
    if (e.code == key::Enter) return kListChoose;
    if (e.code == key::Esc || e.code == key::RightDouble) return kListLeave;
    return e.mouse() ? kListGoOn : kListJump;
  };
  std::vector<bool> selectable(size_t(n), true);
  int chosen = list_choose(
      s, [&](int i) { return (*labels)[size_t(i - 1)].text(); }, selectable, handler, start,
      std::min(start - 1, entries / 2));
  // A list closed without a valid choice changes neither the variable nor the control value.
  if (chosen >= 1 && chosen <= int(values->size())) {
    write_var(var, (*values)[size_t(chosen - 1)]);
    g.cargo_item(kCargoControlValue) = (*values)[size_t(chosen - 1)];
  }
}

}  // namespace kpr
