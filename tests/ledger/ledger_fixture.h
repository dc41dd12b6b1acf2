// The ledger's code and parameter tests: a scratch installation whose
// ledger directory is "C:\KPR\", the real message boxes and forms on an
// in-memory console, and a record of every box's text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/module_entry.h"
#include "framework/module_identity.h"
#include "ledger/year_state.h"
#include "platform/core/builtins.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_list.h"
#include "tests/framework/framework_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/forms.h"
#include "ui/help/help.h"
#include "ui/ui_functions.h"

namespace kpr::testing_support {

struct LedgerFixture : FrameworkFixture {
  std::unique_ptr<Console> previous_console;
  kpr::testing::ProbeConsole* con = nullptr;
  std::vector<std::string> boxes;
  std::filesystem::path ledger_dir;

  void SetUp() override {
    auto c = std::make_unique<kpr::testing::ProbeConsole>();
    con = c.get();
    previous_console = install_console(std::move(c));
    colour_roles() = default_colour_roles();
    build_colour_strings();
    register_core_functions();
    expr::register_functions();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_access_functions();
    register_ui_functions();
    register_form_functions();
    register_ledger_tables();
    register_ledger_code_functions();
    register_ledger_parameter_functions();
    table::install_field_source();
    fresh_printer();
    reset_year_state();
    set_ledger_identity();
    ledger_dir = root / "C" / "KPR";
    std::filesystem::create_directories(ledger_dir);
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? "C:\\KPR\\" : "");
    });
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      return MYALERT_fn(a);
    });
  }

  void TearDown() override {
    table::close_all();
    functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return Value(std::string()); });
    install_console(std::move(previous_console));
    fresh_printer();
    reset_year_state();
    reset_module_identity();
    // A form's help lookup in this root, which has no help table, turns the
    // help off for the rest of the process, as a run without its table
    // does; the next test's installation has its help table looked for anew.
    SETHELPING(Value(true));
  }

  // The printer record of the defaults (page length, feeds), no printer
  // selected and none installed.
  static void fresh_printer() {
    current_printer_record() = default_printer_record();
    select_printer_name("");
    printer_list().clear();
  }

  bool shown(std::string_view text) const {
    for (const auto& b : boxes)
      if (b.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace kpr::testing_support
