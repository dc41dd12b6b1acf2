// The list chooser the boxes build on: a vertical list of labels in a
// rectangle of the current window, moved with the cursor keys, with a key
// handler that decides what every other key does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace kpr {

struct ListState {
  int top = 0, left = 0, bottom = 0, right = 0;
  int count = 0;
  int current = 1;  // 1-based entry
  int first = 1;    // first entry shown
  int rows() const { return bottom - top + 1; }
  int row() const { return current - first; }  // row of the current entry within the list
};

// Handler modes and answers.
enum ListMode { kListIdle = 0, kListKey = 3, kListNothing = 4 };
enum ListAnswer { kListLeave = 0, kListChoose = 1, kListGoOn = 2, kListJump = 3 };
using ListHandler = std::function<int(ListState& state, int mode, const Event& event)>;

// Labels are redrawn every round from `labels` (the handler may change
// them). Unselectable entries are skipped by the cursor and drawn in the
// unselected colour. Answers the chosen entry, 0 when left.
int list_choose(ListState& state, const std::function<std::string(int)>& label,
                const std::vector<bool>& selectable, const ListHandler& handler, int start, int start_row);

}  // namespace kpr
