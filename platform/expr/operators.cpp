#include "platform/expr/operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"

namespace kpr::expr {

namespace {

// Argument-error subcodes of the runtime's operators.
constexpr int kSubEqualExact = 1070;
constexpr int kSubEqual = 1071;
constexpr int kSubNotEqual = 1072;
constexpr int kSubLess = 1073;
constexpr int kSubLessEqual = 1074;
constexpr int kSubGreater = 1075;
constexpr int kSubGreaterEqual = 1076;
constexpr int kSubNegate = 1080;
constexpr int kSubPlus = 1081;
constexpr int kSubMinus = 1082;
constexpr int kSubMult = 1083;
constexpr int kSubDiv = 1084;
constexpr int kSubMod = 1085;
constexpr int kSubPow = 1088;
constexpr int kSubContains = 1109;
constexpr int kSubZeroDiv = 1340;
constexpr int kSubZeroMod = 1341;

// Decimals of a sum or difference: the larger of the operands'; of a
// product: their sum. -1 (not known) only when neither operand knows.
int16_t sum_decimals(const Value& a, const Value& b) {
  return std::max(a.num_info().dec, b.num_info().dec);
}
int16_t product_decimals(const Value& a, const Value& b) {
  int16_t da = a.num_info().dec, db = b.num_info().dec;
  if (da < 0 && db < 0) return -1;
  return int16_t(std::max<int>(da, 0) + std::max<int>(db, 0));
}

Value number(double v, int dec) { return Value::num(v, dec); }

// The error of an operator on its two operands; the handler may substitute
// the result.
ErrorRef operands_error(int gen_code, int sub, const char* description, const char* op, const Value& a,
                        const Value& b) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->sub_code = sub;
  e->description = description;
  e->operation = op;
  e->args = make_array({a, b});
  e->can_substitute = true;
  return e;
}

// A date moved by whole days. A result outside the calendar's years 1 to
// 9999 (a number from a field, a damaged file) is the numeric-overflow
// error, not a day count that overflows.
Value shift(Date d, double days, int sub, const char* op, const Value& a, const Value& b) {
  if (d.empty()) return Value(d);  // an empty date stays empty whatever is added
  static const int32_t first = make_date(1, 1, 1).jd, last = make_date(9999, 12, 31).jd;
  double jd = double(d.jd) + std::trunc(days);
  if (jd >= first && jd <= last) return Value(Date{int32_t(jd)});
  return raise_error(operands_error(gen::NumOverflow, sub, "Numeric overflow", op, a, b)).value;
}

// Order of two values of the same comparable type; nullopt-like -2 when the
// types cannot be ordered.
constexpr int kNoOrder = -2;
int order(const Value& a, const Value& b, bool exact) {
  if (a.is_text() && b.is_text()) return compare_text(a.text(), b.text(), exact);
  if (a.is_number() && b.is_number()) return a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
  if (a.is_date() && b.is_date()) return a.date() < b.date() ? -1 : a.date() > b.date() ? 1 : 0;
  if (a.is_logical() && b.is_logical()) return int(a.logical()) - int(b.logical());
  return kNoOrder;
}

}  // namespace

int compare_text(std::string_view a, std::string_view b, bool exact) {
  size_t la = a.size(), lb = b.size();
  if (exact) {
    while (la > lb && a[la - 1] == ' ') --la;
    while (lb > la && b[lb - 1] == ' ') --lb;
  }
  size_t m = std::min(la, lb);
  if (m > 0) {
    int r = std::memcmp(a.data(), b.data(), m);  // unsigned bytes: code page 852 order
    if (r != 0) return r < 0 ? -1 : 1;
    if (la != lb && (exact || lb > la)) return la < lb ? -1 : 1;
    return 0;
  }
  if (la == lb) return 0;
  if (exact) return la < lb ? -1 : 1;
  return lb == 0 ? 0 : -1;
}

Value argument_error(int sub_code, const char* operation, const Value& a, const Value* b) {
  if (b) {
    const Value both[] = {a, *b};
    return raise_argument_error(sub_code, operation, both);
  }
  return raise_argument_error(sub_code, operation, std::span<const Value>(&a, 1));
}

Value op_add(Value a, const Value& b) {
  if (a.is_text() && b.is_text()) {
    check_text_length(a.text().size() + b.text().size(), "+");
    a.text_ref() += b.text();
    return a;
  }
  if (a.is_number() && b.is_number()) return number(a.number() + b.number(), sum_decimals(a, b));
  if (a.is_date() && b.is_number()) return shift(a.date(), b.number(), kSubPlus, "+", a, b);
  if (a.is_number() && b.is_date()) return shift(b.date(), a.number(), kSubPlus, "+", a, b);
  return argument_error(kSubPlus, "+", a, &b);
}

