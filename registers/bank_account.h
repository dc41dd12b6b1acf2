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
// length); a run goes on over a single blank between two digits, so that an
// account written in groups ("12 1020 1026 0000 ...") is found whole.
AccountInText SEEKACCOUNT(std::string_view text);

void register_bank_account_functions();

}  // namespace kpr
