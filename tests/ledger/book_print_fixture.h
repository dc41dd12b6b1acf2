// The book's prints over the sums fixture's tables: the print parameters of
// a data set, its directories by data group and an empty customers table,
// run from the ledger's directory as the module runs.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ledger/book/book_print.h"
#include "ledger/closes/period_close.h"
#include "print/reports/output_menu.h"
#include "registers/customers_table.h"
#include "tests/ledger/sums_fixture.h"

namespace kpr::testing_support {

// Extends SumsFixture. SetUp runs the base setup, registers the report, book print, period close
// and customers table functions, declares the print parameters, then moves into ledger_dir.
// TearDown moves back out before the base teardown.
struct BookPrintFixture : SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    register_report_functions();
    register_book_print_functions();
    register_period_close_functions();
    register_customers_table_functions();
    // These public print parameters start at these values. The tests change them with vars::set.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, Value>>{{"MEMLWD", Value(2)},       {"MEMDLFW", Value(14)},
                                                    {"MEMDLTW", Value(15)},     {"MEMDLKW", Value(16)},
                                                    {"MEMDLAW", Value(18)},     {"MEMDL16", Value(5)},
                                                    {"MEMDLUW", Value(13)},     {"MEMZERA", Value(true)},
                                                    {"MEMLASTPAG", Value(0)},   {"MEMCONT", Value(false)},
                                                    {"MEMFILLCHR", Value(false)}})
      vars::declare_public(name) = value;
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      return Value(type == "15_KPR" ? "C:\\KPR\\" : type == "04_BA0" ? "C:\\KL\\" : "");
    });
    // This directory must exist before the empty customers table is created at C:\KL\KLIENCI.DBF
    // below.
    std::filesystem::create_directories(root / "C" / "KL");
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    table::create("C:\\KL\\KLIENCI.DBF", table::fields_from_value(customer_side_structure(customer_table::Customers)));
    // The starting directory is kept so that TearDown can return to it.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd);
    SumsFixture::TearDown();
  }

  std::filesystem::path cwd;
};

}  // namespace kpr::testing_support
