// The context help reached from the widgets. The help table and its viewer
// are registered under their names when the help is built; until then (and
// when a topic is not text) these do nothing.
#pragma once

#include "platform/core/value.h"

namespace kpr::help {

// The help item of a topic (GETHELPITEM), or nil.
Value item(const Value& topic);
// Hint line of an item on the status line (DISPHELPLINE).
void show_line(const Value& item);
// Help text window of an item (DISPHELPTEXT).
void show_text(const Value& item);
// Authoring of a topic's help (EDITHELP).
void edit(const Value& topic);
// Shift+F1 on a menu item: edits its topic when it has one, then takes the
// item again and shows its new hint line.
void edit_and_show_line(const Value& topic, Value& item);

}  // namespace kpr::help
