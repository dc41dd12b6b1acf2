// Business registers and payments: the customers table and its look-ups,
// the customer parameters, currency rates and conversions, the bank account
// found in a bank text, amounts in words, and the settlement documents.
#pragma once

#include "registers/amount_in_words.h"
#include "registers/bank_account.h"
#include "registers/currency_rates.h"
#include "registers/customer_card_checks.h"
#include "registers/customer_lookups.h"
#include "registers/customer_register.h"
#include "registers/customers_table.h"
#include "registers/settlements/settlements.h"

namespace kpr {

// Registers the functions of this folder under their names.
void register_registers_functions();

}  // namespace kpr
