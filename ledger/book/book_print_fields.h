// The dialog pieces of the book prints: the column range with its group
// (and Tab on each field listing the register), the two periods of the
// turnover print, the user-number field with its check and chooser, and a
// Tab picker for any field.
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"

namespace kpr {

struct FieldAccess;

// Tab on the field runs the picker and shows what it put in.
Value with_picker(Value field, bool (*pick)(FieldAccess&));

// The column range fields ("Kolumny: od  ", "do ", "Grupa kolumn ") with
// their search definitions over "FIELD->Konto" in order 1; the group goes
// through the pure group-mask check.
struct ColumnRangeFields {
  std::shared_ptr<Value> from, to, group;
  Value fields, definitions;
};
ColumnRangeFields column_range_fields();

// The periods "Od rok/miesiąc: " and "Do rok/miesiąc: " two rows below
// row `last_row`, each checked when left; their definitions restrict the
// book month "FIELD->MM" to the months between them.
struct PeriodFields {
  std::shared_ptr<Value> first, last;
  Value fields, definitions;
};
PeriodFields period_fields(const std::string& first, const std::string& last, int last_row);

// "Nr użytkownika: " as a field of `width` shown (45 characters), checked
// by SPR_ZN against the users and filled by their chooser on Tab.
Value user_field(std::shared_ptr<Value> cell, const std::string& name, const std::string& prompt,
                 const std::string& picture, int row, int col);

}  // namespace kpr
