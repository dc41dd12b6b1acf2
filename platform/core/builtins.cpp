#include "platform/core/builtins.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"

namespace kpr {

Value descend(const Value& v) {
  switch (v.type()) {
    case Type::Text: {
      std::string r = v.text();
      for (char& c : r) c = static_cast<char>(256 - static_cast<unsigned char>(c));
      return r;
    }
    case Type::Number: return Value::num(-v.number(), settings().decimals);
    case Type::Date: return Value::num(5231808.0 - v.date().jd, 0);
    case Type::Logical: return !v.logical();
    default: return {};
  }
}

int day_of_week(Date d) {
  if (d.empty()) return 0;
  int w = int((int64_t(d.jd) + 1) % 7);  // in 64 bits: any day number, before the epoch too
  return (w < 0 ? w + 7 : w) + 1;
}

double mod(double x, double y) {
  if (y == 0) return x;
  double r = std::fmod(x, y);
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  return r;
}

namespace {

struct LocalNow {
  std::tm tm{};
  long usec = 0;
};

LocalNow local_now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  LocalNow n;
  time_t t = tv.tv_sec;
  localtime_r(&t, &n.tm);
  n.usec = tv.tv_usec;
  return n;
}

}  // namespace

std::string time_text() {
  LocalNow n = local_now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
  return buf;
}

double seconds_since_midnight() {
  LocalNow n = local_now();
  long hundredths = n.usec / 10000;
  return n.tm.tm_hour * 3600 + n.tm.tm_min * 60 + n.tm.tm_sec + hundredths / 100.0;
}

bool is_get(const Value& v) {
  if (!v.is_object() || !v.object()) return false;
  std::string n = upper852(v.object()->class_name());
  return n == "GET" || n == "BGET";
}

namespace {

using Args = std::span<Value>;

// The runtime's subcodes of the argument errors of its standard functions;
// 0 for the functions it had no number for.
constexpr int kZeroModSubcode = 1341;

int argument_subcode(std::string_view fn) {
  static constexpr std::pair<std::string_view, int> kCodes[] = {
      {"%", 1085},        {"ABS", 1089},  {"INT", 1090},   {"MIN", 1092},   {"MAX", 1093},
      {"ROUND", 1094},    {"SQRT", 1097}, {"VAL", 1098},   {"STR", 1099},   {"TRIM", 1100},
      {"LTRIM", 1101},    {"UPPER", 1102}, {"LOWER", 1103}, {"CHR", 1104},  {"SPACE", 1105},
      {"REPLICATE", 1106}, {"ASC", 1107}, {"AT", 1108},    {"SUBSTR", 1110}, {"LEN", 1111},
      {"YEAR", 1112},     {"MONTH", 1113}, {"DAY", 1114},  {"DOW", 1115},   {"DTOC", 1118},
      {"CTOD", 1119},     {"DTOS", 1120}, {"TRANSFORM", 1122}, {"LEFT", 1124}, {"STRTRAN", 1126},
  };
  for (const auto& [name, code] : kCodes)
    if (name == fn) return code;
  return 0;
}

// A wrong argument asks the error handler, which may substitute a result
// (and may not default: there is no sound default for a wrong argument).
Value arg_error(const char* fn, Args a) {
  return raise_argument_error(argument_subcode(fn), fn, std::span<const Value>(a.data(), a.size()));
}

long num(std::span<const Value> a, size_t i, long dflt) {
  const Value& v = arg(a, i);
  if (!v.is_number()) return dflt;
  double d = v.number();
  if (!(d > -2e9)) return -2000000000L;
  if (!(d < 2e9)) return 2000000000L;
  return long(d);
}

void add(const char* name, NativeFn fn) { functions::add(name, std::move(fn), Reach::Expressions); }

// Text first argument or an argument error.
#define NEED_TEXT(FN, I) \
  if (!arg(a, I).is_text()) return arg_error(FN, a)
#define NEED_NUMBER(FN, I) \
  if (!arg(a, I).is_number()) return arg_error(FN, a)
#define NEED_DATE(FN, I) \
  if (!arg(a, I).is_date()) return arg_error(FN, a)

// The PAD functions: texts, numbers in their own text and dates in the
// date format are padded; any other value gives "". An empty fill text
// pads with CHR(0).
Value pad(Args a, std::string (*fn)(std::string_view, long, char)) {
  const Value& v = arg(a, 1);
  std::string s;
  switch (v.type()) {
    case Type::Text: s = v.text(); break;
    case Type::Number: s = number_text(v.num_info()); break;
    case Type::Date: s = dtoc(v.date()); break;
    default: return "";
  }
  const Value& f = arg(a, 3);
  char fill = !f.is_text() ? ' ' : f.text().empty() ? '\0' : f.text()[0];
  return fn(s, num(a, 2, 0), fill);
}

// The text functions a key or condition joins most often. Each appends its
// text to a buffer; its registered function builds its value through the
// same appender, so the two cannot differ. Arguments the appender does not
// take are the function's argument error.
using CArgs = std::span<const Value>;

void add_text(const char* name, TextAppender append, const char* error_name = nullptr) {
  const char* fn_name = error_name ? error_name : name;
  functions::add(
      name,
      [fn_name, append](Args a) -> Value {
        std::string s;
        if (append(a, s)) return Value(std::move(s));
        return arg_error(fn_name, a);
      },
      append, Reach::Expressions);
}

bool upper_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text()) return false;
  upper852_append(out, a[0].text());
  return true;
}

