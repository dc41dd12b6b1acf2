// The two reference tables of the tax calculator and their maintenance
// screens: the tax scale (DEFSP) and the revenue, cost and deduction
// definitions (DEFPKO).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// The tax scale screen over KPRSP.DBF.
void DEFSP();
// The bracket check of the scale's entry form (mode 1 adding, 2 updating);
// true accepts. In update mode the edited record (the scale's current one
// unless given) is not the bracket before the new lower bound. The scale's
// record is restored.
bool CHKROK(int mode, std::string_view year, std::optional<double> from, std::optional<double> to,
            std::optional<uint32_t> edited = {});
// The lower bound proposed for a new bracket of a year: the upper bound of
// its last bracket; none when the year has no brackets.
std::optional<double> proposed_lower_bound(std::string_view year);

// The definitions screen over KPRPKO.DBF.
void DEFPKO();
// Gives every definition of the row's branch and data set the row's share,
// under a lock of the whole table; false when the lock cannot be had.
bool spread_share();

void register_tax_table_functions();

}  // namespace kpr
