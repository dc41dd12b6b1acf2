/*
 * Runs three modal loops on the console: a viewer that wraps the text once and redraws only when
 * the first shown line changes, an editor that holds hard lines, redraws after each key and joins
 * them with CR LF on storing, and an entry box whose form gets work on shared cells that are
 * copied back into the fields after MYALERT_form.
 */
#include "ui/help/help_editor.h"

#include <algorithm>

#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms/form_box.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

// A numeric public setting overrides the default mouse code; a setting that is unset or not a
// number keeps the fallback.
int mouse_code(std::string_view setting, int fallback) {
  Value v = vars::get(setting);
  return v.is_number() ? to_int(v.number()) : fallback;
}

// Printable codes 32 to 255 except DEL, never a mouse event; the editor rejects Ctrl chords
// separately.
bool typable(const Event& e) { return !e.mouse() && e.code >= 32 && e.code <= 255 && e.code != 127; }

// A key the loop does not use itself runs its binding, if it has one.
bool run_binding(const Event& e) {
  Console& c = console();
  if (c.key_binding(e.code).is_nil()) return false;
  return c.run_key_binding(e);
}

void toggle_insert() {
  const bool on = !READINSERT();
  READINSERT(on);
  console().set_cursor_shape(on ? CursorShape::Insert : CursorShape::Normal);
}

// Hard lines of a memo: CR LF or a lone LF ends a line; soft breaks go.
std::vector<std::string> split_lines(std::string_view text) {
  // Starts with one empty line, so an empty text gives one line; a trailing CR LF adds an empty
  // last line, and a lone CR stays in the line as a character.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    // Byte 141 followed by LF is dropped together with the LF, so the pieces on either side join
    // into one line.
    if (ch == 141 && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else if (ch == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += char(ch);
    }
  }
  return lines;
}

}  // namespace

std::vector<std::string> memo_view_lines(std::string_view text, int width) {
  return wrap_lines(text, width, 1000000);
}

void view_memo(std::string_view text, Rect area, Attr attr, int scroll_bar_col) {
  Console& c = console();
  const std::vector<std::string> lines = memo_view_lines(text, area.cols());
  const int count = int(lines.size());
  const int rows = area.rows();
  // The highest first line that still fills the rectangle: 30 lines in 10 rows give 20, and
  // shorter texts give 0.
  const int last_first = std::max(0, count - rows);
  // 11 lines in 10 rows draw no bar; 12 lines do.
  const bool bar = scroll_bar_col >= 0 && count > rows + 1;
  const int primary = mouse_code("DODMOUSEBTN", key::LeftDown);
  const int primary_double = mouse_code("DODMOUSEDBL", key::LeftDouble);
  const int secondary_double = mouse_code("DODMOUSEDBLREV", key::RightDouble);
  int first = 0;
  // -1 forces the first draw; after that the rows are rewritten only when a key moved first.
  int drawn = -1;
  for (;;) {
    if (first != drawn) {
      for (int r = 0; r < rows; ++r) {
        size_t i = size_t(first + r);
        c.write(area.top + r, area.left, padr(i < lines.size() ? lines[i] : std::string(), area.cols()), attr);
      }
      if (bar) {
        std::string colour = c.set_colour(format_colour(attr));
        VSCROLLBAR(area.top, scroll_bar_col, area.bottom, count, first + 1, 0);
        c.set_colour(colour);
      }
      drawn = first;
    }
    Event e = c.wait(0, Input::All);
    const int k = e.code;
    if (k == key::Esc || k == primary_double || k == secondary_double) return;
    // Only the bar's top and bottom cells scroll; its other cells are ignored. A primary click
    // elsewhere, or with no bar, goes to the key bindings.
    if (k == primary && bar && e.col == scroll_bar_col) {
      if (e.row == area.top) first = std::max(0, first - 1);
      else if (e.row == area.bottom) first = std::min(last_first, first + 1);
      continue;
    }
    switch (k) {
      case key::Up: first = std::max(0, first - 1); break;
      case key::Down: first = std::min(last_first, first + 1); break;
      case key::PgUp: first = std::max(0, first - rows); break;
      case key::PgDn: first = std::min(last_first, first + rows); break;
      case key::Home: first = 0; break;
      case key::End: first = last_first; break;
      case key::WheelForward: first = std::max(0, first - 1); break;
      case key::WheelBackward: first = std::min(last_first, first + 1); break;
      default: run_binding(e); break;
    }
  }
}

