/*
 * Converts report-filter conditions between three forms: the six parallel named lists the dialog
 * edits, a fixed-layout text row kept in a standard file, and a filter expression with a readable
 * description. conditions_from_lists and conditions_to_lists move conditions between the lists and
 * Condition values, always covering the fixed 20 slots. Column facts come by 1-based index from
 * the TNAZ, TNAE and TPIK lists, and column_type compiles the field to learn its type.
 * bracket_error and SPRLUB run before an edited set is accepted, and SPRLUB's connector changes
 * are what let filter_text join the comparisons.
 */
#include "print/report_options/report_filter.h"

#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"

namespace kpr {
namespace {

// conditions_to_lists touches every name here through list() before writing any entry, so all six
// lists exist and are long enough.
const char* const kLists[] = {"TKOL", "TREL", "TFIL", "TLUB", "TNAWL", "TNAWP"};

// The list of that name, made with 20 entries when missing or short.
Value& list(std::string_view name) {
  Value* v = vars::find(name);
  if (!v || !v->is_array()) v = &vars::set(name, Value::array(size_t(kConditions)));
  // Resizing keeps the entries already there; a list longer than 20 is left at its length.
  if (v->arr().size() < size_t(kConditions)) v->arr().resize(size_t(kConditions));
  return *v;
}

std::string entry_text(const Value& list_value, size_t i) {
  const Value& v = at(list_value, i);
  return text_of(v);
}

// Answers empty text for a missing list or a column below 1 or past its end, so column_type then
// reports "U".
std::string column_entry(std::string_view list_name, int column) {
  Value v = vars::get(list_name);
  if (!v.is_array() || column < 1 || size_t(column) > v.arr().size()) return {};
  return text_of(at(v, size_t(column)));
}

// Relations are padded to two characters, so "$ " carries its space; on a date column it compares
// the month number instead of testing containment.
bool month_condition(const Condition& c) { return c.relation == "$ " && column_type(c.column) == "D"; }

// The value as its expression text.
std::string value_literal(const Condition& c, bool case_sensitive) {
  // Text is wrapped in upper() when case is ignored, to match the upper() filter_text puts around
  // the field; a value of no known kind becomes an empty text literal.
  const Value& v = c.value;
  if (v.is_text()) {
    std::string lit = text_literal(v.text());
    return case_sensitive ? lit : "upper(" + lit + ")";
  }
  if (v.is_date()) return "ctod(\"" + dtoc(v.date()) + "\")";
  if (v.is_number()) return number_text(v.num_info());
  return "\"\"";
}

// The value as the description shows it.
std::string value_shown(const Condition& c) {
  // A month condition holds a month number, not a date, so the date column's own picture would not
  // fit it.
  const std::string picture = month_condition(c) ? std::string("99") : column_picture(c.column);
  std::string shown = transform(c.value, picture);
  return c.value.is_text() ? "\"" + shown + "\"" : shown;
}

}  // namespace

// Trimmed so a blank TNAZ entry counts as empty in column_type.
std::string column_field(int column) { return std::string(alltrim(column_entry("TNAZ", column))); }
std::string column_name(int column) { return column_entry("TNAE", column); }
std::string column_picture(int column) { return column_entry("TPIK", column); }

std::string column_type(int column) {
  std::string field = column_field(column);
  if (field.empty()) return "U";
  return expr::type_of(field).substr(0, 1);
}

std::vector<Condition> conditions_from_lists() {
  std::vector<Condition> out;
  const Value kol = vars::get("TKOL");
  if (!kol.is_array()) return out;
  const Value rel = vars::get("TREL"), fil = vars::get("TFIL"), lub = vars::get("TLUB"), nawl = vars::get("TNAWL"),
              nawp = vars::get("TNAWP");
  // Reading stops at the end of TKOL, at 20 entries, or at the first entry that is not a number or
  // is 0, so later slots are ignored even when filled.
  for (size_t i = 1; i <= kol.arr().size() && i <= size_t(kConditions); ++i) {
    const Value& k = at(kol, i);
    if (!k.is_number() || to_int(k.number()) == 0) break;
    Condition c;
    c.column = to_int(k.number());
    // Padding to two and one characters keeps the comparisons with "$ ", "&" and "U" elsewhere
    // exact.
    c.relation = padr(entry_text(rel, i), 2);
    // Without both TREL and TFIL as arrays the value is left nil.
    c.value = rel.is_array() && fil.is_array() ? at(fil, i) : Value();
    c.connector = padr(entry_text(lub, i), 1);
    c.open = std::string(alltrim(entry_text(nawl, i)));
    c.close = std::string(alltrim(entry_text(nawp, i)));
    out.push_back(std::move(c));
  }
  return out;
}

void conditions_to_lists(const std::vector<Condition>& c) {
  for (const char* n : kLists) list(n);
  for (size_t i = 1; i <= size_t(kConditions); ++i) {
    Condition empty;
    // Slots past the given conditions are written from a default Condition, whose column 0 ends
    // the list on the next read; their TFIL entry becomes "" rather than nil.
    const Condition& x = i <= c.size() ? c[i - 1] : empty;
    at_ref(list("TKOL"), i) = Value(x.column);
    at_ref(list("TREL"), i) = Value(x.relation);
    at_ref(list("TFIL"), i) = i <= c.size() ? x.value : Value("");
    at_ref(list("TLUB"), i) = Value(x.connector);
    at_ref(list("TNAWL"), i) = Value(x.open);
    at_ref(list("TNAWP"), i) = Value(x.close);
  }
}

void ZEROTAB() { conditions_to_lists({}); }

// Fixed layout read back by condition_from_row: positions 1-2 open, 3-4 close, 5-6 column
// right-aligned, 7 connector, 8-9 relation, 10 type letter, 11 on the value. For example open "(",
// column 3, "&", "= " and text "AB" give "(    3&= CAB".
std::string condition_row(const Condition& c) {
  std::string row = padr(c.open, 2) + padr(c.close, 2) + padl(std::to_string(c.column), 2) + padr(c.connector, 1) +
                    padr(c.relation, 2);
  if (c.value.is_number()) return row + "N" + number_text(c.value.num_info());
  if (c.value.is_date()) return row + "D" + dtoc(c.value.date());
  return row + "C" + text_of(c.value);
}

Condition condition_from_row(const std::string& row) {
  Condition c;
  c.open = std::string(alltrim(substr(row, 1, 2)));
  c.close = std::string(alltrim(substr(row, 3, 2)));
  c.column = std::atoi(std::string(alltrim(substr(row, 5, 2))).c_str());
  c.connector = padr(substr(row, 7, 1), 1);
  c.relation = padr(substr(row, 8, 2), 2);
  // Any type letter other than N or D, including C, reads the rest of the row as text.
  const std::string type(substr(row, 10, 1));
  const std::string value(substr(row, 11));
  if (type == "N")
    c.value = Value(val_number(value));
  else if (type == "D")
    c.value = Value(ctod(value));
  else
    c.value = Value(value);
  return c;
}

// For a"b'c neither quote is free, so the result is "a"+chr(34)+"b'c".
std::string text_literal(const std::string& text) {
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t quote = text.find('"', from);
    out += "\"" + text.substr(from, quote == std::string::npos ? std::string::npos : quote - from) + "\"";
    if (quote == std::string::npos) break;
    out += "+chr(34)+";
    from = quote + 1;
  }
  return out;
}

