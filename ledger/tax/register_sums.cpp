/*
 * Reads rows of the column register (the area aliased KSO) into RegisterRow values and sums them
 * over code ranges; the same functions are exposed by name to the program and its expressions.
 * from_range_start saves the register's record and order, seeks the first code of a range, and
 * lets walk add values row by row until the code passes the range's end. A value comes either from
 * an AccessorBlock, which is read straight from the row through cached field positions, or from
 * any other block, which is called and its number taken. Inventory values come from the book's
 * "00" rows, read by with_book; with_book opens the book when needed and leaves it as it was
 * found. register_register_sum_functions binds all of this to names, filling in default months
 * where arguments are missing.
 */
#include "ledger/tax/register_sums.h"

#include <algorithm>
#include <array>

#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

// Field positions of the turnover fields in one area, found once per table.
struct RowFields {
  // A position of 0 means the field is absent, and amount_at then reads it as zero.
  int area = -1;
  uint64_t generation = 0;
  int bown = 0, boma = 0;
  std::array<int, 13> wn{}, ma{};
};

// There is one static cache for every area. Reading from another area, or from a table reopened
// with a new generation, looks up all 28 positions again.
const RowFields& fields_of(table::Area& a) {
  static RowFields f;
  if (f.area != a.number() || f.generation != a.generation()) {
    f.area = a.number();
    f.generation = a.generation();
    f.bown = a.field_pos("BOWN");
    f.boma = a.field_pos("BOMA");
    char name[8];
    for (int m = 1; m <= 13; ++m) {
      // The names run WN01 to WN13 and MA01 to MA13, which fit the eight-byte buffer with its
      // terminator.
      std::snprintf(name, sizeof name, "WN%02d", m);
      f.wn[size_t(m - 1)] = a.field_pos(name);
      std::snprintf(name, sizeof name, "MA%02d", m);
      f.ma[size_t(m - 1)] = a.field_pos(name);
    }
  }
  return f;
}

Money amount_at(table::Area& a, int pos) { return pos ? Money::from_double(a.get(pos).number()) : Money(); }

RegisterRow row_of(table::Area& a) {
  const RowFields& f = fields_of(a);
  RegisterRow r;
  r.bown = amount_at(a, f.bown);
  r.boma = amount_at(a, f.boma);
  for (size_t i = 0; i < 13; ++i) {
    r.wn[i] = amount_at(a, f.wn[i]);
    r.ma[i] = amount_at(a, f.ma[i]);
  }
  return r;
}

// The row with only the fields one value needs: a walk over many rows
// reads one or a few fields of each, not all twenty-eight.
RegisterRow row_for(table::Area& a, const RowAccessor& value) {
  // Only the fields the accessor reads are filled, and the rest stay zero. Such a row is therefore
  // valid only for that same accessor.
  const RowFields& f = fields_of(a);
  RegisterRow r;
  // from and to are clamped to 1–13, so DebitBefore with month 1 reads no field.
  auto months = [&](const std::array<int, 13>& pos, std::array<Money, 13>& side, int from, int to) {
    for (int m = std::max(from, 1); m <= std::min(to, 13); ++m) side[size_t(m - 1)] = amount_at(a, pos[size_t(m - 1)]);
  };
  const int m = value.month;
  switch (value.kind) {
    case RowValue::OpeningDebit: r.bown = amount_at(a, f.bown); break;
    case RowValue::OpeningCredit: r.boma = amount_at(a, f.boma); break;
    case RowValue::MonthDebit: months(f.wn, r.wn, m, m); break;
    case RowValue::MonthCredit: months(f.ma, r.ma, m, m); break;
    case RowValue::DebitBefore: months(f.wn, r.wn, 1, m - 1); break;
    case RowValue::CreditBefore: months(f.ma, r.ma, 1, m - 1); break;
    case RowValue::DebitThrough: months(f.wn, r.wn, 1, m); break;
    case RowValue::Balance: return row_of(a);
  }
  return r;
}

// A code block that reads one value of the selected table's row; the
// walks recognise it and read the row directly.
struct AccessorBlock {
  RowAccessor accessor;
  Value operator()(std::span<Value>) const {
    // With no table in the selected area the value is 0. Otherwise the row read is the selected
    // area's, whichever table that is.
    if (!table::current().used()) return Value::num(0, 2);
    return Value::num(accessor(row_for(table::current(), accessor)).to_double(), 2);
  }
};

Value accessor_block(RowValue kind, int month) { return Value::block(AccessorBlock{{kind, month}}); }