bool lower_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text()) return false;
  lower852_append(out, a[0].text());
  return true;
}

bool substr_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text() || !arg(a, 2).is_number()) return false;
  const std::string& s = a[0].text();
  if (a.size() >= 3 && !a[2].is_nil()) {
    if (!a[2].is_number()) return false;
    out += substr(s, num(a, 2, 1), num(a, 3, 0));
  } else {
    out += substr(s, num(a, 2, 1));
  }
  return true;
}

bool left_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text() || !arg(a, 2).is_number()) return false;
  out += kpr::left(a[0].text(), num(a, 2, 0));
  return true;
}

bool right_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text() || !arg(a, 2).is_number()) return false;
  out += kpr::right(a[0].text(), num(a, 2, 0));
  return true;
}

bool rtrim_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text()) return false;
  out += rtrim(a[0].text());
  return true;
}

bool ltrim_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text()) return false;
  out += ltrim(a[0].text());
  return true;
}

bool alltrim_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_text()) return false;
  out += alltrim(a[0].text());
  return true;
}

bool str_text_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_number()) return false;
  // A width or decimals passed must be numbers, NIL included.
  if (a.size() >= 2 && !a[1].is_number()) return false;
  if (a.size() >= 3 && !a[2].is_number()) return false;
  const Number& n = a[0].num_info();
  char buf[256];
  size_t len;
  if (a.size() >= 2) {
    int dec = std::max(0, int(num(a, 3, 0)));
    int width = int(num(a, 2, 0));
    if (width < 1) width = default_width(Number{n.v, -1, int16_t(std::min(dec, 99))});
    len = str_to(buf, n.v, width, dec);
  } else {
    len = str_to(buf, n.v, default_width(n), default_decimals(n));
  }
  out.append(buf, len);
  return true;
}

bool dtos_text_to(CArgs a, std::string& out) {
  if (!arg(a, 1).is_date()) return false;
  char buf[8];
  dtos_to(buf, a[0].date());
  out.append(buf, sizeof buf);
  return true;
}

