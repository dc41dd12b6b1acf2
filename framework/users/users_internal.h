// State and helpers the users' files share; not for other parts.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/value.h"
#include "platform/table/work_area.h"

namespace kpr::users_detail {

struct UsersState {
  Value current;        // the current user record
  Value launcher_copy;  // the launcher menu's copy
  // USERID's list of all users.
  std::optional<UserIdentifiers> ids;
  // Check values of the empty password by user number.
  std::map<std::string, int64_t> empty_checks;
  // Logged-user marks this process wrote: upper-case identifier -> value name.
  std::map<std::string, std::string> marks;
  std::string menu_file;
};

UsersState& state();
std::string trim(std::string_view s);
Value call_if(std::string_view name, std::initializer_list<Value> args);
int users_area();
// The current row of the users table as a UserRecord.
Value record_from_row(table::Area& a);
// Positions the users table on the user number (third order).
bool find_by_number(table::Area& a, std::string_view number);
int64_t empty_password_check(std::string_view number);
bool has_no_password(const Value& stored_check, std::string_view number);
// HKCU\...\SHELL<flag>\USERS
std::string users_key();
inline void console_clear() {
  Console& c = console();
  c.set_colours(kDefaultColours);
  c.clear_window();
}

}  // namespace kpr::users_detail
