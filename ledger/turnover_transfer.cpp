#include <memory>

#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "ui/field_checks.h"
#include "ui/forms.h"
#include "ui/get.h"

namespace kpr {

namespace {

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

constexpr std::string_view kOnlyUnprinted =
    "Obroty można przenosić jedynie z kolumn,;które nie są drukowane w księdze."_cp;

// A column field of the form: 13 characters, Tab lists the register.
Value column_field(std::shared_ptr<Value> cell, const char* name, std::string_view prompt, int row) {
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g || !printed_book_column(text_of(g->var_get()))) return true;
    ui_bridge::alert(kOnlyUnprinted);
    return false;
  });
  Value get = ALERTGET(cell_block(cell), name, "@!", {}, post, Value(std::string(prompt)), {}, {}, {}, row, 0);
  if (BGet* g = as_get(get))
    g->cargo_item(kCargoValueCb) = Value::block([](std::span<Value> a) -> Value {
      if (a.empty() || (a.size() > 1 && a[1].logical())) return {};
      Value f = a[0];
      FieldAccess access = field_access(f);
      TABKONTO(access);
      return {};
    });
  return get;
}

std::string month_field(const char* side, const std::string& mm) { return side + std::string(right(mm, 2)); }

}  // namespace

long KPRPRZEKOL(const std::string& from, const std::string& to) {
  table::Area& book = table::area(kpr_table::Book);
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  const std::string source(rtrim(from)), target(rtrim(to));
  // The same code as source and target would be found again forever.
  if (source == target) return 0;
  long moved = 0;
  book.set_order(1);
  reg.set_order(1);
  while (book.seek(Value(padr(source, 13)), false)) {
    const uint32_t line = book.recno();
    if (!reg.seek(Value(source), false)) return -1 - moved;
    const uint32_t from_record = reg.recno();
    if (!reg.seek(Value(target), false)) return -1 - moved;
    const uint32_t to_record = reg.recno();
    if (!reg.lock_record(from_record, true) || !reg.lock_record(to_record, true) || !book.lock_record(line, true)) {
      reg.unlock();
      book.unlock();
      return -1 - moved;
    }
    book.go_to(line);
    const std::string mm = text_of(book.get("MM"));
    const Money amount = Money::from_double(book.get("WARTOSC").number());
    book.put("KONTO", Value(padr(target, 13)));
    // Posting raised the debit of the month whatever the line's side.
    const std::string field = month_field("WN", mm);
    reg.go_to(from_record);
    reg.put(field, Value::num((Money::from_double(reg.get(field).number()) - amount).to_double(), 2));
    reg.go_to(to_record);
    reg.put(field, Value::num((Money::from_double(reg.get(field).number()) + amount).to_double(), 2));
    book.commit();
    reg.commit();
    reg.unlock();
    book.unlock();
    ++moved;
  }
  return moved;
}

void KPRPRZEN() {
  if (!ARCHOPEN(kpr_table::Book)) return;
  if (!ARCHOPEN(kpr_table::ColumnRegister)) {
    VANTCLOSE(Value(kpr_table::Book));
    return;
  }
  auto from = std::make_shared<Value>(Value(std::string(13, ' ')));
  auto to = std::make_shared<Value>(Value(std::string(13, ' ')));
  Value fields = make_array({column_field(from, "Z_KOLUMNY", " Z kolumny: ", 0),
                             column_field(to, "NA_KOLUMNE", "Na kolumnę: "_cp, 1)});
  std::vector<Value> args{Value(std::string("Przeniesienie obrotów."_cp)), fields};
  if (int(functions::call("MYALERT", std::span<Value>(args)).number()) == 1) {
    const long result = KPRPRZEKOL(text_of(*from), text_of(*to));
    if (result >= 0) {
      ui_bridge::alert("Przeniesiono poprawnie " + transform(Value(double(result)), "99999") +
                       std::string(" zapisów."_cp));
    } else {
      const long moved = -1 - result;
      std::string text("Podczas przenoszenia obrotów wystąpiły błędy."_cp);
      if (moved > 0)
        text += std::string(";Do czasu wystąpienia błędu przeniesiono "_cp) + transform(Value(double(moved)), "99999") +
                std::string(" zapisów."_cp);
      ui_bridge::alert(text);
    }
  }
  table::area(kpr_table::Book).unlock();
  table::area(kpr_table::ColumnRegister).unlock();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  VANTCLOSE(Value(kpr_table::Book));
}

}  // namespace kpr
