// The users table of a scratch installation: rows of number and
// identifier, each user's name "Nowak" + identifier.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "data/table_access.h"
#include "framework/users/users.h"
#include "platform/table/work_area.h"

namespace kpr::testing_support {

inline void add_users(std::initializer_list<std::pair<const char*, const char*>> rows) {
  ASSERT_TRUE(VANTOPEN(3, {}, "APE"));
  table::select(3);
  for (auto [number, ident] : rows) {
    UserRow u;
    u.number = number;
    u.ident = ident;
    u.name = std::string("Nowak") + ident;
    ASSERT_TRUE(append_user_row(u));
  }
  VANTCLOSE(Value(3));
}

}  // namespace kpr::testing_support
