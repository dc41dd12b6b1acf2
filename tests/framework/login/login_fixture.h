// A scratch installation for the login and data-set tests: an installation
// root of its own, a current directory, a registry store, an in-memory
// console driven by scripted keys, the real screen toolkit with every
// message box's text recorded, and the users table and data-set registry
// filled with a few rows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/definition_helpers.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "platform/console/memory_console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"
#include "tests/file_bytes.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/forms.h"
#include "ui/ui_functions.h"

namespace kpr::testing {

namespace fs = std::filesystem;

using test_files::file_bytes;

// Remembers the screen whenever time passes without input (a tone, a
// pause), so that a line shown only for the length of a tone is seen.
// When asked, it also keeps the screen at every wait for input.
class ToneProbeConsole : public MemoryConsole {
 public:
  std::vector<std::string> at_sleep;
  bool keep_waits = false;
  std::vector<std::string> at_wait;
  void sleep(double seconds) override {
    at_sleep.push_back(screen_dump());
    MemoryConsole::sleep(seconds);
  }

 protected:
  std::optional<Event> fetch(double seconds) override {
    if (keep_waits) at_wait.push_back(screen_dump());
    return MemoryConsole::fetch(seconds);
  }
};

class LoginTest : public ::testing::Test {
 protected:
  fs::path root, work, install;
  std::string saved_root;
  fs::path saved_cwd;
  ToneProbeConsole* con = nullptr;
  std::unique_ptr<Console> previous_console;
  std::vector<std::string> alerts;  // UTF-8

  void SetUp() override {
    char tmpl[] = "/tmp/kpr_login_XXXXXX";
    root = ::mkdtemp(tmpl);
    install = root / "C" / "TQ" / "INSTAL";
    work = root / "work";
    fs::create_directories(install);
    fs::create_directories(work);
    saved_root = paths::root();
    paths::set_root(root.string());
    registry::set_store_dir((root / "REGISTRY").string());
    saved_cwd = fs::current_path();
    fs::current_path(work);
    vars::reset();
    settings() = Settings();
    reset_module_identity();
    reset_startup();
    reset_users();
    reset_data_sets();
    auto c = std::make_unique<ToneProbeConsole>();
    con = c.get();
    previous_console = install_console(std::move(c));
    colour_roles() = default_colour_roles();
    build_colour_strings();
    register_core_functions();
    expr::register_functions();
    table::register_table_functions();
    table::install_field_source();
    register_ui_functions();
    register_form_functions();
    register_table_access_functions();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_helper_functions();
    register_definition_helpers();
    register_user_functions();
    register_data_set_functions();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      alerts.push_back(arg(a, 1).is_text() ? cp::to_utf8(arg(a, 1).text()) : std::string());
      return MYALERT_fn(a);
    });
    GCFGNS("QevKPR");
    GCFGNSS("Qev KPR");
    USER_SYSTEM(15);
    vars::declare_public("PRNTR") = Value(1);
    vars::declare_public("PRNTF") = Value(1);
  }

  void TearDown() override {
    table::close_all();
    install_console(std::move(previous_console));
    reset_users();
    reset_data_sets();
    reset_startup();
    reset_module_identity();
    settings() = Settings();
    vars::reset();
    fs::current_path(saved_cwd);
    paths::set_root(saved_root);
    registry::set_store_dir("");
    fs::remove_all(root);
  }

  bool saw(std::string_view utf8) const {
    for (const auto& a : alerts)
      if (a.find(utf8) != std::string::npos) return true;
    return false;
  }

  // The users: ADAM without a password, EWA with "tajne", ZENON inactive.
  void make_users() {
    ASSERT_TRUE(VANTOPEN(kUsersTable, {}, "AP"));
    table::select(table::area_of("UZ"));
    ASSERT_TRUE(append_user_row({" 1", "ADAM", "Adam Nowak", "", "", "55555555555555355", "1 2 3 5", "1 2"}));
    ASSERT_TRUE(append_user_row({" 2", "EWA", "Ewa Kowalska", "", "tajne", "66666666666666366", "1 2 3", "1 2"}));
    ASSERT_TRUE(append_user_row({" 3", "ZENON", "Zenon Nieczynny", "", "", "55555555555555555", "1", "1", false}));
    ASSERT_TRUE(append_user_row({" 4", "OLA", "Ola Bez Praw", "", "", "5555", "1", "1"}));
    VANTCLOSE(Value("UZ"));
  }
};

}  // namespace kpr::testing
