// The record filter of the report-options dialog: conditions on the
// report's columns, their stored rows in a standard file, the filter
// expression built from them, the readable description of the filter for
// the page heading, and the checks of brackets and connectors.
//
// The conditions live in the dialog's named lists TKOL, TREL, TFIL, TLUB,
// TNAWL and TNAWP (20 entries each, the first column 0 ends them); the
// report's columns in TNAZ (field expression), TNAE (display name) and TPIK
// (display picture).
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

inline constexpr int kConditions = 20;

struct Condition {
  int column = 0;                // 0: no condition
  std::string relation = "  ";   // "= ", "# ", "> ", "< ", ">=", "<=", "$ "
  Value value;                   // text, number or date (a month number for "$ " on a date)
  std::string connector = " ";   // "&" and, "U" or, " " none
  std::string open, close;       // "", "(" or "(("; "", ")" or "))"
};

// The conditions of the named lists, up to the first column 0.
std::vector<Condition> conditions_from_lists();
// Writes the conditions into the named lists (creating them when missing)
// and empties the rest of the entries.
void conditions_to_lists(const std::vector<Condition>& c);
// ZEROTAB: empties every condition.
void ZEROTAB();

// The stored form of a condition and back.
std::string condition_row(const Condition& c);
Condition condition_from_row(const std::string& row);

// A text as an expression literal that compares equal to it: in double
// quotes, in single quotes when it holds a double quote, and for a text
// holding both, double-quoted pieces joined by chr(34).
std::string text_literal(const std::string& text);

// The filter expression of the conditions, and the description of each
// (for JAKIFILTR and the first page's title lines).
std::string filter_text(const std::vector<Condition>& c, bool case_sensitive);
std::vector<std::string> filter_description(const std::vector<Condition>& c);

// The checks the filter editor makes before it accepts the conditions:
// "Błędne ustawienie nawiasów !!" and "Błędnie zdefiniowane relacje !".
// Each answers the message, empty when the check passes; SPRLUB also sets
// a blank connector to "&" and clears the last condition's connector.
std::string bracket_error(const std::vector<Condition>& c);
std::string SPRLUB(std::vector<Condition>& c);

// The column's field expression, display name and picture (1-based).
std::string column_field(int column);
std::string column_name(int column);
std::string column_picture(int column);
// The column's value type: "C", "N", "D", "M" or "L".
std::string column_type(int column);

}  // namespace kpr
