// Drop-down lists and combo boxes over the table of the current work area,
// the record list they open, and the default not-in-list answer.
#include <algorithm>
#include <functional>

#include "platform/core/cp852.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/forms/controls.h"
#include "ui/forms/controls_internal.h"
#include "ui/forms.h"
#include "ui/screen/screen.h"

namespace kpr {

using namespace controls_detail;

namespace {

// A step count larger than any scope, so DDSKIP with it moves to the scope's first or last record.
constexpr long kWholeScope = 1'000'000'000L;

// Non-text values are formatted with an empty picture before they are compared with a prefix or
// measured.
std::string as_text(const Value& v) { return v.is_text() ? v.text() : transform(v, ""); }

bool begins(const Value& key, std::string_view prefix) {
  return prefix.empty() || as_text(key).starts_with(prefix);
}

// Example: prefix "AB" and value "12" are sought as "AB12"; without a prefix the value is sought
// as it is, keeping its type.
Value prefixed(std::string_view prefix, const Value& v) {
  if (prefix.empty()) return v;
  return Value(std::string(prefix) + as_text(v));
}

// The block reads the key of whatever order is active when it is called, so one block serves after
// each set_order.
Value controlling_key() {
  return Value::block([](std::span<Value>) { return table::current().order_key_value(); });
}

// Puts the area's order and record back when the scope ends.
class PositionKeeper {
 public:
  // The order is always put back; the record only while keep_new_record has not been called.
  explicit PositionKeeper(table::Area& a) : a_(a), order_(a.order()), recno_(a.recno()) {}
  ~PositionKeeper() {
    a_.set_order(order_);
    if (restore_record_) a_.go_to(recno_);
  }
  void keep_new_record() { restore_record_ = false; }

