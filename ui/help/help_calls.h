// The context help reached from the widgets. The help table and its viewer
// are registered under their names when the help is built; until then (and
// when a topic is not text) these do nothing.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr::help {

// The topics a widget offers F1 under, as it opens: a command bar its
// items', a list its entries' (nil where one names none). The observer (a
// test that checks every topic is explained) sees each; the previous
// observer is answered.
using TopicObserver = std::function<void(std::string_view widget, const std::vector<Value>& topics)>;
TopicObserver observe_offered_topics(TopicObserver observer);
void offered(std::string_view widget, const std::vector<Value>& topics);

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
