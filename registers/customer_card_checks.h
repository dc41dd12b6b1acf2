// The checks of the customer card and what writing a card involves: the
// ledger account number proposed for a new customer, the required fields,
// the duplicate questions of NIP and account number, the e-mail warning,
// the rewrite of the contact rows when a symbol changes and the credit-limit
// row of a new recipient.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// CustomerEditBuffer elements (1-based), as the register's callbacks pass
// them; 21 and 43 carry nothing.
namespace kl_buffer {
inline constexpr size_t Symbol = 1, Branch = 2, Name1 = 3, Name2 = 4, Name3 = 5, Postcode = 6, City = 7,
                        Voivodeship = 8, Street = 9, Phone = 10, Email = 11, Fax = 12, Invoices = 13, Bank = 14,
                        Regon = 15, Nip = 16, Pesel = 17, Account = 18, Remarks = 19, Kind = 20, Supplier = 22,
                        Complaints = 23, Recipient = 24, District = 25, Commune = 26, Www = 27, Statement = 28,
                        StatementFrom = 29, StatementTo = 30, Pfron = 31, PfronFrom = 32, PfronTo = 33,
                        Sheltered = 34, BankAccount = 35, Settlements = 36, HeadOffice = 37, ShipPostcode = 38,
                        ShipCity = 39, ShipStreet = 40, Team = 41, Country = 42, KeepInvoices = 44, Notes = 45,
                        CountryCode = 46, Consent = 47, Entered = 48, EnteredBy = 49, PriceOnWz = 50, Currency = 51,
                        Iln = 52, Extra = 53, PriceRule = 54, Export = 55, Size = 55;
}

// The field of each element (nullptr for 13, 21, 43 and 44, which are not
// plain copies of one field).
const char* customer_buffer_field(size_t element);

// The account length MKLNRKLI as the proposal can use it: 3 to 13, else 5.
int customer_account_length();
// NRKLI: the proposed ledger account number of a new customer symbol,
// padded to the width of NUMER_K; `ok` false when every number is used.
// Works in the current table (KL); its order, record and the status line
// are put back.
std::string NRKLI(std::string_view symbol, bool* ok = nullptr);

// NPUSTE: the required-field test of a code (whole codes of MKLPOLA).
bool NPUSTE(const Value& value, std::string_view code);
// MAILOK: warns of an address that does not look like one; always true.
bool MAILOK(const Value& address);
// SPRKLNIP / SPRNKONTA: true to keep the value (no duplicate, or the
// operator saves the duplicate). `edited` is the record being changed, 0
// when adding.
bool SPRKLNIP(const std::string& nip, uint32_t edited);
bool SPRNKONTA(const std::string& account, uint32_t edited);

// The contact rows (RO, HI) of a customer whose symbol changes follow it;
// false when they could not be locked (nothing is then written).
bool rewrite_contact_symbol(const std::string& old_symbol, const std::string& new_symbol);
// Writes the buffer into the current KL record (steps of RP_KL without the
// credit-limit row); false when nothing was written.
bool write_customer(const Value& buffer);
// A new customer's buffer from the blank record, or the current record's.
Value load_customer(bool adding);
// LIM4NEWKL: the credit-limit row of a new recipient.
void LIM4NEWKL(const Value& buffer);

void register_customer_card_check_functions();

}  // namespace kpr
