// The customer register: the customers table kept as a list register whose
// one row is the customer card (rows 4 to 23), with its form and checks,
// and the adding of a customer from another module through the same card.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

// STDEWIKL: runs the register; false when its tables could not be opened.
bool STDEWIKL(const Value& hot_keys = {}, const Value& print = {}, const Value& preview = {},
              bool own_window = false);
// RKB_DOP_KL: adds a customer through the card; true when one was added,
// then `symbol` and `name` hold its symbol and first name line.
bool RKB_DOP_KL(Value& symbol, Value& name, const Value& buffer = {});
// NOTES: edits a memo field of the current record of the alias's table;
// true when the edit ended with Ctrl+W and the text was stored.
bool NOTES(const std::string& alias, const std::string& field, const std::string& title);
// STDANEOSOB: the customer's personal-data box (entry date, who entered
// it, the objection) with its print and, for right 4, the consent switch.
void STDANEOSOB();
// The lower view of the card: 0 standard, 1 other data.
int customer_card_view();
// Opens a web address of a customer: http and https only, through the
// desktop's opener started without a shell; false when nothing was opened.
bool open_customer_web_address(const std::string& address);

// SPRKODP: the postcode check of the card (the buffer's city follows a
// known postcode; an unknown one may be added); always true.
bool SPRKODP(const Value& postcode, Value buffer);
// SPRKRAJP: the country-code check (the buffer's country follows a known
// code; an unknown one is added by a user with right 1, else refused).
bool SPRKRAJP(const Value& code, Value buffer);
// POLAKL: the chooser of the card fields required when adding (MKLPOLA,
// kept in memory).
void POLAKL();
// DODBRANZE: offers a branch symbol missing from BRANZE for adding; true
// when it was added.
bool DODBRANZE(const std::string& symbol);
// KONTRBRAN: the branch symbol exists, or was added now with a description.
bool KONTRBRAN(const std::string& symbol);
// WART: an amount of the customers' currency in the print currency.
double WART(double amount);

void register_customer_register_functions();
void register_customer_card_dialog_functions();

}  // namespace kpr