// Each comparison gets its own brackets, then its connector as .and. or .or.; a blank connector
// adds nothing. For example column field NAME, relation "= " and text "AB" with case ignored give
// upper(NAME)= upper("AB"). A month condition compares the number, 0 when the value is not a
// number, with month() of the bare field.
std::string filter_text(const std::vector<Condition>& conditions, bool case_sensitive) {
  std::string out;
  for (const Condition& c : conditions) {
    std::string field = column_field(c.column);
    const bool folded = c.value.is_text() && !case_sensitive;
    if (folded) field = "upper(" + field + ")";
    std::string comparison;
    if (month_condition(c))
      comparison = number_text(Number{c.value.is_number() ? c.value.number() : 0, -1, 0}) + "= month(" +
                   column_field(c.column) + ")";
    else if (c.relation == "$ ")
      comparison = value_literal(c, case_sensitive) + "$ " + field;
    else
      comparison = field + c.relation + value_literal(c, case_sensitive);
    out += c.open + comparison + c.close;
    if (c.connector == "&") out += ".and.";
    if (c.connector == "U") out += ".or.";
  }
  return out;
}

// Mirrors filter_text with the column's display name and shown value, joining with " i " or " lub
// ".
std::vector<std::string> filter_description(const std::vector<Condition>& conditions) {
  std::vector<std::string> out;
  for (const Condition& c : conditions) {
    std::string d = c.open + " " + column_name(c.column) + c.relation + value_shown(c) + " " + c.close;
    if (c.connector == "&") d += " i ";
    if (c.connector == "U") d += " lub ";
    out.push_back(std::move(d));
  }
  return out;
}

// Brackets on the same condition cancel first, so "(" with ")" counts nothing. The scan stops once
// depth goes below zero, so a close before its open is reported even when later opens would even
// the count.
std::string bracket_error(const std::vector<Condition>& conditions) {
  int depth = 0;
  for (const Condition& c : conditions) {
    int open = int(c.open.size()), close = int(c.close.size());
    const int paired = std::min(open, close);
    depth += (open - paired) - (close - paired);
    if (depth < 0) break;
  }
  return depth == 0 ? std::string() : std::string("Błędne ustawienie nawiasów !!"_cp);
}

// The relation check runs first and returns before any connector is changed.
std::string SPRLUB(std::vector<Condition>& conditions) {
  for (const Condition& c : conditions)
    if (alltrim(c.relation).empty()) return std::string("Błędnie zdefiniowane relacje !"_cp);
  for (Condition& c : conditions)
    if (alltrim(c.connector).empty()) c.connector = "&";
  if (!conditions.empty()) conditions.back().connector = " ";
  return {};
}

}  // namespace kpr
