// The tables the customer register and its card open, made empty in the
// registers' scratch installation: the customers and their contact tables,
// the branches and the code tables the card's fields look up.
#pragma once

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "platform/table/work_area.h"
#include "registers/customers_table.h"

namespace kpr::testing_support {

inline void make_customer_register_tables() {
  using namespace customer_table;
  for (int id : {Customers, Conversations, ContactHistory}) {
    const Value def = VANTPREPARE(VANTFILE(id));
    table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                  table::fields_from_value(customer_side_structure(id)));
  }
  table::create("C:\\KL\\BRANZE.DBF", table::fields_from_value(make_array(
                                          {make_array({"BRANZA", "C", 2, 0}), make_array({"OPIS", "C", 30, 0})})));
  for (int id : {Customers, Conversations, ContactHistory, Branches, CustomerKinds, Countries, Postcodes, 15, 29}) {
    ASSERT_TRUE(VANTOPEN(id, {}, "AP")) << id;
    VANTCLOSE(Value(id));
  }
}

}  // namespace kpr::testing_support
