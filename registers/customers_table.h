// The customers table KL ("KLIENCI.DBF") and the family's other
// customer-side tables as entries of the table dictionary, the value
// functions that fill fields added to an older file, and the customer
// parameters of "KLMEM.MEM".
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Table ids.
namespace customer_table {
inline constexpr int Customers = 33;       // KL
inline constexpr int CustomerKinds = 63;   // KLR
inline constexpr int Conversations = 34;   // RO
inline constexpr int ContactHistory = 35;  // HI
inline constexpr int Branches = 50;        // BRANZE
inline constexpr int Countries = 225;      // KRAJP
inline constexpr int Postcodes = 244;      // KODP
}  // namespace customer_table

// VANT_KLIENCI: the definition of a customer-side table id, nil for others.
Value VANT_KLIENCI(int id);

// The fields every customers table has from its creation (the data set
// creates it) and that the dictionary entry does not list.
Value customer_base_fields();
// The same for the conversations and the contact history.
Value contact_base_fields();
// The whole structure of a new table as a data set has it: its base fields,
// then the fields its dictionary entry lists (KL, RO or HI).
Value customer_side_structure(int id);

// CYFRY: the digits of a text in their order, padded with blanks to 80.
std::string CYFRY(std::string_view text);
// WALKL: the currency of a new customer ("KLMEM.MEM"'s MKLWAL, else "ZLN").
std::string WALKL();
// RABKL: the current record's CENA is the price-kind letter of the kind
// (kind 4: of kind 4 or 5).
bool RABKL(int kind);

// A customer parameter as text; "" when "KLMEM.MEM" did not bring it.
std::string customer_parameter_text(std::string_view name);

void register_customers_table_functions();

}  // namespace kpr
