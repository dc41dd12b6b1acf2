/*
 * Drives a vertical list inside a rectangle. list_choose redraws every label each round and moves
 * the 1-based current entry with the cursor keys, paging keys and mouse clicks. It passes every
 * other key to the caller's handler, whose ListAnswer decides whether to leave, choose, go on or
 * jump by first letter. The ListState is changed in place, so the handler can read and move
 * current and first between rounds. The helpers keep current on a selectable entry and keep first
 * inside the scroll range.
 */
#include "ui/lists/list_chooser.h"

#include <algorithm>
#include <cctype>

#include "platform/core/text_functions.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

bool can_take(const std::vector<bool>& selectable, int i) {
  // Entries past the end of the selectable vector count as selectable; numbers below 1 never do.
  return i >= 1 && (size_t(i) > selectable.size() || selectable[size_t(i - 1)]);
}

int next_selectable(const std::vector<bool>& sel, int from, int step, int count) {
  // Walks from `from` in steps of step while inside 1..count; 0 when no selectable entry lies that
  // way.
  for (int i = from; i >= 1 && i <= count; i += step)
    if (can_take(sel, i)) return i;
  return 0;
}

void keep_visible(ListState& s) {
  if (s.current < s.first) s.first = s.current;
  // With 5 rows, first 1 and current 12, first becomes 8 so that entry 12 sits on the bottom row.
  if (s.current > s.first + s.rows() - 1) s.first = s.current - s.rows() + 1;
  // Clamps first so the last page is full: with count 20 and 5 rows, first stays within 1..16. A
  // list shorter than the rows keeps first at 1.
  s.first = std::clamp(s.first, 1, std::max(1, s.count - s.rows() + 1));
}

// Moves to an entry, or to the nearest selectable one in that direction
// (then back the other way when none lies that way).
void move_to(ListState& s, const std::vector<bool>& sel, int target, int step) {
  target = std::clamp(target, 1, s.count);
  int i = next_selectable(sel, target, step, s.count);
  if (!i) i = next_selectable(sel, target, -step, s.count);
  if (i) s.current = i;
  keep_visible(s);
}

void draw(const ListState& s, const std::function<std::string(int)>& label, const std::vector<bool>& sel) {
  Console& c = console();
  const Colours& col = c.colours();
  size_t width = size_t(std::max(0, s.right - s.left + 1));
  for (int r = 0; r < s.rows(); ++r) {
    int i = s.first + r;
    // Rows past the last entry are blanked so that leftovers of a longer earlier page do not
    // remain.
    if (i > s.count) {
      c.write(s.top + r, s.left, std::string(width, ' '), col[kStandard]);
      continue;
    }
    Attr a = i == s.current ? col[kEnhanced] : can_take(sel, i) ? col[kStandard] : col[kUnselected];
    c.write(s.top + r, s.left, padr(label(i), width), a);
  }
  c.set_cursor(s.top + s.row(), s.left);
}

// Only codes 1..255 go to std::toupper, which is defined only for unsigned char values; key codes
// above that are compared as they are.
int upper(int code) { return code > 0 && code < 256 ? std::toupper(code) : code; }

}  // namespace

int list_choose(ListState& s, const std::function<std::string(int)>& label, const std::vector<bool>& sel,
                const ListHandler& handler, int start, int start_row) {
  Console& c = console();
  // With no entries, or no selectable one, the handler is told kListNothing and the list ends with
  // 0 without drawing.
  if (s.count <= 0 || !next_selectable(sel, 1, 1, s.count)) {
    handler(s, kListNothing, Event{});
    return 0;
  }
  s.current = std::clamp(start, 1, s.count);
  // start_row places the start entry that many rows below the top; move_to then clamps first into
  // range.
  s.first = s.current - std::clamp(start_row, 0, s.rows() - 1);
  move_to(s, sel, s.current, 1);
  for (;;) {
    draw(s, label, sel);
    int idle = handler(s, kListIdle, Event{});
    if (idle == kListLeave) return 0;
    if (idle == kListChoose) return s.current;
    // The handler may have moved current or first, so both are brought back into view and the list
    // is redrawn before waiting.
    keep_visible(s);
    draw(s, label, sel);
    Event e = c.wait(0);
    // A page is one row less than the window, so one entry stays on screen across a PgUp or PgDn;
    // with 10 rows a page moves 9 entries.
    int page = std::max(1, s.rows() - 1);
    // Ctrl+letters share their codes with cursor keys; they go to the
    // handler, which sees the modifiers.
    switch (e.ctrl() && e.letter ? 0 : e.code) {
      case key::Up: move_to(s, sel, s.current - 1, -1); continue;
      case key::Down: move_to(s, sel, s.current + 1, 1); continue;
      case key::PgUp: move_to(s, sel, s.current - page, -1); continue;
      case key::PgDn: move_to(s, sel, s.current + page, 1); continue;
      case key::CtrlPgUp: move_to(s, sel, 1, 1); continue;
      case key::CtrlPgDn: move_to(s, sel, s.count, -1); continue;
      case key::LeftDown:
      case key::LeftDouble: {
        // A click on an entry makes it current; a double click takes it.
        int r = mouse_row_in_window(), col = mouse_col_in_window();
        int i = s.first + (r - s.top);
        if (r >= s.top && r <= s.bottom && col >= s.left && col <= s.right && i <= s.count && can_take(sel, i)) {
          s.current = i;
          if (e.code == key::LeftDouble) return s.current;
          continue;
        }
        // A click outside the rows, below the last entry or on an unselectable entry goes on to
        // the handler.
        break;
      }
      default: break;
    }
    int answer = handler(s, kListKey, e);
    keep_visible(s);
    if (answer == kListLeave) return 0;
    if (answer == kListChoose) return s.current;
    if (answer == kListJump) {
      int k = upper(e.code);
      for (int step = 1; step <= s.count; ++step) {
        // The search is cyclic and starts after the current entry: with count 5 and current 4 it
        // tries 5, 1, 2, 3 and then 4.
        int i = (s.current - 1 + step) % s.count + 1;
        std::string t = std::string(alltrim(label(i)));
        // The first non-blank character of the label is compared, with case folded for single-byte
        // codes.
        if (can_take(sel, i) && !t.empty() && upper(static_cast<unsigned char>(t[0])) == k) {
          s.current = i;
          keep_visible(s);
          break;
        }
      }
    }
  }
}

}  // namespace kpr