bool edit_memo(std::string& text, Rect area, Attr attr, const std::function<bool()>& confirm_escape) {
  Console& c = console();
  std::vector<std::string> lines = split_lines(text);
  const int rows = area.rows(), cols = area.cols();
  int line = 0, col = 0, top = 0, left = 0;
  CursorShape shape = c.set_cursor_shape(READINSERT() ? CursorShape::Insert : CursorShape::Normal);
  bool stored = false;
  for (;;) {
    line = std::clamp(line, 0, int(lines.size()) - 1);
    col = std::max(col, 0);
    if (line < top) top = line;
    if (line >= top + rows) top = line - rows + 1;
    if (col < left) left = col;
    if (col >= left + cols) left = col - cols + 1;
    for (int r = 0; r < rows; ++r) {
      size_t i = size_t(top + r);
      std::string shown = i < lines.size() ? std::string(substr(lines[i], left + 1, cols)) : std::string();
      c.write(area.top + r, area.left, padr(shown, cols), attr);
    }
    c.set_cursor(area.top + line - top, area.left + col - left);
    Event e = c.wait(0, Input::Keys);
    std::string& cur = lines[size_t(line)];
    if (typable(e) && !e.ctrl()) {
      // Typing past the end first pads the line with blanks up to the cursor; overwrite replaces
      // only a character that exists.
      if (int(cur.size()) < col) cur.resize(size_t(col), ' ');
      if (READINSERT() || col >= int(cur.size()))
        cur.insert(size_t(col), 1, char(e.code));
      else
        cur[size_t(col)] = char(e.code);
      ++col;
      continue;
    }
    switch (e.code) {
      case key::Enter: {
        // From past the end the new line is empty.
        std::string rest = col < int(cur.size()) ? cur.substr(size_t(col)) : std::string();
        if (col < int(cur.size())) cur.resize(size_t(col));
        lines.insert(lines.begin() + line + 1, rest);
        ++line, col = 0;
        break;
      }
      case key::Backspace:
        // Past the end this only moves left; at column 0 the line joins the previous one, with the
        // cursor at the join.
        if (col > 0) {
          if (col <= int(cur.size())) cur.erase(size_t(col - 1), 1);
          --col;
        } else if (line > 0) {
          std::string tail = cur;
          lines.erase(lines.begin() + line);
          --line;
          col = int(lines[size_t(line)].size());
          lines[size_t(line)] += tail;
        }
        break;
      case key::Del:
        if (col < int(cur.size())) {
          cur.erase(size_t(col), 1);
        } else if (line + 1 < int(lines.size())) {
          // At or past the end, Del pads the line to the cursor and pulls the next line up.
          cur.resize(size_t(col), ' ');
          cur += lines[size_t(line + 1)];
          lines.erase(lines.begin() + line + 1);
        }
        break;
      case key::CtrlY:
        // The last line is cleared rather than removed, so the clamp above always has a line.
        if (lines.size() > 1) lines.erase(lines.begin() + line);
        else cur.clear();
        col = 0;
        break;
      case key::Left: col > 0 ? --col : (line > 0 ? (--line, col = int(lines[size_t(line)].size())) : 0); break;
      case key::Right: ++col; break;
      case key::Up: --line; break;
      case key::Down: ++line; break;
      case key::Home: col = 0; break;
      case key::End: col = int(rtrim(cur).size()); break;
      case key::PgUp: line -= rows; break;
      case key::PgDn: line += rows; break;
      case key::CtrlPgUp: line = 0, col = 0; break;
      case key::CtrlPgDn: line = int(lines.size()) - 1, col = 0; break;
      case key::Ins: toggle_insert(); break;
      case key::CtrlEnd:  // also Ctrl+W
        stored = true;
        break;
      case key::Esc:
        // Without a confirm_escape Esc leaves at once, leaving the text untouched.
        if (!confirm_escape || confirm_escape()) {
          c.set_cursor_shape(shape);
          return false;
        }
        break;
      default: run_binding(e); break;
    }
    if (stored) break;
  }
  // Trailing blanks of each line are the editor's, not the author's.
  std::string out;
  // The stored text has only CR LF line ends, since soft breaks went when splitting; empty last
  // lines are kept.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += rtrim(lines[i]);
  }
  text = out;
  c.set_cursor_shape(shape);
  return true;
}

bool entry_box(std::string_view title, std::vector<EntryField>& fields) {
  // An empty list shows nothing and answers false.
  if (fields.empty()) return false;
  int prompt_width = 0;
  for (auto& f : fields)
    if (!f.check) prompt_width = std::max(prompt_width, int(f.label.size()));
  // Shared cells let the gets and the check box blocks edit the same values that are read back
  // after the form.
  std::vector<std::shared_ptr<Value>> cells;
  Array gets;
  for (size_t i = 0; i < fields.size(); ++i) {
    EntryField& f = fields[i];
    auto cell = std::make_shared<Value>(f.check ? Value(f.checked) : Value(f.value));
    cells.push_back(cell);
    if (f.check) {
      Value label = Value::block([cell, text = f.label](std::span<Value>) {
        return Value(std::string(cell->logical() ? "[X]" : "[ ]") + text);
      });
      Value toggle = Value::block([cell](std::span<Value>) -> Value {
        *cell = Value(!cell->logical());
        return {};
      });
      gets.push_back(BUTTONNEW(label, toggle, f.topic, int(i), prompt_width, button::CheckBox));
    } else {
      // Blanks of the shown width (at least 1) give an empty value a length to edit.
      if (f.value.empty()) *cell = Value(space(std::max(1, f.shown)));
      const int size = int(cell->text().size());
      // A value longer than its shown width scrolls: 40 characters shown 20 wide get "@S20"; shown
      // 0 keeps the full width.
      std::string picture = f.shown > 0 && f.shown < size ? "@S" + std::to_string(f.shown) : std::string();
      gets.push_back(ALERTGET(cell_block(cell), "POLE" + std::to_string(i + 1), picture, {}, {},
                              Value(padr(f.label, size_t(prompt_width))), {}, f.topic, {}, int(i), 0));
    }
  }
  AlertArgs a;
  a.text = Value(std::string(title));
  a.choices = Value::array(std::move(gets));
  // Only an answer of 1 confirms; the fields take the cells' values either way.
  const bool ok = MYALERT_form(a) == 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].check)
      fields[i].checked = cells[i]->logical();
    else
      fields[i].value = cells[i]->text();
  }
  return ok;
}

}  // namespace kpr
