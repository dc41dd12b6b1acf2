// The side of a settlement document (receivable or payable) from its kind
// and the sign of its value, and the document kinds users define (DEROD).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// DO_STRONA: true or false when the kind and the value decide the side,
// nil when they do not.
Value DO_STRONA(std::string_view kind, double value);
Value DO_RSTRONA(std::string_view kind);
Value DO_AKTSTRONA(std::string_view kind, bool with_bank = false);
// UST_RODZ: "N" between a cash kind and an invoice, user kind or interest
// note, else "K".
std::string UST_RODZ(std::string_view kind1, std::string_view kind2);
// DZ_SIGN: 1 or -1.
int DZ_SIGN(std::string_view kind1, double value1, std::string_view kind2, double value2);

// INITDRDLIST fills the user kind lists from DEROD: every kind, the kinds
// whose STRONA is not "W" and those whose STRONA is "W"; each a text of
// codes followed by a full stop.
bool INITDRDLIST();
std::string GETDRDLIST();
std::string GETDRDWNLIST();
std::string GETDRDMALIST();
// Empties the lists (as at start); for tests.
void reset_user_kind_lists();

void register_document_side_functions();

}  // namespace kpr
