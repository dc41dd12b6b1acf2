// The launcher's dialogs are forms of the screen toolkit, which sits above
// the framework: their fields are made and run through the toolkit's
// functions by name. Each field edits an element of a shared array.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace kpr::launcher_dialogs {

// A function of the program by name; nil when it is not registered.
Value call(std::string_view name, std::initializer_list<Value> args = {});
// The element n (1-based) of the shared array as a value callback.
Value element_block(Value store, size_t n);
// A check box " label" shown "[X]"/"[ ]" before the label.
Value check_box(Value store, size_t n, std::string label, int row, int col);
// A drop-down "prompt" over labelled values.
Value drop_down(Value store, size_t n, std::string prompt, const std::vector<std::pair<std::string, Value>>& items,
                int row, int col);
// A text field with its prompt; `post` checks it on leaving.
Value text_field(Value store, size_t n, std::string prompt, std::string picture, int row, int col,
                 Value post = {});
// Runs the fields as a dialog under the title; true when confirmed.
bool run(std::string_view title, Array fields);

}  // namespace kpr::launcher_dialogs
