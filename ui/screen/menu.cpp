/*
 * Runs vertical and horizontal menus. The labels and help topics become MenuItem records placed by
 * offsets from the menu's origin. VACHOICE and HACHOICE draw the items and pass them to
 * HANDLEMENU, which runs the key and mouse loop by moving `current`. It answers the chosen item's
 * 1-based position in the caller's label array, or 0 after Esc. Afterwards the menu is redrawn in
 * inactive colours, with the current item marked in C_I. Help items are looked up only when needed
 * and cached in the item. SETKBUFFER stores keys that VACHOICE feeds, one per call, before its
 * loop. MENUPION builds a vertical menu from a string of words.
 */
#include "ui/screen/menu.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/colors.h"
#include "ui/help/help_calls.h"
#include "ui/screen/screen.h"

namespace kpr {

void look_up_help(MenuItem& m) {
  // The look-up runs at most once per item; items_of marks ready help items as already looked up.
  if (m.help_looked_up) return;
  m.help_item = help::item(m.topic);
  m.help_looked_up = true;
}

int item_of_letter(const std::vector<MenuItem>& items, int code) {
  // Only codes 1 to 255 can be letters; anything else finds no item.
  if (code <= 0 || code >= 256) return -1;
  unsigned char k = upper852(static_cast<unsigned char>(code));
  for (size_t i = 0; i < items.size(); ++i) {
    std::string_view t = alltrim(items[i].label);
    // Case is folded with upper852 on both sides, and the earliest item with that first letter
    // wins.
    if (!t.empty() && upper852(static_cast<unsigned char>(t[0])) == k) return int(i);
  }
  return -1;
}
namespace {

// Event 1101 comes from the launcher's window and means nothing to a menu.
constexpr int kLauncherEvent = 1101;

// The frames fill the inside too: the columns beside the labels belong to
// the menu, not to whatever lies beneath it.
constexpr std::string_view kActiveMenuFrame = "╔═╗║╝═╚║ "_cp;
constexpr std::string_view kInactiveMenuFrame = "┌─┐│┘─└│ "_cp;

std::string& preset_keys() {
  // Pending keys shared by every VACHOICE call until they are used up.
  static std::string keys;
  return keys;
}

Value topic_for(const Value& help, size_t index) {
  // An array gives each item its own entry through at(), while any other value is shared by all
  // items. A topic that is not text becomes nil.
  Value t = help.is_array() ? at(help, index) : help;
  return t.is_text() ? Value(std::string(alltrim(t.text()))) : Value();
}

std::vector<MenuItem> items_of(const Value& labels, const Value& help) {
  std::vector<MenuItem> items;
  if (!labels.is_array()) return items;
  const Array& a = labels.arr();
  for (size_t i = 0; i < a.size(); ++i) {
    // Skipped labels still use up their position. For example, in {"A", "", "B"} the item "B"
    // keeps index 3, so answers follow the caller's numbering.
    if (!a[i].is_text() || a[i].text().empty()) continue;
    MenuItem m;
    m.label = a[i].text();
    m.index = i + 1;
    // A ready help item (hint line and text) needs no look-up.
    if (Value ready = help.is_array() ? at(help, i + 1) : Value(); ready.is_array()) {
      m.help_item = ready;
      m.help_looked_up = true;
    } else {
      m.topic = topic_for(help, i + 1);
    }
    items.push_back(std::move(m));
  }
  return items;
}

int mouse_code(std::string_view setting, int fallback) {
  Value v = vars::get(setting);
  // A numeric setting replaces the default mouse code.
  return v.is_number() ? to_int(v.number()) : fallback;
}

void draw_item(const MenuItem& m, int row, int col, std::string_view colour_name) {
  console().write(row + m.row_offset, col + m.col_offset, m.label, public_attr(colour_name));
}

// The item under the mouse, or -1.
int item_at(const std::vector<MenuItem>& items, int row, int col, int mrow, int mcol, bool vertical) {
  if (items.empty()) return -1;
  const MenuItem& last = items.back();
  int bottom = row + last.row_offset, right = col + last.col_offset + int(last.label.size());
  // The menu's extent is taken from its last item, including one column past the end of its label.
  if (mrow < row || mrow > bottom || mcol < col || mcol > right) return -1;
  if (vertical && mrow > row) {
    // In a vertical menu items start one row under the top. For example, with row 5 a click on row
    // 7 gives the item at position 1.
    int i = mrow - row - 1;
    return i < int(items.size()) ? i : -1;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    int from = col + items[i].col_offset, to = from + int(items[i].label.size());
    // A horizontal item is hit when the row matches and the column lies from the label's start
    // through one past its end.
    if (items[i].row_offset == mrow - row && mcol >= from && mcol <= to) return int(i);
  }
  return -1;
}

int default_item(const std::vector<MenuItem>& items, int default_index) {
  // Matches the caller's numbering, not the position in the vector. If no item matches, the first
  // item is used.
  for (size_t i = 0; i < items.size(); ++i)
    if (int(items[i].index) == default_index) return int(i);
  return 0;
}

}  // namespace

std::vector<MenuItem> vertical_items(const Value& labels, const Value& help) {
  std::vector<MenuItem> items = items_of(labels, help);
  size_t width = 0;
  for (const auto& m : items) width = std::max(width, m.label.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // Labels are padded to the widest one, so the highlight covers the same width on every row.
    // They sit one row under the frame and two columns in.
    items[i].label = padr(items[i].label, long(width));
    items[i].row_offset = int(i) + 1;
    items[i].col_offset = 2;
  }
  return items;
}

std::vector<MenuItem> horizontal_items(const Value& labels, const Value& help, int col, int gap) {
  std::vector<MenuItem> all = items_of(labels, help), items;
  int offset = 0;
  for (auto& m : all) {
    int len = int(m.label.size());
    // Items are laid out with `gap` columns after each, and stop at the first one that would pass
    // 81 - col. For example, with col 0, gap 2 and labels of ten characters, six items fit, at
    // offsets 0 to 60; the rest are dropped.
    if (offset + len + gap > 81 - col) break;
    m.col_offset = offset;
    offset += len + gap;
    items.push_back(std::move(m));
  }
  return items;
}

int HANDLEMENU(std::vector<MenuItem>& items, int row, int col, int& current, bool vertical) {
  Console& c = console();
  if (items.empty()) return 0;
  // The status line is saved here and restored once the loop ends.
  Value status = SSCREEN(c.max_row(), 0, c.max_row(), c.max_col());
  CursorShape shape = c.set_cursor_shape(CursorShape::Off);
  const int n = int(items.size());
  // The mouse settings are read again on every call.
  const int primary = mouse_code("DODMOUSEBTN", key::LeftDown);
  const int primary_double = mouse_code("DODMOUSEDBL", key::LeftDouble);
  const int secondary_double = mouse_code("DODMOUSEDBLREV", key::RightDouble);
  int result = -1;
  while (result < 0) {
    MenuItem& m = items[size_t(current)];
    // The item's help is looked up when the keyboard is idle, or when F1
    // arrives typed ahead.
    if (c.peek(Input::All).code == 0) {
      look_up_help(m);
      help::show_line(m.help_item);
    }
    // The current item is drawn in C_I1 while waiting. Afterwards it goes back to C_R1, except on
    // a mouse move, so the highlight follows `current`.
    draw_item(m, row, col, "C_I1");
    DISPMEMO();
    Event e = c.wait(0, Input::All);
    if (e.code != key::MouseMove) draw_item(m, row, col, "C_R1");
    if (e.code == key::Esc) {
      result = 0;
    } else if (e.code == key::Enter) {
      result = int(m.index);
    } else if (e.code == key::F1) {
      // The item is drawn in C_I while its help text is shown.
      draw_item(m, row, col, "C_I");
      look_up_help(m);
      help::show_text(m.help_item);
    } else if (e.code == key::ShiftF1) {
      help::edit_and_show_line(m.topic, m.help_item);
    } else if (!c.key_binding(e.code).is_nil()) {
      // A bound key gets the 1-based position among the items shown, which can differ from the
      // caller's index when labels were skipped.
      Value args[] = {Value(current + 1)};
      c.run_key_binding(e, args);
    } else if (e.ctrl() && e.letter) {
      // Ctrl+C is not PgDn, Ctrl+V not Ins: a Ctrl+letter moves nothing.
    } else if (e.code == key::Left || e.code == key::Up || e.code == key::WheelForward) {
      // The arrow keys and the wheel wrap around at both ends.
      current = current == 0 ? n - 1 : current - 1;
    } else if (e.code == key::Right || e.code == key::Down || e.code == key::WheelBackward) {
      current = current == n - 1 ? 0 : current + 1;
    } else if (e.code == key::Home || e.code == key::PgUp) {
      current = 0;
    } else if (e.code == key::End || e.code == key::PgDn) {
      current = n - 1;
    } else if (e.code == kLauncherEvent || e.code == key::MouseMove) {
    } else if (e.code == primary || e.code == primary_double) {
      int i = item_at(items, row, col, mouse_row_in_window(), mouse_col_in_window(), vertical);
      if (i >= 0) {
        current = i;
        // A single click only moves the highlight, and a double click chooses. The check against
        // `primary` keeps single-click behaviour when both settings hold the same code.
        if (e.code == primary_double && e.code != primary) result = int(items[size_t(i)].index);
      }
    } else if (e.code == secondary_double) {
      // The buffer is cleared, and the Esc pushed is read back at once by the wait, before the
      // menu answers 0.
      c.flush();
      c.push_key(key::Esc);
      c.wait(0, Input::All);
      result = 0;
    } else if (e.code > 0 && e.code < 256) {
      // A typed letter both moves to the item and chooses it.
      if (int i = item_of_letter(items, e.code); i >= 0) {
        current = i;
        result = int(items[size_t(i)].index);
      }
    }
  }
  RSCREEN(status);
  c.set_cursor_shape(shape);
  return result;
}

void offer_topics(std::string_view widget, const std::vector<MenuItem>& items) {
  std::vector<Value> topics;
  // Each item is reported by its help item once that has been looked up, otherwise by its topic.
  for (const MenuItem& m : items) topics.push_back(m.help_looked_up ? m.help_item : m.topic);
  help::offered(widget, topics);
}

int VACHOICE(int row, int col, const Value& labels, int default_index, const Value& title, const Value& help) {
  Console& c = console();
  std::vector<MenuItem> items = vertical_items(labels, help);
  if (items.empty()) return 0;
  offer_topics("menu", items);
  int current = default_item(items, default_index);
  const int width = int(items.front().label.size());
  // For example, three items eight wide at (2, 10) give bottom 6 and right 21, with the labels in
  // columns 12 to 19.
  const int bottom = row + int(items.size()) + 1, right = col + width + 3;
  auto frame = [&](std::string_view chars, std::string_view colour) {
    c.box(row, col, bottom, right, chars, public_attr(colour));
    if (title.is_text()) {
      std::string t(alltrim(title.text()));
      // The title is cut to width-2, surrounded by spaces and centred over the label columns.
      t = " " + std::string(left(t, std::max(0, width - 2))) + " ";
      c.write(row, col + 2 + std::max(0, (width - int(t.size())) / 2), t, public_attr(colour));
    }
  };
  frame(kActiveMenuFrame, "C_R1");
  for (const auto& m : items) draw_item(m, row, col, "C_R1");
  // Only one preset key is pushed per call; the rest wait for later menus.
  if (!preset_keys().empty()) {
    c.push_key(static_cast<unsigned char>(preset_keys()[0]));
    preset_keys().erase(0, 1);
  }
  int result = HANDLEMENU(items, row, col, current, true);
  frame(kInactiveMenuFrame, "C_R");
  for (const auto& m : items) draw_item(m, row, col, "C_R");
  // The item left current stays marked in the inactive colour scheme.
  draw_item(items[size_t(current)], row, col, "C_I");
  return result;
}

int HACHOICE(int row, int col, int gap, const Value& labels, int default_index, const Value& help,
             const Value& /*list_area*/) {
  Console& c = console();
  std::vector<MenuItem> items = horizontal_items(labels, help, col, gap);
  if (items.empty()) return 0;
  offer_topics("menu bar", items);
  int current = default_item(items, default_index);
  const MenuItem& last = items.back();
  // The bar is cleared from col to the end of the last label, but no further than the last screen
  // column.
  c.clear(row, col, row, std::min(c.max_col(), col + last.col_offset + int(last.label.size()) - 1),
          public_attr("C_R1"));
  for (const auto& m : items) draw_item(m, row, col, "C_R1");
  int result = HANDLEMENU(items, row, col, current, false);
  for (const auto& m : items) draw_item(m, row, col, "C_R");
  draw_item(items[size_t(current)], row, col, "C_I");
  return result;
}

// Replaces any keys still pending.
void SETKBUFFER(std::string_view keys) { preset_keys() = std::string(keys); }

int MENUPION(int row, int col, std::string& letter, std::string_view words) {
  Array labels;
  size_t p = 0;
  while (p < words.size()) {
    // Words are split on runs of spaces, so repeated or leading spaces give no empty labels.
    size_t b = words.find_first_not_of(' ', p);
    if (b == std::string_view::npos) break;
    size_t e = words.find(' ', b);
    if (e == std::string_view::npos) e = words.size();
    labels.push_back(Value(words.substr(b, e - b)));
    p = e;
  }
  int start = 1;
  // The item whose word starts with the given letter, case folded, becomes the starting item;
  // otherwise the first one does.
  if (!letter.empty())
    for (size_t i = 0; i < labels.size(); ++i)
      if (upper852(static_cast<unsigned char>(labels[i].text()[0])) == upper852(static_cast<unsigned char>(letter[0]))) {
        start = int(i) + 1;
        break;
      }
  Value list = Value::array(labels);
  // Every label here is non-empty text, so VACHOICE's answer is also the word's position in
  // `labels`.
  int chosen = VACHOICE(row, col, list, start);
  // The letter is written back as the chosen word's first character, or as the Esc code after 0.
  letter = chosen ? std::string(1, labels[size_t(chosen - 1)].text()[0]) : std::string(1, char(key::Esc));
  return chosen;
}

}  // namespace kpr
