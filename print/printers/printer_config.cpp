/*
 * Keeps the current printer record, an array of settings read and replaced by 1-based index, plus
 * the selected printer name, and finds printer names in the system's list. complete_printer_record
 * pads a short record from default_printer_record. PRNCONFGET reads or swaps one element and the
 * typed helpers build on it, while PRNCONFSG swaps the whole record.
 */
#include "print/printers/printer_config.h"

#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "print/printers/printer_list.h"

namespace kpr {

Value default_printer_record() {
  return make_array({Value(""), Value(""), Value(66), Value(80), Value(true), Value(true), Value(true), Value(),
                     Value(), Value(), Value(""), Value(true), Value("Courier New CE"), Value(238), Value(14),
                     Value(10), Value(false), Value(9), Value(false), Value(300), Value("Courier New"), Value(0),
                     Value(0), Value(0), Value(0), Value(0)});
}

Value complete_printer_record(const Value& record) {
  Value r = record.is_array() ? record : Value::array();
  Value d = default_printer_record();
  // Elements already present are kept, and only missing positions up to prn::Elements come from
  // the defaults. A non-array becomes a full default record.
  for (size_t i = r.arr().size(); i < size_t(prn::Elements); ++i) r.arr().push_back(d.arr()[i]);
  return r;
}

Value& current_printer_record() {
  static Value r = default_printer_record();
  return r;
}

Value PRNCONFGET(int n) {
  const Value& r = current_printer_record();
  // n is 1-based; an out-of-range n, or a record that is not an array, answers an empty string.
  if (!r.is_array() || n < 1 || size_t(n) > r.arr().size()) return Value("");
  return r.arr()[size_t(n) - 1];
}

Value PRNCONFGET(int n, const Value& replacement) {
  Value old = PRNCONFGET(n);
  Value& r = current_printer_record();
  // Out of range, nothing is replaced and the empty string is still answered.
  if (r.is_array() && n >= 1 && size_t(n) <= r.arr().size()) r.arr()[size_t(n) - 1] = replacement;
  return old;
}

Value PRNLENGTHPRN() { return PRNCONFGET(prn::Length); }
Value PRNWIDTHPRN() { return PRNCONFGET(prn::Width); }

Value PRNCONFSG(const Value& record) {
  // A deep copy keeps the answered record from changing with the current one. A non-array argument
  // only queries.
  Value copy = deep_copy(current_printer_record());
  if (record.is_array()) current_printer_record() = record;
  return copy;
}

double printer_number(int n, double fallback) {
  Value v = PRNCONFGET(n);
  return v.is_number() ? v.number() : fallback;
}

bool printer_flag(int n) { return PRNCONFGET(n).logical(); }

std::string printer_text(int n) {
  Value v = PRNCONFGET(n);
  return v.is_text() ? v.text() : std::string();
}

namespace {
std::string& selected() {
  static std::string s;
  return s;
}
}  // namespace

const std::string& selected_printer_name() { return selected(); }
void select_printer_name(std::string name) { selected() = std::move(name); }

// Compares case-insensitively after trimming and answers the 1-based position in the system list,
// or 0 for an empty name or no match.
int ISPRNDEVICE(std::string_view name) {
  std::string wanted = upper852(std::string(alltrim(name)));
  if (wanted.empty()) return 0;
  const std::vector<std::string>& printers = system_printers();
  for (size_t i = 0; i < printers.size(); ++i)
    if (upper852(printers[i]) == wanted) return int(i) + 1;
  return 0;
}

}  // namespace kpr
