// Amounts written out in Polish words (transfer forms, user print forms),
// rounding steps given as powers of ten, and the list of voivodeships with
// its field prompt.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "ui/forms/field_checks.h"

namespace kpr {

// SLOWNIE: the whole part in words, two blanks, the two decimal digits and
// "/100"; "0" for anything but a number. A negative amount or one beyond
// 9,999,999,999.99 (what 13 characters with 2 decimals hold) gives "".
std::string SLOWNIE(const Value& amount);
// DEKLIZLGR: "<words> złoty|złote|złotych <words> grosz|grosze|groszy".
std::string DEKLIZLGR(double amount);
// FORM_SLOWNIE: label (default "Słownie") + ": " + the declined words for
// "ZLN"; label + " " + the currency's short name + ": " + SLOWNIE otherwise.
std::string FORM_SLOWNIE(const Value& amount, const Value& currency, const Value& label = {});

// Rounding steps: 10 to the power n (0 when n is not a number), a value
// rounded to a multiple of it, and the power of ten of a step.
double ZAOK2GET(const Value& n);
double ZAOKVAL(double value, int n);
int GET2ZAOK(double x);
// A field check: only a positive value, which becomes the smallest power of
// ten not below it.
bool ZAOKVALID(FieldAccess& field);

// GETWOJ: the sixteen voivodeships, each padded to 20.
Value GETWOJ();
// PODAJWOJEW: the field's prompt list of voivodeships; the chosen position,
// 0 on Esc.
int PODAJWOJEW(FieldAccess& field);

void register_amount_in_words_functions();

}  // namespace kpr
