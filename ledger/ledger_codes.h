// The column code (KONTO) of the ledger: entering and checking it, its
// book column, its display picture and text, its name from the column
// definitions; and the month texts of the processing months.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/value.h"

namespace kpr {

class BGet;

// The significant length of a code (MEMDLK, 5 when unset).
int column_code_length();

// The check of a code entry field: pads the entry with "0" to MEMDLK and
// refuses an empty or malformed code; true accepts the field.
bool F_KONTO(BGet& field);
// Offers to add a code missing from the column register; always true.
bool SPR_KSO(std::string_view code);
// False (with a message) for a zero amount unless zero amounts are allowed.
bool OK_WART(const Value& amount);
// The book column: the number value of the code's first two characters.
int KOLUMNA(std::string_view code);
// The display picture of a code, from the column definitions.
std::string PIS_PICT(const Value& code = {});
// A code laid into its display picture, as long as the picture's template:
// what the code field holds past the template's positions is its padding.
std::string code_in_mask(std::string_view code, const std::string& picture);
// The display text of a code.
std::string K2S(std::string_view code);
// The display texts of the codes one print shows, each found (K2S) at the
// first line that shows it: a line costs no look-up in the column
// definitions. Made anew for each print.
class CodeTexts {
 public:
  const std::string& operator()(const std::string& code);

 private:
  std::unordered_map<std::string, std::string> texts_;
};
// The name of the column definition of exactly that code, or the default.
std::string SKOK_NAZ(std::string_view code, const Value& default_text = {});
// True when no line of the book carries the code.
bool KONTONOTEXIST(std::string_view code);

// "2009/03" for month 3 of the year starting 200907... (year of MEMMC);
// month 13 without the plain flag: "2009/07/13".
std::string MCNUMPRAWD(const Value& month, bool plain = false);
// The number value of a text's last two characters.
int MCFIN(std::string_view text);
// The month as two digits.
std::string STRMCFIN(int month);

void register_ledger_code_functions();

}  // namespace kpr
