// The look-ups over the customers table that the family's forms attach to
// a field holding a customer symbol: the pick-list value hook and the
// search hooks by symbol and by city.
#pragma once

#include "ui/forms/field_checks.h"

namespace kpr {

// DEFAULTKL: `current` puts the symbol of the current customer into the
// field; otherwise the pick-list by symbol (lines symbol and city) puts the
// chosen one there. True when the field took a symbol.
bool DEFAULTKL(FieldAccess& field, bool current);
// SZUK_NKL: the pick-list by symbol; SZUKKLKL and SZUKKLMI: the search
// hooks by symbol and by city.
bool SZUK_NKL(FieldAccess& field);
bool SZUKKLKL(FieldAccess& field);
bool SZUKKLMI(FieldAccess& field);

void register_customer_lookup_functions();

}  // namespace kpr
