// The tax scale screen: one bracket per row (year, lower and upper bound,
// rate, tax at the lower bound) and the bracket check that keeps the
// brackets of a year in a row without overlaps.
#include <algorithm>
#include <memory>

#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "ledger/reference_screen.h"
#include "ledger/tax/tax_tables.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

namespace rs = reference_screen;

// Field numbers of the scale's row descriptors.
enum : size_t { kYear = 1, kFrom = 2, kTo = 3, kAmount = 4, kRate = 5 };

// The scale holds thresholds far above any amount of a book: the amount
// picture gets the integer digits of 99,999,999,999.99 when it has fewer,
// so that no bracket is shown as asterisks. Thousands separators stay as
// the picture has them.
constexpr int kScaleDigits = 11;

std::string scale_amount_picture() {
  const std::string p = ledger_parameter::amount_picture();
  std::string function, tmpl = p;
  if (!p.empty() && p[0] == '@') {
    const size_t blank = p.find(' ');
    function = blank == std::string::npos ? p : p.substr(0, blank + 1);
    tmpl = blank == std::string::npos ? std::string() : p.substr(blank + 1);
  }
  const size_t point = tmpl.find('.');
  const std::string whole = tmpl.substr(0, point), fraction = point == std::string::npos ? "" : tmpl.substr(point);
  const int digits = int(std::count_if(whole.begin(), whole.end(), [](char c) { return c == '9' || c == '#'; }));
  if (digits >= kScaleDigits) return p;
  if (whole.find_first_not_of("9#,") != std::string::npos)
    return function + std::string(size_t(kScaleDigits - digits), '9') + tmpl;
  const bool grouped = whole.find(',') != std::string::npos;
  std::string widened;
  for (int i = kScaleDigits; i >= 1; --i) {
    widened += '9';
    if (grouped && i > 1 && (i - 1) % 3 == 0) widened += ',';
  }
  return function + widened + fraction;
}

std::string padded_picture(size_t width) {
  std::string p = scale_amount_picture();
  return p.size() < width ? std::string(width - p.size(), '9') + p : p;
}

struct Layout {
  int a = 8;
  std::string p8, p13;
  int from = 8, to = 0, rate = 0, amount = 0;
};

Layout layout() {
  Layout l;
  l.a = std::max<int>(8, int(scale_amount_picture().size()));
  l.p8 = padded_picture(8);
  l.p13 = padded_picture(13);
  l.to = l.from + l.a + 1;
  l.rate = l.to + l.a + 1;
  l.amount = l.rate + 8;
  return l;
}

Value descriptors(const Layout& l) {
  return make_array({form_field("ROK", 3, "9999"), form_field("KWOTA_OD", l.from, l.p8),
                     form_field("KWOTA_DO", l.to, l.p8), form_field("KWOTA", l.amount, l.p13),
                     form_field("PROCENT", l.rate, "99")});
}

void headings(const Layout& l) {
  rs::frame("DEFINIOWANIE SKALI PODATKOWEJ");
  Console& c = console();
  c.write(5, 0, "╠"_cp);
  c.write(5, 1, replicate("═"_cp, 78));
  c.write(5, 79, "╣"_cp);
  c.write(4, 3, "ROK");
  c.write(4, l.from, padl("OD KWOTY", long(l.p8.size())));
  c.write(4, l.to, padl("DO KWOTY", long(l.p8.size())));
  c.write(4, l.rate, "PROCENT");
  c.write(4, l.amount, padl("KWOTA PODATKU", long(l.p13.size())));
}

void refuse(std::string_view text) { ui_bridge::alert(text); }

// The scale's record, order and the selected area, restored on the way out.
class ScaleKeeper {
 public:
  ScaleKeeper() : area_(table::area(kpr_table::TaxScale)), scope_(kpr_table::TaxScale) {
    record_ = area_.recno();
    order_ = area_.order();
    if (area_.order_count() >= 1) area_.set_order(1);
  }
  ~ScaleKeeper() {
    area_.set_order(order_);
    area_.go_to(record_);
  }
  table::Area& area() { return area_; }

 private:
  table::Area& area_;
  table::AreaScope scope_;
  uint32_t record_ = 0;
  int order_ = 0;
};

struct Bracket {
  uint32_t record;
  double from, to;
};

std::vector<Bracket> brackets_of(table::Area& sp, std::string_view year) {
  std::vector<Bracket> out;
  sp.seek(Value(year), true);
  for (; !sp.eof() && sp.get("ROK").text() == year; sp.skip())
    out.push_back({sp.recno(), sp.get("KWOTA_OD").number(), sp.get("KWOTA_DO").number()});
  return out;
}

bool year_suspicious(std::string_view year) {
  const int next_year = split_date(today()).y + 1;
  return year <= std::string_view("1990") || year > std::string_view(str(next_year, 4, 0));
}

constexpr std::string_view kNegative = "Progi podatkowe należy definiować wartościami większymi lub równymi od zera."_cp;

}  // namespace

