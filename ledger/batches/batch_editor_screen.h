// Internals shared by the batch editor's screen and dialogs: the slots of
// the positions descriptor and the small dialogs the hot keys reuse.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/value.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"

namespace kpr {

// Slots of the positions descriptor (the engine's field list of the lines).
inline constexpr size_t kSlotNumber = 1, kSlotCode = 2, kSlotSide = 3, kSlotAmount = 4, kSlotDocument = 5,
                        kSlotDate = 6, kSlotUser = 7, kSlotDescription = 8, kSlotOrderDate = 9,
                        kSlotOperationDate = 11, kSlotLine = 13, kSlotCustomer = 16, kSlotRemarks = 17,
                        kPositionSlots = 17;
// Slots of the header descriptor.
inline constexpr size_t kHeadNumber = 1, kHeadDate = 2, kHeadUser = 3, kHeadOrderDate = 5, kHeaderSlots = 5;

// A slot's value, and its assignment.
Value batch_field(const Value& fields, size_t slot);
void set_batch_field(Value& fields, size_t slot, const Value& value);

namespace batch_screen {

std::string amount_picture();
// "Wprowadzono błędne/niepełne dane!".
void wrong_data();
// The number field at row 4, column 64 (not empty); false on Esc.
bool ask_order_number(std::string& number);
// The header date at row 5, column 7 (not empty); false on Esc.
bool ask_order_date(Date& date);
// The deletion form of the current line; true when it was deleted.
bool KAS_PA(Value& fields);

// What the line forms of the batch editor and of the book's current month
// share: a field check over the field, a Tab action, a Tab picker, the
// customer check (an unknown customer is added through the customer card
// or refused) and the operation date that an empty field and Tab fill with
// the month's default date.
Value check_block(std::function<bool(BGet&)> check);
void on_tab(const Value& field, std::function<void(BGet&)> fill);
void picker(const Value& field, bool (*pick)(FieldAccess&));
bool check_customer(BGet& g);
void operation_date_defaults(const Value& date, const Value& month);
// A dialog field over the cell, appended to the form; the field.
Value add_form_field(std::vector<Value>& form, std::shared_ptr<Value> cell, const char* name, std::string picture,
                     std::string_view label, std::string_view topic, int row, int col, Value post);
// The rows under a line form's column and amount: customer, operation date
// and document on the second row, description and remarks below, the
// later ones `shift` columns further right.
struct LineDetailCells {
  std::shared_ptr<Value> customer, date, document, text, remarks;
};
void add_line_details(std::vector<Value>& form, const LineDetailCells& cells, const Value& month, int shift,
                      std::string document_picture);
// Runs a line form in its box; true when it was confirmed.
bool run_line_form(const std::vector<Value>& form, bool adding);

}  // namespace batch_screen

}  // namespace kpr
