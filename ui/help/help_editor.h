// The editors of the help, the text viewer and the key macros: a
// read-only memo viewer, a memo editor, and an entry box of one-line text
// fields and check boxes run as the message boxes' form box.
//
// The memo loops run the key bindings of keys they do not use themselves,
// so that function-key macros type into the memo; the insert mode is the
// form engine's (READINSERT).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/value.h"

namespace kpr {

// A rectangle of the current window.
struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int rows() const { return bottom - top + 1; }
  int cols() const { return right - left + 1; }
};

// The memo viewer: the text wrapped to the rectangle's width, read-only.
// Up, Down, PgUp and PgDn scroll, Home goes to the top and End to the end;
// Esc and the primary or secondary double click leave. With a scroll-bar
// column (>= 0) the bar is drawn there over the rectangle's rows when the
// text is more than one line longer than the rectangle, and a primary click
// on its top or bottom cell scrolls one line.
void view_memo(std::string_view text, Rect area, Attr attr, int scroll_bar_col = -1);

// The lines the memo viewer shows for a text of that width.
std::vector<std::string> memo_view_lines(std::string_view text, int width);

// The memo editor: lines end with CR LF; Ctrl+W (Ctrl+End) leaves storing
// the text, Esc leaves when confirm_escape (when given) agrees. Answers
// true when the text was stored.
bool edit_memo(std::string& text, Rect area, Attr attr, const std::function<bool()>& confirm_escape = {});

// One entry of an entry box: a text field (the value keeps its length; it
// is shown `shown` wide, scrolling when longer) or a check box shown as
// "[X]" or "[ ]" before its label.
struct EntryField {
  std::string label;
  std::string value;
  int shown = 0;  // 0: the value's length
  bool check = false;
  bool checked = false;
  Value topic;  // help topic for F1
};

// The entry box: MYALERT's form box with the title above the fields (text
// fields with their labels as prompts, check boxes under the values).
// Answers true unless it was left with Esc; the fields hold the edits
// either way.
bool entry_box(std::string_view title, std::vector<EntryField>& fields);

}  // namespace kpr
