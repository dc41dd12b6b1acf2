/*
 * Look-ups over the customers table for a form field that holds a customer symbol. Each hook opens
 * the table through TableUse, selects it and hands MYDBDEFAULT or MYDBSEARCH three things: a
 * display block, a heading and an index order. The field is reached only through the get and set
 * callbacks of FieldAccess. The display blocks read whatever area is current when they run, so
 * they depend on the customers table staying selected during the look-up.
 */
#include "registers/customer_lookups.h"

#include <algorithm>
#include <functional>

#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"

namespace kpr {

namespace {

// The block reads the named field from the area that is current when it is called, not from the
// area current when it was built.
Value field_text(const char* name) {
  return Value::block([name](std::span<Value>) { return table::current().get(name); });
}

Value symbol_and_city() {
  return Value::block([](std::span<Value>) {
    table::Area& a = table::current();
    return Value(a.get("KLIENT").text() + " " + a.get("MIASTO").text());
  });
}

Value city_and_symbol() {
  return Value::block([](std::span<Value>) {
    table::Area& a = table::current();
    return Value(a.get("MIASTO").text() + " " + a.get("KLIENT").text());
  });
}

// A value that is not text counts as width 0, so the headings fall back to the minimum of 6.
int width_of(const Value& v) { return v.is_text() ? int(v.text().size()) : 0; }

// Gives 0 when the structure has no such field, which padded() then raises to 6.
int field_width(table::Area& a, const char* name) {
  for (const auto& f : a.structure())
    if (f.name == name) return f.width;
  return 0;
}

enum class Hook { Default, Search };

// The heading word padded to the larger of 6 and a width.
std::string padded(const char* word, int width) { return padr(word, std::max(6, width)); }

// Search hooks pass no value block. The default hook hands MYDBDEFAULT the KLIENT of the chosen
// record as the value to put into the field.
bool run_lookup(FieldAccess& field, int order, Value display, const std::function<std::string(table::Area&)>& heading,
                Hook hook) {
  TableUse kl(customer_table::Customers, false);
  if (!kl.ok()) return false;
  table::select(kl.area().number());
  LookupArgs a;
  a.display = std::move(display);
  a.heading = Value(heading(kl.area()));
  a.order = Value(order);
  if (hook == Hook::Search) return MYDBSEARCH(field, a);
  return MYDBDEFAULT(field, field_text("KLIENT"), a);
}

}  // namespace

bool DEFAULTKL(FieldAccess& field, bool current) {
  // The width comes from the field's current value. For example, a field holding 8 characters
  // gives the heading "Klient   Miasto  ", each word padded to 8. Anything under 6 is padded to 6.
  const int width = width_of(field.get ? field.get() : Value());
  if (current) {
    // When the table cannot be opened or stands at end of file, the field is left unchanged and
    // the answer is false.
    TableUse kl(customer_table::Customers, false);
    if (!kl.ok() || kl.area().eof()) return false;
    if (field.set) field.set(kl.area().get("KLIENT"));
    return true;
  }
  // The heading stands over the symbol, the blank and the city of each line.
  return run_lookup(
      field, 1, symbol_and_city(),
      [width](table::Area&) { return padded("Klient", width) + " " + padded("Miasto", width); }, Hook::Default);
}

// Unlike DEFAULTKL, this hook takes the heading width from the table's KLIENT field, not from the
// field's value.
bool SZUK_NKL(FieldAccess& field) {
  return run_lookup(
      field, 1, symbol_and_city(),
      [](table::Area& a) { return padded("Klient", field_width(a, "KLIENT")) + " Miasto"; }, Hook::Default);
}

bool SZUKKLKL(FieldAccess& field) {
  return run_lookup(
      field, 1, symbol_and_city(),
      [](table::Area& a) { return padded("Klient", field_width(a, "KLIENT")) + " Miasto"; }, Hook::Search);
}

// Order 2 with city-first lines; the heading is padded to the MIASTO width.
bool SZUKKLMI(FieldAccess& field) {
  return run_lookup(
      field, 2, city_and_symbol(),
      [](table::Area& a) { return padded("Miasto", field_width(a, "MIASTO")) + " Klient"; }, Hook::Search);
}

void register_customer_lookup_functions() {
  // A call with no arguments still gets a FieldAccess, built from an empty value.
  auto with_field = [](std::span<Value> a, auto hook) {
    Value none;
    FieldAccess f = field_access(a.empty() ? none : a[0]);
    return Value(hook(f));
  };
  functions::add("DEFAULTKL", [with_field](std::span<Value> a) -> Value {
    // The second argument selects whether the current customer's symbol is taken or the pick-list
    // is run.
    const bool current = arg(a, 2).logical();
    return with_field(a, [current](FieldAccess& f) { return DEFAULTKL(f, current); });
  });
  functions::add("SZUK_NKL", [with_field](std::span<Value> a) -> Value { return with_field(a, SZUK_NKL); });
  functions::add("SZUKKLKL", [with_field](std::span<Value> a) -> Value { return with_field(a, SZUKKLKL); });
  functions::add("SZUKKLMI", [with_field](std::span<Value> a) -> Value { return with_field(a, SZUKKLMI); });
}

}  // namespace kpr
