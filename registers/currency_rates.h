// Currencies and their exchange rates (tables WKD "WALUTY.DBF" and WKR
// "KURSY.DBF"): the rate of a currency on a date with the dialog that
// enters a missing one, conversions between currencies, the currency that
// reports print in, the currency list of the choosers and the look-ups of
// user print forms. The home currency is the new złoty "ZLN"; the old złoty
// "ZLS" is worth 0.0001 of it. Rates are stated per JEDNOSTKA units.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "ui/forms/field_checks.h"

namespace kpr {

inline constexpr int kCurrenciesTable = 15;  // WKD
inline constexpr int kRatesTable = 16;       // WKR

// KURSPOBIERZ: the rate of one unit of the currency in new złoty on the
// date (today when it is not a date): absent = average, true = selling,
// false = buying rate. The newest rate on or before the date; a missing one
// is asked for (ADDKURS). False, with rate 1, when there is none.
bool KURSPOBIERZ(Value& rate, const Value& currency, const Value& date = {}, const Value& kind = {});
// ADDKURS: the dialog that enters a missing rate into WKR; true when one
// was written.
bool ADDKURS(const std::string& currency, Date date);

double VALKURSKURS(double amount, const Value& rate1, const Value& rate2, const Value& unit1 = {},
                   const Value& unit2 = {});
double KURS_KURS(double amount, const Value& rate1, const Value& rate2, const Value& unit1 = {},
                 const Value& unit2 = {});
// WALPOLICZ: result = the amount converted (the amount itself between equal
// currencies, 0 when a rate is missing); always true.
bool WALPOLICZ(const Value& from, double amount, const Value& to, Value& result, const Value& date = {},
               const Value& kind = {});
double WARTDOKUMENTU(double amount, const Value& rate, const Value& date, bool* found = nullptr);

// The print currency: empty at start, the default currency when first read.
std::string WALWYDRUKU(const Value& new_currency = {});
std::string WALDOMYSLNA();
std::string WALDOKUMENTU(const Value& date = {});
// {labels, codes, default index}.
Value WALUTYLISTA(const Value& extra = {}, bool no_table = false);
std::string NAZWAWALUTY(const std::string& code);
void DISPWALWYDRUKU();
double GETEUROP(const std::string& code);
// The rate dialog of a form field; true when confirmed.
bool READKURS(FieldAccess& field, const Value& currency = {}, const Value& date = {});

// For user print forms: the rate (0 when there is none, never a dialog),
// and the number and date of the rate table on or before the date.
double FRMKURS(const Value& currency, const Value& date = {}, const Value& kind = {});
Value FRMNRTBL(const Value& currency, const Value& date = {});
Value FRMDATETBL(const Value& currency, const Value& date = {});

// Back to the state at start (the print currency empty); for tests.
void reset_currency_state();

void register_currency_functions();

}  // namespace kpr