void register_text() {
  add_text("UPPER", upper_to);
  add_text("LOWER", lower_to);
  add_text("SUBSTR", substr_to);
  add_text("LEFT", left_to);
  add_text("RIGHT", right_to);
  add_text("TRIM", rtrim_to);
  add_text("RTRIM", rtrim_to, "TRIM");
  add_text("LTRIM", ltrim_to);
  add_text("ALLTRIM", alltrim_to);
  add("PADR", [](Args a) -> Value { return pad(a, padr); });
  add("PADL", [](Args a) -> Value { return pad(a, padl); });
  add("PADC", [](Args a) -> Value { return pad(a, padc); });
  add_text("STR", str_text_to);
  add("VAL", [](Args a) -> Value {
    NEED_TEXT("VAL", 1);
    return val_function(a[0].text());
  });
  add("AT", [](Args a) -> Value {
    NEED_TEXT("AT", 1);
    NEED_TEXT("AT", 2);
    return Value::num(double(at_text(a[0].text(), a[1].text())), 0);
  });
  add("RAT", [](Args a) -> Value {
    if (!arg(a, 1).is_text() || !arg(a, 2).is_text()) return Value::num(0, 0);
    return Value::num(double(rat_text(a[0].text(), a[1].text())), 0);
  });
  add("STRTRAN", [](Args a) -> Value {
    NEED_TEXT("STRTRAN", 1);
    if (!arg(a, 2).is_text()) return a[0];
    return strtran(a[0].text(), a[1].text(), arg(a, 3).text(), num(a, 4, 1), num(a, 5, -1));
  });
  add("REPLICATE", [](Args a) -> Value {
    NEED_TEXT("REPLICATE", 1);
    NEED_NUMBER("REPLICATE", 2);
    return replicate(a[0].text(), num(a, 2, 0));
  });
  add("SPACE", [](Args a) -> Value {
    NEED_NUMBER("SPACE", 1);
    return space(num(a, 1, 0));
  });
  add("CHR", [](Args a) -> Value {
    NEED_NUMBER("CHR", 1);
    return std::string(1, static_cast<char>(static_cast<unsigned long>(num(a, 1, 0)) & 0xFF));
  });
  add("ASC", [](Args a) -> Value {
    NEED_TEXT("ASC", 1);
    const std::string& s = a[0].text();
    return Value::num(s.empty() ? 0.0 : double(static_cast<unsigned char>(s[0])), 0);
  });
  add("LEN", [](Args a) -> Value {
    const Value& v = arg(a, 1);
    if (v.is_text()) return Value::num(double(v.text().size()), 0);
    if (v.is_array()) return Value::num(double(v.arr().size()), 0);
    return arg_error("LEN", a);
  });
  add("EMPTY", [](Args a) -> Value { return arg(a, 1).empty(); });
  add("STUFF", [](Args a) -> Value {
    NEED_TEXT("STUFF", 1);
    return stuff(a[0].text(), num(a, 2, 1), num(a, 3, 0), arg(a, 4).text());
  });
  auto first_char_test = [](bool (*test)(unsigned char)) {
    return [test](Args a) -> Value {
      const std::string& s = arg(a, 1).text();
      return !s.empty() && test(static_cast<unsigned char>(s[0]));
    };
  };
  add("ISDIGIT", first_char_test(is_digit));
  add("ISALPHA", first_char_test(is_alpha852));
  add("ISUPPER", first_char_test(is_upper852));
  add("ISLOWER", first_char_test(is_lower852));
  add("TRANSFORM", [](Args a) -> Value {
    const Value& pic = arg(a, 2);
    const Value& v = arg(a, 1);
    if ((!pic.is_text() && !pic.is_nil()) || v.is_nil() || v.is_array() || v.is_block())
      return arg_error("TRANSFORM", a);
    return kpr::transform(arg(a, 1), pic.is_text() ? std::string_view(pic.text()) : std::string_view());
  });
  add("DESCEND", [](Args a) -> Value { return descend(arg(a, 1)); });
}

