// What the four registers of the data-set registry share: the list
// register run by name over one registry table, its title and column
// headings, and its own command bar in place of the engine's first three
// commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr::data_set_admin {

struct RegisterScreen {
  int table = 0;       // registry table id (its work area)
  int order = 1;       // the order the rows are shown in
  Value scope;         // a block answering the key prefix, or "" for all
  std::string short_name;
  std::string title;
  std::string headings;  // the column headings, from column 2
  // Labels of commands 1 to 9: empty is not offered, kEngine keeps the
  // engine's own (add, update and delete at 4 to 6, as this user may);
  // 10 ends.
  std::vector<std::string> commands;
  // Runs a command of this register; true ends the register.
  std::function<bool(int command)> run_command;
  // The help topics of commands 1 to 10 when the register names its own;
  // none: the engine's.
  std::vector<std::string> help_topics;
};
inline const std::string kEngine = "\x01";

// Runs the list register; the previous screen and the selected area are
// back afterwards.
void run_register(const RegisterScreen& s);

// The modules of a set chosen from the family's list into a chooser
// string; false on Esc.
bool choose_modules(std::string& chosen, const Value& current = Value(""));

// A value cell for a form field: the block reads the cell, or sets it when
// called with a value.
Value cell_block(const std::shared_ptr<Value>& cell);
// A dialog field: prompt at (row, col), the value after it; its help
// topic is its name unless one is given.
Value dialog_field(const std::shared_ptr<Value>& cell, std::string_view name, std::string picture,
                   std::string prompt, int row, int col, Value pre = {}, Value post = {}, std::string_view topic = {});
Value push_button(std::string label, std::function<void()> action, int row, int col, std::string_view topic = {});
// The dialog with OK and "Przerwij" on `buttons_row`; true when confirmed.
bool run_dialog(std::string_view title, Array fields, int buttons_row);
// A block for a before- or after-check.
Value check(std::function<bool()> fn);

// The text of a cell, trimmed.
std::string cell_text(const std::shared_ptr<Value>& cell);

}  // namespace kpr::data_set_admin
