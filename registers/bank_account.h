// The bank account number found in a free bank text (older customer
// records keep the bank's name and the account together).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

struct AccountInText {
  std::string account;    // "" when the text holds none
  std::string remainder;  // the text before the account, a blank, the text after it
};

// SEEKACCOUNT: the longest run of digits and "-" (the first of equal
// length); an account written in its groups ("12 1020 1026 0000 0402 0001
// 2345", blanks or "-" between) counts as one run, so it is found whole.
AccountInText SEEKACCOUNT(std::string_view text);

void register_bank_account_functions();

}  // namespace kpr
