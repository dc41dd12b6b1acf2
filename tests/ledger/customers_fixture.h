// The customers table of the line forms' tests: "C:\\KL\\KLIENCI.DBF" with
// one customer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "data/table_access.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/customers_table.h"

namespace kpr::testing_support {

// Creates the KLIENCI table under root/C/KL with the customer-side structure, after declaring two
// public variables. It opens the table as area 33, appends one customer with the given symbol, and
// closes all tables again.
inline void one_customer_table(const std::filesystem::path& root, const char* symbol) {
  std::filesystem::create_directories(root / "C" / "KL");
  vars::declare_public("MKLNRKLI") = Value(5);
  vars::declare_public("MKLPOLA") = Value(std::string());
  table::create("C:\\KL\\KLIENCI.DBF", table::fields_from_value(customer_side_structure(33)));
  ASSERT_TRUE(VANTOPEN(33, {}, "P"));
  ASSERT_TRUE(table::area(33).append_blank());
  table::area(33).put("KLIENT", Value(symbol));
  table::close_all();
}

}  // namespace kpr::testing_support