const RowAccessor* accessor_of(const Value& block) {
  if (!block.is_block()) return nullptr;
  // target answers null for any other callable, and value_of then takes the generic path.
  const AccessorBlock* a = block.block_ref()->fn.target<AccessorBlock>();
  return a ? &a->accessor : nullptr;
}

Money value_of(table::Area& a, const Value& block) {
  // The fast path reads area a directly. Other blocks are evaluated against whatever area is
  // selected, which is why the walks run with their area selected.
  if (const RowAccessor* acc = accessor_of(block)) return (*acc)(row_for(a, *acc));
  Value v = block.call();
  return Money::from_double(v.number());
}

// Walks from the current record while the code is within `to`, adding the
// block's values.
Money walk(table::Area& a, std::string_view to, const Value& block) {
  // The walk starts at the caller's current record and checks no lower bound, because the seek in
  // from_range_start supplies it. For to "14" it goes on through "1499" and stops at "15" or at
  // end of file.
  Money sum;
  const int code = a.field_pos("KONTO");
  const long n = long(to.size());
  while (!a.eof()) {
    Value k = a.get(code);
    if (left(k.text(), n) > to) break;
    sum += value_of(a, block);
    a.skip();
  }
  return sum;
}

// The register positioned on the first row not below `from` in code order,
// selected during fn; record, order and the selected area come back.
template <class Fn>
Money from_range_start(std::string_view from, Fn fn) {
  const int n = register_area();
  // With no register open the sum is zero, and nothing is selected or moved.
  if (!n) return {};
  table::Area& a = table::area(n);
  table::AreaScope scope(n);
  const uint32_t record = a.recno();
  const int order = a.order();
  // Order 1, when present, is the one used for the code seek. A soft seek lands on the first code
  // not below from.
  if (a.order_count() >= 1) a.set_order(1);
  a.seek(Value(from), true);
  Money sum = fn(a);
  // The order and record are restored so that anything browsing the register keeps its place.
  a.set_order(order);
  a.go_to(record);
  return sum;
}

int month_of(const Value& m) {
  // Numbers go through to_int. Text uses its last two characters after trimming, so text ending in
  // "07" gives 7. Anything else gives 0.
  if (m.is_number()) return to_int(m.number());
  if (m.is_text()) return std::atoi(std::string(right(alltrim(m.text()), 2)).c_str());
  return 0;
}

// The register row the KSO… row values read: the register when it is open,
// else the selected table.
RegisterRow row_for_values() {
  const int n = register_area();
  return row_of(n ? table::area(n) : table::current());
}

double row_value(RowValue kind, int month) {
  return RowAccessor{kind, month}(row_for_values()).to_double();
}

}  // namespace

int register_area() {
  // The ColumnRegister slot is preferred when it is open under alias KSO. Otherwise the area with
  // that alias is looked up; callers treat 0 as no register.
  if (table::area(kpr_table::ColumnRegister).used() && table::alias_of(kpr_table::ColumnRegister) == "KSO")
    return kpr_table::ColumnRegister;
  return table::area_of("KSO");
}

RegisterRow current_register_row() { return row_for_values(); }

bool layout_changed() { return ledger_parameter::layout_changed(); }

Money register_sum(const CodeRange& range, const RowAccessor& value) {
  // The accessor block lets walk read each row directly instead of calling a block.
  Value block = accessor_block(value.kind, value.month);
  return from_range_start(range.from, [&](table::Area& a) { return walk(a, range.to, block); });
}

Money class_sum(ColumnClass cls, const RowAccessor& value) {
  Money sum;
  // Other takes three separate walks. The layout flag is read again on every call.
  for (const CodeRange& r : class_ranges(cls, layout_changed())) sum += register_sum(r, value);
  return sum;
}

double SUMYKSO(const Value& from, const Value& to, const Value&, const Value& block) {
  // A non-text from seeks from the empty key, and a non-text to falls back to from. The third
  // argument is not used.
  const std::string f = from.is_text() ? from.text() : std::string();
  const std::string t = to.is_text() ? to.text() : f;
  return from_range_start(f, [&](table::Area& a) { return walk(a, t, block); }).to_double();
}

double DODAJ(std::string_view to, const Value& block) {
  // There is no seek and no restore here: the walk starts at the register's current record and
  // leaves it on the row that ended the walk.
  const int n = register_area();
  if (!n) return 0;
  table::AreaScope scope(n);
  return walk(table::area(n), to, block).to_double();
}

