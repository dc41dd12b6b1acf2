// The demo installation in a scratch root, with the list register, the
// register dispatcher and the administration of the registry registered.
#pragma once

#include <filesystem>
#include <string>

#include "demo/demo_installation.h"
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "tests/framework/login/login_fixture.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr::testing {

class AdminTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    demo::DemoSettings s;
    s.root = root.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_list_register_functions();
    register_register_functions();
    register_data_set_admin_functions();
    reset_data_set_admin();
    table::close_all();
    // The demo's administrator is at work: every command of a register.
    Value user = default_user_record();
    at_ref(user, ur::Number) = Value(" 0");
    at_ref(user, ur::Ident) = Value("ADMIN");
    at_ref(user, ur::Rights) = Value(std::string(20, '0'));
    H_SETGET(user);
  }
  void TearDown() override {
    reset_data_set_admin();
    LoginTest::TearDown();
  }

  fs::path host(const std::string& family) const { return fs::path(paths::to_host(family)); }

  // The registry tables open for the test body.
  struct Registry {
    data_set_admin::RegistryTables tables{true};
  };

  static table::Area& area(int id) { return table::area(id); }

  // The first row of a table for which the test holds, current.
  static bool go(int id, const std::function<bool(table::Area&)>& test) {
    table::Area& a = table::area(id);
    return data_set_admin::find_row(a, [&] { return test(a); });
  }
  static std::string text(int id, const char* field) { return data_set_admin::text_of(table::area(id), field); }
  static int number(int id, const char* field) { return data_set_admin::number_of(table::area(id), field); }

  // The demo set's item of a type, current.
  static bool demo_item(const std::string& type) {
    return go(data_set_admin::kItems, [&](table::Area& a) {
      return data_set_admin::number_of(a, "SET") == 1 && data_set_admin::text_of(a, "TYPE") == type;
    });
  }
};

}  // namespace kpr::testing
