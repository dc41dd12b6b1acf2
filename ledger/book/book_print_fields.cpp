/*
 * Builds the dialog fields of the book prints as ALERTGET fields whose cells are shared Values the
 * caller reads once the dialog ends. Tab behaviour lives in each field's kCargoValueCb cargo
 * block, which the picker, the period restore and the user chooser here each replace. Leaving a
 * field runs its post block, which may rewrite the cell before it accepts or refuses. The period
 * builder also returns search definitions whose ninth element turns an entered period into a
 * condition on the book month.
 */
#include "ledger/book/book_print_fields.h"

#include "ledger/book/book_print_support.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

// The callbacks get the field as their first argument; with no argument there is nothing to act
// on.
BGet* field_of(std::span<Value> a) { return a.empty() ? nullptr : as_get(a[0]); }

}  // namespace

Value with_picker(Value field, bool (*pick)(FieldAccess&)) {
  // A value that is not a get field comes back unchanged, with no picker.
  if (BGet* g = as_get(field))
    g->cargo_item(kCargoValueCb) = Value::block([pick](std::span<Value> a) -> Value {
      BGet* f = field_of(a);
      if (!f) return {};
      Value self = f->self();
      FieldAccess access = field_access(self);
      pick(access);
      // The picker writes through the field access, so the buffer is refreshed from the variable
      // before the field is shown again.
      f->update_buffer();
      f->display();
      return {};
    });
  return field;
}

ColumnRangeFields column_range_fields() {
  const int length = column_code_length();
  ColumnRangeFields c;
  // Each cell starts blank at the full column code length, which sets the width the field edits.
  c.from = std::make_shared<Value>(std::string(size_t(length), ' '));
  c.to = std::make_shared<Value>(std::string(size_t(length), ' '));
  c.group = std::make_shared<Value>(std::string(size_t(length), ' '));
  // The "do" field sits on row 1 after the first prompt and its entry, at column 16 plus the code
  // length; the group takes row 2.
  c.fields = make_array(
      {with_picker(ALERTGET(cell_block(c.from), "OdKonta", "", {}, {}, Value("Kolumny: od  "), {}, {}, {}, 1, 1), TABKONTO),
       with_picker(ALERTGET(cell_block(c.to), "DoKonta", "", {}, {}, Value("do "), {}, {}, {}, 1, 16 + length), TABKONTO),
       with_picker(ALERTGET(cell_block(c.group), "GrKont", "", {}, {}, Value("Grupa kolumn "), {}, {}, {}, 2, 1),
                   TABKONTO)});
  c.definitions = column_range_definitions();
  return c;
}

PeriodFields period_fields(const std::string& first, const std::string& last, int last_row) {
  PeriodFields p;
  // Seven characters hold a period in the 9999/99 picture.
  p.first = std::make_shared<Value>(padr(first, 7));
  p.last = std::make_shared<Value>(padr(last, 7));
  auto checked = [](std::function<std::string(std::string_view)> refusal) {
    return Value::block([refusal](std::span<Value> a) -> Value {
      BGet* g = field_of(a);
      // Called without a field, the check lets the field be left.
      if (!g) return true;
      // The month is zero-padded before the refusal is asked and the padded text is written back,
      // so a one-digit month is shown and checked as two digits.
      const std::string period = padded_period(text_of(g->var_get()));
      g->var_put(Value(padr(period, 7)));
      if (g->has_focus()) g->update_buffer();
      const std::string refused = refusal(period);
      // An empty refusal lets the period pass; any other text is shown and the value is refused.
      if (refused.empty()) return true;
      ui_bridge::alert(refused);
      return false;
    });
  };
  // The picker puts back the period the dialog started with.
  auto restore = [](Value field, std::string initial) {
    if (BGet* g = as_get(field))
      g->cargo_item(kCargoValueCb) = Value::block([initial](std::span<Value> a) -> Value {
        if (BGet* f = field_of(a)) {
          f->var_put(Value(padr(initial, 7)));
          f->update_buffer();
          f->display();
        }
        return {};
      });
    return field;
  };
  // Both periods share the row two below the last row taken; the second starts at column 28.
  const int row = last_row + 2;
  p.fields = make_array({restore(ALERTGET(cell_block(p.first), "OdRRRRMc", "9999/99", {}, checked(first_period_refusal),
                                          Value("Od rok/miesiąc: "_cp), {}, {}, {}, row, 1),
                                 first),
                         restore(ALERTGET(cell_block(p.last), "DoRRRRMc", "9999/99", {}, checked(last_period_refusal),
                                          Value("Do rok/miesiąc: "_cp), {}, {}, {}, row, 28),
                                 last)});
  // Only two digits of a checked period reach the condition.
  auto bound = [](const char* relation) {
    return Value::block([relation](std::span<Value> a) -> Value {
      // For "yyyy/5" the padded period is "yyyy/05", the month "05", and the condition becomes
      // FIELD->MM>="05".
      const std::string period = padded_period(a.empty() ? std::string() : text_of(a[0]));
      const std::string month(right(period, 2));
      // A month that is not two digits gives ".T.", a condition every line meets, so that bound
      // drops out.
      if (month.size() != 2 || !is_digit(static_cast<unsigned char>(month[0])) ||
          !is_digit(static_cast<unsigned char>(month[1])))
        return Value(".T.");
      return Value(std::string("FIELD->MM") + relation + "\"" + month + "\"");
    });
  };
  // The first definition bounds the book month from below and the second from above.
  p.definitions = make_array({make_array({Value("FIELD->MM"), Value(0), Value(false), Value(0.0), Value(), Value(),
                                          Value(), Value(), bound(">=")}),
                              make_array({Value("FIELD->MM"), Value(0), Value(false), Value(0.0), Value(), Value(),
                                          Value(), Value(), bound("<=")})});
  return p;
}

Value user_field(std::shared_ptr<Value> cell, const std::string& name, const std::string& prompt,
                 const std::string& picture, int row, int col) {
  // The users known to the check: filled once, by the chooser or the
  // first check.
  auto entries = std::make_shared<Value>(Value::array());
  Value post = Value::block([entries](std::span<Value> a) -> Value {
    if (a.empty()) return true;
    Value self = a[0];
    FieldAccess access = field_access(self);
    // The users are read only while the list is empty, so after the first check later checks reuse
    // it until Tab refills it.
    if (entries->arr().empty()) user_chooser_entries(*entries);
    if (SPR_ZN(access, *entries)) {
      if (BGet* g = field_of(a); g && g->has_focus()) g->update_buffer();
      return true;
    }
    return false;
  });
  Value get = ALERTGET(cell_block(cell), name, picture, {}, post, Value(prompt), {}, {}, {}, row, col);
  if (BGet* g = as_get(get))
    g->cargo_item(kCargoValueCb) = Value::block([entries, cell](std::span<Value> a) -> Value {
      BGet* f = field_of(a);
      if (!f) return {};
      *entries = Value::array();
      const std::string chosen = WYB_NRUZYT(*entries);
      // The chosen number is padded to 45 characters, the width the field shows.
      f->var_put(Value(padr(chosen, 45)));
      f->update_buffer();
      f->display();
      return {};
    });
  return get;
}

}  // namespace kpr
