// The customer's small registers: its contact persons (KLOS), the
// conversations with it (RO) and the history of contacts (HI), each showing
// the current customer's rows and following the customer with PgDn and
// PgUp; and the look-up tables of country codes (KRAJP) and postcodes
// (KODP) that the customer card checks.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

// The three customer sub-registers; false when their tables did not open.
// The print and preview actions replace the defaults when they are blocks;
// a non-empty no-print argument takes the print command away. The tables
// stay open afterwards.
bool STDEWIKLOS(const Value& hot_keys = {}, const Value& print = {}, const Value& preview = {},
                const Value& no_print = {});
bool STDEWIRO(const Value& hot_keys = {}, const Value& print = {}, const Value& preview = {},
              const Value& no_print = {}, bool own_window = false);
bool STDEWIHI(const Value& hot_keys = {}, const Value& print = {}, const Value& preview = {},
              const Value& no_print = {}, bool own_window = false);

// PgDn ("N") or PgUp (anything else) of the sub-registers: the next or the
// previous customer, its rows shown.
void HIRO_DNUP(const Value& direction);
// The full text of the current conversation or contact ("RO" or "HI").
void TRESCROZMOWY(const std::string& alias);
// A new contact person of the current customer through its form, the name
// preset; answers the form's name as it stood when the form ended.
std::string NOWYKLOS(const std::string& name);

// The key of the contact history's order for a customer and a day: the
// history runs from the latest day, so the day is kept in descending form.
std::string contact_history_key(const std::string& customer, const Value& day);

// The default print (preview when `preview`) of a sub-register: the frame
// with the print title and the line report of the register's table within
// the current customer. Reads NT for the table.
Value contact_print_action(const std::string& title, bool preview);

// The look-up tables; both close their table when they end.
void KODYKRAJU();
void KODYPOCZT();
// The customers' postcodes missing from KODP are added with the city of the
// first customer that has them.
void KODYKL();

void register_contact_register_functions();
void register_contact_person_functions();
void register_code_table_functions();

}  // namespace kpr
