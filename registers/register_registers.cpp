/*
 * Registers every function of the registers folder in one call, by running each group's own
 * registration routine in turn: customers, currencies, bank accounts, amounts in words, printouts,
 * searches, settlements, contacts and code tables.
 */
#include "registers/registers.h"

#include "registers/contacts/contacts.h"
#include "registers/customer_printouts.h"
#include "registers/customer_searches.h"
#include "registers/settlements/settlements.h"

namespace kpr {

void register_registers_functions() {
  register_customers_table_functions();
  register_customer_lookup_functions();
  register_bank_account_functions();
  register_currency_functions();
  register_amount_in_words_functions();
  register_customer_card_check_functions();
  register_customer_register_functions();
  register_customer_card_dialog_functions();
  register_customer_search_functions();
  register_customer_printout_functions();
  register_settlement_functions();
  register_contact_register_functions();
  register_contact_person_functions();
  register_code_table_functions();
}

}  // namespace kpr