 private:
  table::Area& a_;
  int order_;
  uint32_t recno_;
  bool restore_record_ = true;
};

// Counts up to `limit` records of the scope, from its first record.
int count_scope(table::Area& a, const Value& key_cb, std::string_view prefix, int limit) {
  // With a prefix the area seeks the first key at the prefix; counting stops at the first record
  // outside the scope, at end of file, or at the limit.
  if (prefix.empty()) a.go_top();
  else a.seek(Value(std::string(prefix)), true);
  int n = 0;
  while (!a.eof() && n < limit && begins(key_cb.call(), prefix)) {
    ++n;
    a.skip(1);
  }
  return n;
}

// Goes to the first record of the scope; false when there is none.
bool first_of_scope(table::Area& a, const Value& key_cb, std::string_view prefix) {
  if (prefix.empty()) a.go_top();
  else a.seek(Value(std::string(prefix)), true);
  return !a.eof() && begins(key_cb.call(), prefix);
}

// The record list of the drop-downs and combo boxes, in the current window
// from (top, left), `rows` rows of `width`: the current record starts about
// halfway down. True when Enter took a record (the area stands on it).
bool browse_records(int top, int left, int rows, int width, const std::function<std::string()>& row_text,
                    const Value& key_cb, std::string_view prefix) {
  Console& c = console();
  table::Area& a = table::current();
  // row is the highlighted entry's row in the window, starting halfway down.
  int row = rows / 2;
  for (;;) {
    uint32_t cur = a.recno();
    // Each round steps back row records from the current one to draw from the window's top, and
    // fewer records above shrink row. Example: 9 rows, row 4, the current record second in the
    // scope: DDSKIP(-4) answers -1, so row becomes 1.
    row = int(-DDSKIP(-row, key_cb, prefix));
    for (int r = 0; r < rows; ++r) {
      // Rows past the scope's last record are cleared and drawing stops.
      if (r > 0 && DDSKIP(1, key_cb, prefix) != 1) {
        c.clear(top + r, left, top + rows - 1, left + width - 1);
        break;
      }
      c.write(top + r, left, padr(row_text(), width), r == row ? c.enhanced() : c.standard());
    }
    // Drawing leaves the area on the last row shown; it goes back to the current record before the
    // key is read and handled.
    a.go_to(cur);
    c.set_cursor(top + row, left);
    Event e = c.wait(0);
    switch (e.code) {
      case key::Down:
        // The highlight follows the record down to the last row, after which the window scrolls;
        // at the scope's end nothing moves.
        if (DDSKIP(1, key_cb, prefix) == 1) row = std::min(row + 1, rows - 1);
        break;
      case key::Up:
        if (DDSKIP(-1, key_cb, prefix) == -1) row = std::max(row - 1, 0);
        break;
      // Page keys move the current record by a window less one and keep the highlight's row.
      case key::PgDn: DDSKIP(rows - 1, key_cb, prefix); break;
      case key::PgUp: DDSKIP(-(rows - 1), key_cb, prefix); break;
      case key::Home:
        DDSKIP(-kWholeScope, key_cb, prefix);
        row = 0;
        break;
      case key::End:
        DDSKIP(kWholeScope, key_cb, prefix);
        row = rows - 1;
        break;
      // Enter answers true with the area on the highlighted record, which the caller reads before
      // its PositionKeeper puts the area back.
      case key::Enter: return true;
      case key::Esc:
      case key::RightDouble: return false;
      default: break;
    }
  }
}

// Opens the dialog window of a list for a field and runs the record list.
bool record_list_window(const BGet& g, int entries, int width, const std::function<std::string()>& row_text,
                        const Value& key_cb, std::string_view prefix) {
  FieldListBox box(g, entries, width);
  // Entries start at (1, 1), inside the frame FieldListBox draws.
  return browse_records(1, 1, entries, width, row_text, key_cb, prefix);
}

std::string blank_of(const Value& v) { return std::string(as_text(v).size(), ' '); }

// The field of the running form with that name.
BGet* form_field(std::string_view name) {
  Value fields = form_engine::fields();
  if (name.empty() || !fields.is_array()) return nullptr;
  for (const Value& f : fields.arr())
    if (BGet* g = as_get(f); g && upper_name(g->name) == upper_name(name)) return g;
  return nullptr;
}

// Replaces the key part of a combo buffer (before the marker) and, when
// given, the description after it.
void set_combo_text(BGet& g, const std::string& key_text, const std::string* descript) {
  // Nothing changes when the field lacks the focus or its buffer has no marker; otherwise key and
  // description keep their widths in the buffer and the cursor goes back to position 1.
  if (!g.has_focus()) return;
  std::string b = g.buffer();
  size_t m = b.find(kComboMarker);
  if (m == std::string::npos) return;
  std::string rest = b.substr(m + 1);
  if (descript) rest = padr(*descript, long(rest.size()));
  g.set_buffer(padr(key_text, long(m)) + std::string(kComboMarker) + rest);
  g.set_pos(1);
  g.display();
}

std::string combo_key_text(const BGet& g) {
  // A focused field is read from its buffer, another from its variable; the trimmed text before
  // the marker is the key, or the whole text when there is no marker.
  std::string b = g.has_focus() ? g.buffer() : as_text(g.var_get());
  size_t m = b.find(kComboMarker);
  return std::string(alltrim(b.substr(0, m)));
}

std::string key_with_picture(const Value& key, const Value& picture) {
  if (!picture.is_text()) return as_text(key);
  return transform(key, picture.text());
}

}  // namespace

// Moves one record at a time and stops on the last record inside the scope, so the answer can be
// smaller than n. Example: on the second of three scope records, DDSKIP(5) answers 1 and stands on
// the third.
long DDSKIP(long n, const Value& key_cb, std::string_view prefix) {
  table::Area& a = table::current();
  long moved = 0;
  if (n == 0) {
    a.skip(0);
    return 0;
  }
  while (n > 0 && moved < n) {
    a.skip(1);
    if (a.eof() || !begins(key_cb.call(), prefix)) {
      // Stepping past the scope steps back again, so the area never stays at end of file or on a
      // record outside the prefix.
      a.skip(-1);
      break;
    }
    ++moved;
  }
  while (n < 0 && moved > n) {
    uint32_t here = a.recno();
    a.skip(-1);
    if (a.bof()) {
      // At the start of file or outside the scope the area returns to the record it left.
      a.go_to(here);
      break;
    }
    if (!begins(key_cb.call(), prefix)) {
      a.go_to(here);
      break;
    }
    --moved;
  }
  return moved;
}

std::string DDDBDISPLAY(const Value& var, const Value& value_cb, const Value& display_cb, int value_order,
                        int scope_order, std::string_view prefix) {
  table::Area& a = table::current();
  if (!a.used()) return "[]v";
  PositionKeeper keep(a);
  Value v = read_var(var);
  std::string shown;
  a.set_order(value_order);
  // The value is sought under the value order; when it is missing, the variable takes the value of
  // the scope's first record, and when the scope is empty it becomes spaces as wide as its old
  // text.
  if (a.seek(prefixed(prefix, v), false)) {
    shown = as_text(display_cb.call());
  } else {
    a.set_order(scope_order);
    if (first_of_scope(a, controlling_key(), prefix)) {
      write_var(var, value_cb.call());
      shown = as_text(display_cb.call());
    } else {
      write_var(var, Value(blank_of(v)));
      // Going past the last record gives the empty record, whose display text is then blanked to
      // its width, so the field keeps its size.
      a.go_to(a.reccount() + 1);
      shown = blank_of(display_cb.call());
    }
  }
  return "[" + shown + "]" + "v";
}

void DDDBEDIT(BGet& g, const Value& var, const Value& value_cb, const Value& display_cb, int value_order,
              int scope_order, std::string_view prefix) {
  Console& c = console();
  table::Area& a = table::current();
  g.changed = true;
  if (!a.used()) {
    c.tone(100, 1);
    return;
  }
  PositionKeeper keep(a);
  a.set_order(scope_order);
  Value key_cb = controlling_key();
  // At most 9 records are counted, which becomes the list's height; a longer scope scrolls.
  int count = count_scope(a, key_cb, prefix, 9);
  if (count == 0) {
    c.tone(100, 1);
    return;
  }
  a.set_order(value_order);
  // The list opens only when the variable's value is found, and starts on its record.
  if (!a.seek(prefixed(prefix, read_var(var)), false)) {
    c.tone(100, 1);
    return;
  }
  a.set_order(scope_order);
  // One column more than the display text, for the space in front of each row.
  int width = int(as_text(display_cb.call()).size()) + 1;
  if (record_list_window(g, count, width, [&] { return " " + as_text(display_cb.call()); }, key_cb, prefix))
    write_var(var, value_cb.call());
  // The control value is refreshed from the variable whether or not a record was taken.
  g.cargo_item(kCargoControlValue) = read_var(var);
}

std::string CBDBDISPLAY(const ComboTable& t) {
  table::Area& a = table::current();
  Value v = read_var(t.var);
  std::string key, desc;
  // A non-text value gets a key width of 10; an empty value blanks the variable and uses the empty
  // record after the last one only to measure the description.
  size_t key_width = v.is_text() ? v.text().size() : 10;
  bool empty_key = v.empty();
  if (a.used()) {
    PositionKeeper keep(a);
    auto describe = [&] { return t.description_cb.is_block() ? as_text(t.description_cb.call()) : std::string(); };
    if (empty_key) {
      write_var(t.var, Value(std::string(key_width, ' ')));
      a.go_to(a.reccount() + 1);
      desc = std::string(describe().size() + 1, ' ');
    } else {
      a.set_order(t.value_order);
      if (a.seek(prefixed(t.prefix, v), false)) {
        key = as_text(t.key_cb.call());
        desc = " " + describe();
      } else if (t.strict) {
        a.set_order(t.scope_order);
        if (first_of_scope(a, controlling_key(), t.prefix)) {
          write_var(t.var, t.value_cb.call());
          key = as_text(t.key_cb.call());
          desc = " " + describe();
        }
      } else {
        write_var(t.var, Value(std::string(alltrim(v.text()))));
        key = std::string(alltrim(v.text()));
        desc = " ";
      }
    }
  }
  // The named field's control value is brought in step with the variable each time the box is
  // shown.
  if (BGet* f = form_field(t.field_name)) f->cargo_item(kCargoControlValue) = read_var(t.var);
  // Example: a variable "A1  " found with key "A1" gives "A1  " padded to 4, then the marker, then
  // " " and the description.
  return padr(key, long(std::max(key_width, key.size()))) + std::string(kComboMarker) + desc;
}

bool CBDBEDIT(BGet& g, const ComboTable& t) {
  table::Area& a = table::current();
  std::string text = combo_key_text(g);
  Value picture = g.cargo_value(kCargoComboPicture);
  auto describe = [&] { return t.description_cb.is_block() ? as_text(t.description_cb.call()) : std::string(); };
  // Exit states from Up through Write mean the field is being left, so the typed key is looked up;
  // any other state opens the browse below.
  if (g.exit_state >= exit_state::Up && g.exit_state <= exit_state::Write) {
    bool found = false;
    if (a.used()) {
      PositionKeeper keep(a);
      // prefix_in_lookup puts the scope prefix before the typed key; without a lookup order every
      // record is scanned in natural order for a key that equals it once trimmed.
      std::string sought = (t.prefix_in_lookup ? t.prefix : std::string()) + text;
      if (t.lookup_order > 0) {
        a.set_order(t.lookup_order);
        found = a.seek(Value(sought), false);
      } else {
        a.set_order(0);
        for (a.go_top(); !a.eof(); a.skip(1))
          if (std::string(alltrim(as_text(t.key_cb.call()))) == sought) {
            found = true;
            break;
          }
      }
      // A match puts the record's value in the variable and rewrites the key in the buffer through
      // the combo picture, leaving the description as it was.
      if (found) {
        write_var(t.var, t.value_cb.call());
        g.cargo_item(kCargoControlValue) = read_var(t.var);
        set_combo_text(g, key_with_picture(t.key_cb.call(), picture), nullptr);
        return true;
      }
    }
    // A strict box refuses an unknown key after telling the operator, through not_in_list when it
    // is a block, which gets the field and the prefixed key; a loose one takes the typed text as
    // the value, also when no table is open.
    if (t.strict) {
      Value cb = t.not_in_list;
      if (cb.is_block()) cb(g.self(), Value(t.prefix + text));
      else NOTINLIST(g.self());
      return false;
    }
    g.cargo_item(kCargoControlValue) = Value(text);
    write_var(t.var, Value(text));
    return true;
  }
  // Tab: the operator picks a record in a browse of the given columns,
  // limited to the prefix, starting at what was typed.
  if (!a.used()) return true;
  PositionKeeper keep(a);
  a.set_order(t.browse_order);
  BrowseArgs b;
  // Without columns the browse shows one column of the key under an empty heading.
  b.columns = t.columns.is_array() && !t.columns.arr().empty() ? t.columns
                                                               : make_array({make_array({Value(""), t.key_cb})});
  b.search = make_array({Value(t.prefix), Value(t.prefix + text), Value(1), Value(t.prefix)});
  // A browse that answers 0 leaves the variable as it was and still lets the field go on.
  if (VANTBROWSE(b) == 0) return true;
  write_var(t.var, t.value_cb.call());
  g.cargo_item(kCargoControlValue) = read_var(t.var);
  std::string desc = " " + describe();
  // The description is rewritten only when there is a description block.
  set_combo_text(g, key_with_picture(t.key_cb.call(), picture), t.description_cb.is_block() ? &desc : nullptr);
  return true;
}

bool NOTINLIST(const Value&) {
  MYALERT("Wartość spoza listy"_cp);
  return false;
}

}  // namespace kpr