// The month is ignored for opening balances.
Value DAJ_BOWN() { return accessor_block(RowValue::OpeningDebit, 0); }
Value DAJ_BOMA() { return accessor_block(RowValue::OpeningCredit, 0); }
Value DAJ_MIESWN(int month) { return accessor_block(RowValue::MonthDebit, month); }
Value DAJ_MIESMA(int month) { return accessor_block(RowValue::MonthCredit, month); }
Value DAJ_NARWN(int month) { return accessor_block(RowValue::DebitBefore, month); }
Value DAJ_NARMA(int month) { return accessor_block(RowValue::CreditBefore, month); }
Value DAJ_NARMIES(int month) { return accessor_block(RowValue::DebitThrough, month); }
Value DAJ_SALDO(int month) { return accessor_block(RowValue::Balance, month); }

// All four classes sum the month's debit turnovers.
double KPRPRZYCH(int month) { return class_sum(ColumnClass::Revenue, {RowValue::MonthDebit, month}).to_double(); }
double KPRROZCH(int month) { return class_sum(ColumnClass::Costs, {RowValue::MonthDebit, month}).to_double(); }
double KPRINNE(int month) { return class_sum(ColumnClass::Other, {RowValue::MonthDebit, month}).to_double(); }
double KPRREMANENT(int month) {
  return class_sum(ColumnClass::Inventory, {RowValue::MonthDebit, month}).to_double();
}

namespace {

// Runs fn on the book (opened for the call when closed); false when it
// cannot be opened.
template <class Fn>
bool with_book(Fn fn) {
  const int n = kpr_table::Book;
  // AreaScope brings back the caller's selected area. A book opened here is closed again
  // afterwards, and a failed open skips fn.
  const bool was_open = table::area(n).used();
  table::AreaScope scope(table::current_area());
  if (!was_open && !ARCHOPEN(n)) return false;
  table::Area& a = table::area(n);
  const uint32_t record = a.recno();
  const int order = a.order();
  fn(a);
  if (was_open) {
    a.set_order(order);
    a.go_to(record);
  } else {
    VANTCLOSE(Value(n));
  }
  return true;
}

}  // namespace

std::optional<std::vector<InventoryLine>> book_inventory_lines() {
  std::vector<InventoryLine> lines;
  bool ok = with_book([&](table::Area& a) {
    // The code seek uses index 6 when that many orders exist. Reading stops at the first code that
    // does not start with "00", and months are taken from the MM text.
    if (a.order_count() >= 6) a.set_order(6);
    a.seek(Value("00"), true);
    const int code = a.field_pos("KONTO"), month = a.field_pos("MM"), value = a.field_pos("WARTOSC");
    for (; !a.eof() && left(a.get(code).text(), 2) == "00"; a.skip())
      lines.push_back({std::atoi(a.get(month).text().c_str()), Money::from_double(a.get(value).number()),
                       a.recno()});
  });
  // nullopt marks a failed open, as opposed to a book with no inventory lines. read_inventory
  // turns both into a zero pair.
  if (!ok) return std::nullopt;
  return lines;
}

InventoryPair read_inventory(std::optional<int> up_to_month) {
  auto lines = book_inventory_lines();
  return lines ? inventory_pair(*lines, up_to_month) : InventoryPair{};
}

// The value is zero and the record 0 when the book cannot be opened or has no "00" row.
Money first_inventory(unsigned* record) {
  Money value;
  unsigned rec = 0;
  with_book([&](table::Area& a) {
    if (a.order_count() >= 1) a.set_order(1);
    a.seek(Value("00"), true);
    if (!a.eof() && left(a.get("KONTO").text(), 2) == "00") {
      value = Money::from_double(a.get("WARTOSC").number());
      rec = a.recno();
    }
  });
  if (record) *record = rec;
  return value;
}

Money SUMPRZ(std::string_view from, std::string_view to, int month, double percent) {
  CodeRange range{std::string(alltrim(from)), std::string(alltrim(to))};
  // DebitBefore of month + 1 covers months 1 to month inclusive. Month 13 becomes 14, which covers
  // all thirteen.
  return share_of(register_sum(range, {RowValue::DebitBefore, month + 1}), percent);
}