void register_dates() {
  add("DATE", [](Args) -> Value { return today(); });
  add_text("DTOS", dtos_text_to);
  add("STOD", [](Args a) -> Value { return kpr::stod(arg(a, 1).text()); });
  add("CTOD", [](Args a) -> Value {
    NEED_TEXT("CTOD", 1);
    return ctod(a[0].text());
  });
  add("DTOC", [](Args a) -> Value {
    NEED_DATE("DTOC", 1);
    return dtoc(a[0].date());
  });
  add("YEAR", [](Args a) -> Value {
    NEED_DATE("YEAR", 1);
    return Value::num(split_date(a[0].date()).y, 0, 5);
  });
  add("MONTH", [](Args a) -> Value {
    NEED_DATE("MONTH", 1);
    return Value::num(split_date(a[0].date()).m, 0, 3);
  });
  add("DAY", [](Args a) -> Value {
    NEED_DATE("DAY", 1);
    return Value::num(split_date(a[0].date()).d, 0, 3);
  });
  add("DOW", [](Args a) -> Value {
    NEED_DATE("DOW", 1);
    return Value::num(day_of_week(a[0].date()), 0, 3);
  });
  add("TIME", [](Args) -> Value { return time_text(); });
  add("SECONDS", [](Args) -> Value { return Value::num(seconds_since_midnight(), 2); });
}

void register_numbers() {
  add("ROUND", [](Args a) -> Value {
    NEED_NUMBER("ROUND", 1);
    NEED_NUMBER("ROUND", 2);
    int d = int(num(a, 2, 0));
    return Value::num(round_half_away(a[0].number(), d), d > 0 ? d : 0);
  });
  add("INT", [](Args a) -> Value {
    NEED_NUMBER("INT", 1);
    // A number of known width keeps it, less its decimals and point.
    const Number& n = a[0].num_info();
    int width = n.width;
    if (width > 0 && n.dec > 0) width = std::max(1, width - n.dec - 1);
    return Value::num(std::trunc(n.v), 0, width);
  });
  add("ABS", [](Args a) -> Value {
    NEED_NUMBER("ABS", 1);
    Number n = a[0].num_info();
    n.v = std::fabs(n.v);
    return n;
  });
  auto pick = [](const char* fn, bool larger) {
    return [fn, larger](Args a) -> Value {
      const Value &x = arg(a, 1), &y = arg(a, 2);
      if (x.is_number() && y.is_number())
        return (larger ? y.number() > x.number() : y.number() < x.number()) ? y : x;
      if (x.is_date() && y.is_date())
        return (larger ? y.date() > x.date() : y.date() < x.date()) ? y : x;
      return arg_error(fn, a);
    };
  };
  add("MAX", pick("MAX", true));
  add("MIN", pick("MIN", false));
  add("MOD", [](Args a) -> Value {
    // MOD is "%" with the divisor's sign: its errors are those of "%", its
    // result carries the SET DECIMALS decimals.
    if (!arg(a, 1).is_number() || !arg(a, 2).is_number()) {
      const Value both[] = {arg(a, 1), arg(a, 2)};
      return raise_argument_error(argument_subcode("%"), "%", both);
    }
    if (a[1].number() == 0) return raise_zero_divisor(kZeroModSubcode, "%", a[0], a[1]);
    return Value::num(mod(a[0].number(), a[1].number()), settings().decimals);
  });
  add("SQRT", [](Args a) -> Value {
    NEED_NUMBER("SQRT", 1);
    double v = a[0].number();
    return Value::num(v > 0 ? std::sqrt(v) : 0.0, settings().decimals);
  });
}

void register_values() {
  auto iif = [](Args a) -> Value { return arg(a, 1).logical() ? arg(a, 2) : arg(a, 3); };
  add("IIF", iif);
  add("IF", iif);
  add("VALTYPE", [](Args a) -> Value { return std::string(1, arg(a, 1).type_letter()); });
  auto test = [](bool (*t)(const Value&)) { return [t](Args a) -> Value { return t(arg(a, 1)); }; };
  add("ISCHAR", test(is_char));
  add("ISNUM", test(is_num));
  add("ISDATE", test(is_date));
  add("ISARRAY", test(is_array));
  add("ISOBJECT", test(is_object));
  add("ISBLOCK", test(is_block));
  add("ISLOGIC", test(is_logic));
  add("ISUNDEFINED", test(is_undefined));
  add("ISNIL", test(is_nil));
  add("ISGET", test(is_get));
}

}  // namespace

void register_core_functions() {
  register_text();
  register_dates();
  register_numbers();
  register_values();
}

}  // namespace kpr