bool CHKROK(int mode, std::string_view year, std::optional<double> from, std::optional<double> to,
            std::optional<uint32_t> edited) {
  if (!table::area(kpr_table::TaxScale).used()) return true;
  if (!from && !to && year_suspicious(year)) refuse("Prawdopodobnie błędnie podany rok."_cp);
  if (!from) return true;
  ScaleKeeper keep;
  table::Area& sp = keep.area();
  const uint32_t own = mode == 2 ? edited.value_or(sp.recno()) : 0;
  if (GT(0, *from)) {
    refuse(kNegative);
    return false;
  }
  std::vector<Bracket> rows = brackets_of(sp, year);
  if (mode == 1)
    for (const Bracket& b : rows)
      if (EQ(b.from, *from)) {
        refuse(std::string("W roku ") + std::string(year) + std::string(" istnieje już taki próg podatkowy."_cp));
        return false;
      }
  // The bracket before the new lower bound; the row being changed is not
  // its own predecessor.
  const Bracket* before = nullptr;
  for (const Bracket& b : rows)
    if (b.record != own && GT(*from, b.from)) before = &b;
  if (before) {
    if (EQ(before->to, 0)) {
      refuse(std::string("W roku: ") + std::string(year) + std::string(" zdefiniowano już ostatni próg podatkowy."_cp));
      return false;
    }
    if (GT(before->to, *from)) {
      refuse("Kwota OD jest mniejsza od kwoty DO w poprzednim progu podatkowym.");
      return false;
    }
  }
  if (to) {
    if (GT(0, *to)) {
      refuse(kNegative);
      return false;
    }
    if (GT(*to, 0) && !GT(*to, *from)) {
      refuse("Kwota OD jest większa lub równa kwocie DO."_cp);
      return false;
    }
  }
  return true;
}

std::optional<double> proposed_lower_bound(std::string_view year) {
  if (!table::area(kpr_table::TaxScale).used()) return std::nullopt;
  ScaleKeeper keep;
  std::vector<Bracket> rows = brackets_of(keep.area(), year);
  if (rows.empty()) return std::nullopt;
  return rows.back().to;
}

namespace {

bool scale_form(const Layout& l, int row, int mode, Value& fields) {
  const uint32_t edited = table::area(kpr_table::TaxScale).recno();
  auto number = [&](size_t n) {
    return std::make_shared<Value>(mode == 1 ? Value::num(0, 2) : rs::field_value(fields, n));
  };
  auto year = std::make_shared<Value>(mode == 1 ? Value(str(split_date(today()).y, 4, 0))
                                                : rs::field_value(fields, kYear));
  auto from = number(kFrom), to = number(kTo), amount = number(kAmount);
  auto rate = std::make_shared<Value>(mode == 1 ? Value(0) : rs::field_value(fields, kRate));
  auto year_text = [year] { return std::string(year->text()); };

  std::vector<Value> gets;
  if (mode == 1)
    // Checked again when the form is confirmed: only a year just typed
    // warns again and proposes a bound over what the operator typed.
    gets.push_back(rs::entry(row, 3, year, "cRok", "9999", [year_text, from, checked = std::string()]() mutable {
      if (year_text() == checked) return true;
      checked = year_text();
      CHKROK(1, checked, {}, {});
      if (auto p = proposed_lower_bound(checked)) *from = Value::num(*p, 2);
      return true;
    }));
  gets.push_back(rs::entry(row, l.from, from, "nKwotaOd", l.p8, [=] {
    return CHKROK(mode, year_text(), from->number(), {}, edited);
  }));
  gets.push_back(rs::entry(row, l.to, to, "nKwotaDo", l.p8, [=] {
    return CHKROK(mode, year_text(), from->number(), to->number(), edited);
  }));
  gets.push_back(rs::entry(row, l.rate, rate, "nProcent", "99", [rate] {
    FieldAccess f;
    f.get = [rate] { return *rate; };
    f.set = [rate](const Value& v) { *rate = v; };
    return NKONTRW(f);
  }));
  gets.push_back(rs::entry(row, l.amount, amount, "nKwota", l.p13));
  if (!rs::read_form(gets)) return false;
  rs::set_field_value(fields, kYear, *year);
  rs::set_field_value(fields, kFrom, *from);
  rs::set_field_value(fields, kTo, *to);
  rs::set_field_value(fields, kAmount, *amount);
  rs::set_field_value(fields, kRate, *rate);
  return true;
}

}  // namespace

void DEFSP() {
  if (!ARCHOPEN(kpr_table::TaxScale, {}, "A")) return;
  const Layout l = layout();
  rs::Screen s;
  s.table = kpr_table::TaxScale;
  s.top = 6, s.bottom = 21;
  s.fields = descriptors(l);
  s.headings = [l] { headings(l); };
  s.form = [l](int row, int mode, Value& fields) { return scale_form(l, row, mode, fields); };
  rs::run(s);
  VANTCLOSE(Value(kpr_table::TaxScale));
}

}  // namespace kpr