void register_register_sum_functions() {
  using Args = std::span<Value>;
  auto money = [](Money m) { return Value::num(m.to_double(), 2); };
  auto num = [](double d) { return Value::num(d, 2); };
  // A nil first argument takes the fallback. 14 with DebitBefore covers all thirteen months, and
  // 13 covers them for the balance.
  auto month_or = [](Args a, int fallback) { return arg(a, 1).is_nil() ? fallback : month_of(arg(a, 1)); };
  auto processing = [] { return ledger_parameter::processing_month(); };

  functions::add("SUMYKSO", [num](Args a) { return num(SUMYKSO(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4))); });
  functions::add("DODAJ", [num](Args a) { return num(DODAJ(arg(a, 1).text(), arg(a, 2))); });

  const auto expr = Reach::Expressions;
  functions::add("DAJ_BOWN", [](Args) { return DAJ_BOWN(); }, expr);
  functions::add("DAJ_BOMA", [](Args) { return DAJ_BOMA(); }, expr);
  functions::add("DAJ_MIESWN", [](Args a) { return DAJ_MIESWN(month_of(arg(a, 1))); }, expr);
  functions::add("DAJ_MIESMA", [](Args a) { return DAJ_MIESMA(month_of(arg(a, 1))); }, expr);
  functions::add("DAJ_NARWN", [](Args a) { return DAJ_NARWN(month_of(arg(a, 1))); }, expr);
  functions::add("DAJ_NARMA", [](Args a) { return DAJ_NARMA(month_of(arg(a, 1))); }, expr);
  functions::add("DAJ_NARMIES", [](Args a) { return DAJ_NARMIES(month_of(arg(a, 1))); }, expr);
  functions::add("DAJ_SALDO", [](Args a) { return DAJ_SALDO(month_of(arg(a, 1))); }, expr);

  auto value_fn = [&](const char* name, RowValue kind, std::function<int(Args)> month) {
    functions::add(name, [kind, month, num](Args a) { return num(row_value(kind, month(a))); }, expr);
  };
  value_fn("KSONARWN", RowValue::DebitBefore, [month_or](Args a) { return month_or(a, 14); });
  value_fn("KSONARMA", RowValue::CreditBefore, [month_or](Args a) { return month_or(a, 14); });
  value_fn("KSOMIESWN", RowValue::MonthDebit, [month_or, processing](Args a) { return month_or(a, processing()); });
  value_fn("KSOMIESMA", RowValue::MonthCredit, [month_or, processing](Args a) { return month_or(a, processing()); });
  // These ignore their arguments and cover months 1 to the processing month − 1.
  value_fn("KSOPOPWN", RowValue::DebitBefore, [processing](Args) { return processing(); });
  value_fn("KSOPOPMA", RowValue::CreditBefore, [processing](Args) { return processing(); });
  value_fn("KSOSALDO", RowValue::Balance, [month_or](Args a) { return month_or(a, 13); });
  functions::add("KSOALLWN", [month_or, num](Args a) {
    RegisterRow r = row_for_values();
    // This is the opening debit plus months 1 to n − 1; with no argument it covers all thirteen
    // months.
    return num((debit_before(r, month_or(a, 14)) + r.bown).to_double());
  }, expr);
  functions::add("KSOALLMA", [month_or, num](Args a) {
    RegisterRow r = row_for_values();
    return num((credit_before(r, month_or(a, 14)) + r.boma).to_double());
  }, expr);

  functions::add("KPRPRZYCH", [num](Args a) { return num(KPRPRZYCH(month_of(arg(a, 1)))); }, expr);
  functions::add("KPRROZCH", [num](Args a) { return num(KPRROZCH(month_of(arg(a, 1)))); }, expr);
  functions::add("KPRINNE", [num](Args a) { return num(KPRINNE(month_of(arg(a, 1)))); }, expr);
  functions::add("KPRREMANENT", [num](Args a) { return num(KPRREMANENT(month_of(arg(a, 1)))); }, expr);

  functions::add("KPRGET2REM", [money](Args a) {
    // All inventory lines are read, with no month limit. Results go into as many of the first four
    // argument slots as were passed, and the call itself answers nil.
    InventoryPair p = read_inventory();
    const Value out[] = {money(p.last), money(p.previous), Value(int(p.last_record)), Value(int(p.previous_record))};
    for (size_t i = 0; i < 4 && i < a.size(); ++i) a[i] = out[i];
    return Value();
  });
  functions::add("KPRREMPOCZ", [money](Args a) {
    unsigned record = 0;
    Money v = first_inventory(&record);
    // The record goes into the first argument slot when one is given, and the value is the answer.
    if (!a.empty()) a[0] = Value(int(record));
    return money(v);
  });
  functions::add("SUMPRZ", [money](Args a) {
    return money(SUMPRZ(arg(a, 1).text(), arg(a, 2).text(), month_of(arg(a, 3)), arg(a, 4).number()));
  }, expr);
}

}  // namespace kpr
