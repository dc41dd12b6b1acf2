// What the three customer sub-registers share: opening them on the current
// customer, the hot keys they add for their run, the scope of the current
// customer and the small helpers of their callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr::contacts {

inline constexpr int kContactPersons = 17;  // KLOS

// The registers' own parts come in as callbacks, so that this shared
// opener never calls back into the files of the registers it opens.
struct SubRegister {
  std::string short_name;  // "RO", "HI", "KLOS"
  int table = 0;
  std::string print_title;
  // PgDn ("N") or PgUp: the next or previous customer, its rows shown.
  std::function<void(const Value& direction)> follow_customer;
  // F2: the full text of the current row; none for the contact persons.
  std::function<void()> show_contents;
};

// Runs a sub-register with the caller's arguments; false when its tables
// did not open.
bool run_subregister(const SubRegister& r, const Value& hot_keys, const Value& print, const Value& preview,
                     const Value& no_print, bool own_window);

// The current customer's symbol as KL holds it (padded), "" without KL.
std::string current_customer();
// A block answering the current customer's symbol: the scope of the lists.
Value customer_scope();
// The current user's number.
std::string user_number();
// The start callback's common part: delete only with right 2, no group,
// no print when the register was opened without print.
void start_common();

// A blank text of a field's width in an open table.
std::string blank_of(int table_id, const char* field, int fallback);

}  // namespace kpr::contacts
