// The ledger's pick-lists and small helpers of its screens and printouts:
// the Tab look-ups of column, posting-order, customer and column-definition
// fields, the choice of users and months for the printouts with the check
// of a typed list of user numbers, and amounts formatted with the amount
// picture.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

struct FieldAccess;

// The pickers: each lists its table from the field's contents (TABDOWOD:
// every header) and puts the chosen record's value into the field; true
// when a record was chosen. A closed table is opened for the call (the
// headers DOWOD must be open).
bool TABKONTO(FieldAccess& field);
bool TABDOWOD(FieldAccess& field);
bool TABKLIENT(FieldAccess& field);
bool TABDEFPLK(FieldAccess& field);

// WYB_NRUZYT: fills `entries` with one chooser entry per user and lets the
// operator choose; the chosen numbers as a chooser text of 50 characters
// ("" when the users table cannot be read).
std::string WYB_NRUZYT(Value& entries);
// The chooser entries of WYB_NRUZYT without the chooser; false when the
// users table cannot be read.
bool user_chooser_entries(Value& entries);
// SPR_ZN: the check of a user-number field against the entries of
// WYB_NRUZYT: an empty field passes; otherwise every number must be a
// user's, and the field becomes the sorted list of distinct numbers, each
// two characters wide and right-aligned, blank-separated, padded to 45.
bool SPR_ZN(FieldAccess& field, const Value& entries);
// WYB_MC_MULTI: the chosen months as two-digit numbers ("03 04").
std::string WYB_MC_MULTI();

// N2SFK (FKSUM1, FKSUMGR): the amount with MEMWAR. N2SFKK: with the last 15
// characters of MEMWAR right-aligned, a leading "," made "9".
std::string N2SFK(const Value& amount);
std::string N2SFKK(const Value& amount);
// PROBAEXIST: the directory holds any file or subdirectory.
bool PROBAEXIST(const Value& directory);

void register_ledger_picker_functions();

}  // namespace kpr
