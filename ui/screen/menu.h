// The two menus of the system: the framed vertical menu of every main and
// sub-menu and the one-row horizontal menu of the command bars, sharing one
// loop with hot letters, wrap-around, mouse and wheel, a hint line per item
// and help on F1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

struct MenuItem {
  std::string label;  // padded to the longest label in a vertical menu
  int row_offset = 0;
  int col_offset = 0;
  size_t index = 0;   // 1-based, in the caller's list
  Value help_item;
  Value topic;        // trimmed text or nil
  bool help_looked_up = false;
};

// The item's help, looked up at its first need only.
void look_up_help(MenuItem& m);
// The topics of the items offered to the test's observer (help_calls.h).
void offer_topics(std::string_view widget, const std::vector<MenuItem>& items);

// The position of the first item whose label (blanks aside) begins with
// the key's letter, in either case; -1 when none does.
int item_of_letter(const std::vector<MenuItem>& items, int code);

// The items of a caller's labels: empty and non-text labels are skipped.
std::vector<MenuItem> vertical_items(const Value& labels, const Value& help);
std::vector<MenuItem> horizontal_items(const Value& labels, const Value& help, int col, int gap);

// VACHOICE: answers the chosen label's index in the caller's list, 0 on Esc.
// The help is one topic for every label or one per label; a label's entry
// may be a ready help item {hint line, text} in place of a topic.
int VACHOICE(int row, int col, const Value& labels, int default_index = 0, const Value& title = {},
             const Value& help = {});
// HACHOICE: the same on one row; the list area {top, left, bottom, right}
// names the list whose command bar the menu is.
int HACHOICE(int row, int col, int gap, const Value& labels, int default_index = 0, const Value& help = {},
             const Value& list_area = {});
// HANDLEMENU: the loop; `current` is the 0-based current item, kept.
// Answers the taken item's caller index, 0 on Esc.
int HANDLEMENU(std::vector<MenuItem>& items, int row, int col, int& current, bool vertical);

// SETKBUFFER: the preset keys; each vertical menu that opens takes the first.
void SETKBUFFER(std::string_view keys);
// MENUPION: a vertical menu of blank-separated words, starting on the first
// word that begins with the letter; the letter becomes the chosen word's
// first letter, or Esc (27) when the menu was left. Answers the word's number.
int MENUPION(int row, int col, std::string& letter, std::string_view words);

}  // namespace kpr