Value op_sub(Value a, const Value& b) {
  if (a.is_text() && b.is_text()) {
    check_text_length(a.text().size() + b.text().size(), "-");
    // The left text's trailing blanks move to the end of the result.
    std::string& s = a.text_ref();
    size_t keep = s.find_last_not_of(' ');
    keep = keep == std::string::npos ? 0 : keep + 1;
    size_t blanks = s.size() - keep;
    s.resize(keep);
    s += b.text();
    s.append(blanks, ' ');
    return a;
  }
  if (a.is_number() && b.is_number()) return number(a.number() - b.number(), sum_decimals(a, b));
  if (a.is_date() && b.is_number()) return shift(a.date(), -b.number(), kSubMinus, "-", a, b);
  if (a.is_date() && b.is_date()) return number(double(a.date().jd) - double(b.date().jd), 0);
  return argument_error(kSubMinus, "-", a, &b);
}

Value op_mul(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return number(a.number() * b.number(), product_decimals(a, b));
  return argument_error(kSubMult, "*", a, &b);
}

Value op_div(const Value& a, const Value& b) {
  if (!a.is_number() || !b.is_number()) return argument_error(kSubDiv, "/", a, &b);
  if (b.number() == 0) return raise_zero_divisor(kSubZeroDiv, "/", a, b);
  return number(a.number() / b.number(), settings().decimals);
}

Value op_mod(const Value& a, const Value& b) {
  if (!a.is_number() || !b.is_number()) return argument_error(kSubMod, "%", a, &b);
  if (b.number() == 0) return raise_zero_divisor(kSubZeroMod, "%", a, b);
  return number(std::fmod(a.number(), b.number()), sum_decimals(a, b));
}

Value op_pow(const Value& a, const Value& b) {
  // "**" and "^" are one operator, reported by its short name.
  if (!a.is_number() || !b.is_number()) return argument_error(kSubPow, "^", a, &b);
  return number(std::pow(a.number(), b.number()), settings().decimals);
}

Value op_negate(const Value& a) {
  if (!a.is_number()) return argument_error(kSubNegate, "-", a);
  // The result takes the width of a computed number, not its operand's:
  // -MONTH(d) shows in ten positions, -1000000000 in twenty.
  Number n = a.num_info();
  n.v = -n.v;
  n.width = -1;
  return Value(n);
}

Value op_equal(const Value& a, const Value& b) {
  if (a.is_nil() || b.is_nil()) return Value(a.is_nil() && b.is_nil());
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubEqual, "=", a, &b);
  return Value(r == 0);
}

Value op_exact_equal(const Value& a, const Value& b) {
  if (a.is_nil() || b.is_nil()) return Value(a.is_nil() && b.is_nil());
  // Code blocks have no equality, not even their identity.
  if (a.type() != b.type() || a.is_block()) return argument_error(kSubEqualExact, "==", a, &b);
  return Value(a.same(b));  // texts byte for byte, arrays and objects by identity
}

Value op_not_equal(const Value& a, const Value& b) {
  if (a.is_nil() || b.is_nil()) return Value(!(a.is_nil() && b.is_nil()));
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubNotEqual, "<>", a, &b);
  return Value(r != 0);
}

Value op_less(const Value& a, const Value& b) {
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubLess, "<", a, &b);
  return Value(r < 0);
}

Value op_less_equal(const Value& a, const Value& b) {
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubLessEqual, "<=", a, &b);
  return Value(r <= 0);
}

Value op_greater(const Value& a, const Value& b) {
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubGreater, ">", a, &b);
  return Value(r > 0);
}

Value op_greater_equal(const Value& a, const Value& b) {
  int r = order(a, b, settings().exact);
  if (r == kNoOrder) return argument_error(kSubGreaterEqual, ">=", a, &b);
  return Value(r >= 0);
}

Value op_contains(const Value& a, const Value& b) {
  if (!a.is_text() || !b.is_text()) return argument_error(kSubContains, "$", a, &b);
  // An empty text is contained in nothing, as AT() finds it nowhere.
  if (a.text().empty()) return Value(false);
  return Value(find_text(b.text(), a.text()) != std::string::npos);
}

}  // namespace kpr::expr
