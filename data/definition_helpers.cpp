#include "data/definition_helpers.h"

#include <cmath>

#include "data/table_access.h"
#include "platform/core/dates.h"
#include "platform/core/field_source.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {
int two_digits(std::string_view s, size_t at) {
  if (s.size() < at + 2) return -1;
  char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// A two-digit year read through the epoch, as a date text would be.
int full_year(int yy) {
  int epoch = settings().epoch;
  int y = epoch / 100 * 100 + yy;
  return y < epoch ? y + 100 : y;
}
}  // namespace

std::string SSS(double number) {
  std::string t = number_text(Number{number, -1, -1});
  size_t b = t.find_first_not_of(' ');
  t = b == std::string::npos ? std::string() : t.substr(b);
  if (t.size() < 6) t.insert(0, 6 - t.size(), ' ');
  return t.substr(t.size() - 6);
}

std::string LAST_DAY(int year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return "30";
    case 2: return year % 4 == 0 ? "29" : "28";
    default: return "31";
  }
}

Date WEZ_DATA(std::string_view period) {
  if (period.size() < 6) return {};
  int yy = two_digits(period, 2), mm = two_digits(period, 4);
  if (yy < 0 || mm < 0) return {};
  if (mm > 12) mm = 12;
  int year = full_year(yy);
  int day = std::stoi(LAST_DAY(year, mm));
  // The family's count makes 2100-02-29 a day; no calendar has it, so the
  // month's real last day stands in.
  if (day > days_in_month(year, mm)) day = days_in_month(year, mm);
  return make_date(year, mm, day);
}

Date WST_DATA(std::string_view text) {
  int yy = two_digits(text, 0), mm = two_digits(text, 2), dd = two_digits(text, 4);
  if (yy < 0 || mm < 0 || dd < 0) return {};
  Date d = make_date(full_year(yy), mm, dd);
  if (d.empty()) return {};
  std::string shown = dtoc(d);
  return !shown.empty() && (shown[0] == '9' || shown[0] == '0') ? d : Date{};
}

int DLIND() {
  int previous = table::current_area();
  bool was_open = !table::alias_of(71).empty();
  int width = 5;
  if (VANTOPEN(71, Value(), "OE")) {
    table::Area& kc = table::area(71);
    int pos = kc.field_pos("SWW");
    if (pos) width = kc.structure()[size_t(pos - 1)].width;
    if (!was_open) kc.close();
  }
  table::select(previous);
  return width;
}

std::string CZYSTE(std::string_view text) {
  auto junk = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t b = 0, e = text.size();
  while (b < e && junk(text[b])) ++b;
  while (e > b && junk(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

void register_definition_helpers() {
  functions::add("DLIND", [](std::span<Value>) -> Value { return DLIND(); });
  functions::add("CZYSTE", [](std::span<Value> a) -> Value { return CZYSTE(arg(a, 1).text()); });
  functions::add("SSS", [](std::span<Value> a) -> Value { return SSS(arg(a, 1).number()); }, Reach::Expressions);
  functions::add("LAST_DAY", [](std::span<Value> a) -> Value {
    return LAST_DAY(to_int(arg(a, 1).number()), to_int(arg(a, 2).number()));
  }, Reach::Expressions);
  functions::add("WEZ_DATA", [](std::span<Value> a) -> Value { return WEZ_DATA(arg(a, 1).text()); },
                 Reach::Expressions);
  functions::add("WST_DATA", [](std::span<Value> a) -> Value { return WST_DATA(arg(a, 1).text()); },
                 Reach::Expressions);
  // F_STPROC: fill of an added percentage field; a negative STAWKA becomes
  // 0 and its amount, without sign, is the percentage.
  functions::add("F_STPROC", [](std::span<Value>) -> Value {
    FieldSource* fs = field_source();
    if (!fs) return 0;
    int area = fs->current_area();
    int pos = fs->field_pos(area, "STAWKA");
    if (!pos) return 0;
    Value v = fs->get_field(area, pos);
    if (v.number() < 0) {
      fs->put_field(area, pos, Value(0));
      return Value(std::fabs(v.number()));
    }
    return 0;
  }, Reach::Expressions);
}

}  // namespace kpr
