// The customer register's printouts: the choice of what to print and the
// customer list's report callbacks (report name "KL").
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

struct PrintKind {
  int table = 0;            // 0: nothing chosen
  std::string report_name;  // "KL", "SKROT" or "OPIS"
};

// TYP_DRUK: "Wybierz typ wydruku:"; the chosen kind's table is selected.
PrintKind TYP_DRUK();

// The eight lines the customer list prints for the current customer.
std::vector<std::string> customer_list_lines();

void WNAGKL();
void WLINKL();

void register_customer_printout_functions();

}  // namespace kpr
