// What the tax scale and the definitions screens share: the form register
// run over one already open table with the screen's hooks, its frame, and
// the entry fields of their own entry forms.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr::reference_screen {

struct Screen {
  int table = 0;
  int top = 0, bottom = 0;  // window rows; columns 1 to 78
  Value fields;             // the row descriptors (FormField arrays)
  // Draws the headings below the frame.
  std::function<void()> headings;
  // The entry form: row, mode (1 add, 2 update), the field list (its values
  // are read and written back); answers whether it was confirmed.
  std::function<bool(int row, int mode, Value& fields)> form;
  // Runs after the engine has written a row (nothing when not given).
  std::function<void()> after_write;
  // The records shown: a closure giving a key prefix or a condition; all
  // records when not given.
  Value scope;
  // "Szukaj" and "Różne" are left off the command bar.
  bool hide_search = true;
  // Runs after an append or an update has ended (nothing when not given).
  std::function<void()> after_change;
  // The print command (the engine's when not given).
  std::function<void()> print;
  // The last command's help topic.
  std::string end_topic = "EW_KZAKONC";
};

// Runs the form register; the table stays open.
void run(const Screen& s);

// The frame: the title on the header rows, a double box over rows 3 to 23.
void frame(std::string_view title);

// The value of field n (1-based) of a field list, and its replacement.
Value field_value(const Value& fields, size_t n);
void set_field_value(Value& fields, size_t n, const Value& v);

// An entry field over a cell, with an after-check that sees the form's mode
// (1 adding, 2 updating) through the screen.
Value entry(int row, int col, std::shared_ptr<Value> cell, std::string name, std::string picture,
            std::function<bool()> check = {});
// Runs the entry fields with every field validated on confirmation;
// answers whether the form was confirmed.
bool read_form(const std::vector<Value>& gets);

}  // namespace kpr::reference_screen
