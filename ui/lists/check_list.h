// The check list: items with marks in a message box, Space marking one,
// "+" all and "-" none, Tab handing the item to the caller's action.
#pragma once

#include "platform/core/value.h"

namespace kpr {

// QEVMCHOICE(row, col, items, title, footer, TAB action, trim, align):
// items are {label, selectable, marked}; the marks are written back into
// them. The TAB action gets (item number, screen row, key, item) and its
// answer is the list's next step (0 leave, 1 choose, 2 go on, 3 jump to
// the next item starting with the key). Answers the item number chosen
// with Enter, 0 on Esc.
int QEVMCHOICE(const Value& row, const Value& col, const Value& items, const Value& title, const Value& footer,
               const Value& tab_action, bool trim = true, int align = 0);

}  // namespace kpr
