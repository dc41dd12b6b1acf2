/*
 * Moves every book line of one register column to another and shifts the register's monthly debits
 * with it, under the posting journal. KPRPRZEN asks for the two codes. KPRPRZEKOL locks both
 * register records and every source line, and writes a TRANSFER journal of the old debits and line
 * numbers. It then rewrites the lines and debits, flushes, and removes the journal.
 * recover_transfer undoes a journal left behind: it puts back the recorded debits and returns
 * lines that carry the target code to the source.
 */
#include <map>
#include <memory>

#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/closes/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {


constexpr std::string_view kOnlyUnprinted =
    "Obroty można przenosić jedynie z kolumn,;które nie są drukowane w księdze."_cp;

// A column field of the form: 13 characters, Tab lists the register.
Value column_field(std::shared_ptr<Value> cell, const char* name, std::string_view prompt, int row) {
  // The after-check turns away the code of a column printed in the book. It lets the field pass
  // when no get is given.
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g || !printed_book_column(text_of(g->var_get()))) return true;
    ui_bridge::alert(kOnlyUnprinted);
    return false;
  });
  Value get = ALERTGET(cell_block(cell), name, "@!", {}, post, Value(std::string(prompt)), {}, {}, {}, row, 0);
  if (BGet* g = as_get(get))
    g->cargo_item(kCargoValueCb) = Value::block([](std::span<Value> a) -> Value {
      // Nothing happens with no arguments or when the second argument is true; otherwise the
      // register list is shown over the field.
      if (a.empty() || (a.size() > 1 && a[1].logical())) return {};
      Value f = a[0];
      FieldAccess access = field_access(f);
      TABKONTO(access);
      return {};
    });
  return get;
}

// Only the month's last two characters are used: month_field("WN", "03") gives "WN03".
std::string month_field(const char* side, const std::string& mm) { return side + std::string(right(mm, 2)); }

}  // namespace

// Answers 0 when nothing is moved (the same code twice, or no lines), -1 on any failure, and
// otherwise the count of lines moved.
long KPRPRZEKOL(const std::string& from, const std::string& to) {
  JournalOperation operation;
  table::Area& book = table::area(kpr_table::Book);
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  const std::string source(rtrim(from)), target(rtrim(to));
  // The same code as source and target would be found again forever.
  if (source == target) return 0;
  // An empty code names no register record.
  if (source.empty() || target.empty()) return -1;
  reg.set_order(1);
  if (!reg.seek(Value(source), false)) return -1;
  const uint32_t from_record = reg.recno();
  if (!reg.seek(Value(target), false)) return -1;
  const uint32_t to_record = reg.recno();
  // Unlocks every lock on the register and the book; it is used on each way out once locking has
  // begun.
  auto release = [&] {
    reg.unlock();
    book.unlock();
  };
  // Both register records and every line stay locked until all is moved,
  // so that the journal's old values hold until the end.
  if (!reg.lock_record(from_record, true) || !reg.lock_record(to_record, true)) {
    release();
    return -1;
  }
  PostingJournal j;
  j.operation = "TRANSFER";
  j.book_dir = SETARCH("15_KPR");
  j.close.from = source;
  j.close.to = target;
  book.set_order(1);
  const std::string key = padr(source, 13);
  // Order 1 is sought with the code padded to 13 characters. The walk stops at the first line with
  // another code, and each line is locked as it is collected.
  for (book.seek(Value(key), false); !book.eof() && text_of(book.get("KONTO")) == key; book.skip(1)) {
    if (!book.lock_record(book.recno(), true)) {
      release();
      return -1;
    }
    j.close.lines.push_back(book.recno());
  }
  if (j.close.lines.empty()) {
    release();
    return 0;
  }
  // All thirteen WN fields of both records are recorded, 26 entries, whatever months the lines
  // touch, so the recovery can put every one back.
  for (uint32_t record : {from_record, to_record}) {
    reg.go_to(record);
    for (int m = 1; m <= 13; ++m) {
      const std::string field = month_field("WN", std::string(1, char('0' + m / 10)) + char('0' + m % 10));
      j.debits.push_back({field, record, reg.get(field).number()});
    }
  }
  // The journal reaches disk before the first change; without it a kill partway through the move
  // could not be undone.
  if (!write_journal(j)) {
    release();
    return -1;
  }
  // Amounts are summed per month field as Money, so each field changes once. Two March lines of
  // 100.10 and 50.05 take 150.15 from the source's WN03 and add it to the target's.
  std::map<std::string, Money> moved_per_field;
  for (uint32_t line : j.close.lines) {
    book.go_to(line);
    // Posting raised the debit of the month whatever the line's side.
    moved_per_field[month_field("WN", text_of(book.get("MM")))] += Money::from_double(book.get("WARTOSC").number());
    book.put("KONTO", Value(padr(target, 13)));
  }
  for (const auto& [field, amount] : moved_per_field) {
    reg.go_to(from_record);
    reg.put(field, Value::num((Money::from_double(reg.get(field).number()) - amount).to_double(), 2));
    reg.go_to(to_record);
    reg.put(field, Value::num((Money::from_double(reg.get(field).number()) + amount).to_double(), 2));
  }
  // Flushed before the journal is removed, so a journal that is gone from disk means every change
  // is there.
  flush_to_disk({kpr_table::Book, kpr_table::ColumnRegister});
  remove_journal();
  release();
  return long(j.close.lines.size());
}

bool recover_transfer(const PostingJournal& j) {
  const int selected = table::current_area();
  // Indexes rebuilt: a kill may have cut an index write short.
  if (!hold_book_and_register(j.book_dir, "I")) {
    table::select(selected);
    return false;
  }
  table::Area& book = table::area(kpr_table::Book);
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  for (const auto& d : j.debits) {
    // Records and lines beyond the tables' present ends are skipped.
    if (d.record == 0 || d.record > reg.reccount()) continue;
    reg.go_to(d.record);
    reg.put(d.code, Value::num(d.old_value, 2));
  }
  for (uint32_t line : j.close.lines) {
    if (line == 0 || line > book.reccount()) continue;
    book.go_to(line);
    // Only lines still carrying the target code are turned back; a line the kill reached before
    // its rewrite already has the source.
    if (rtrim(text_of(book.get("KONTO"))) == j.close.to) book.put("KONTO", Value(padr(j.close.from, 13)));
  }
  flush_to_disk({kpr_table::Book, kpr_table::ColumnRegister});
  remove_journal();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  VANTCLOSE(Value(kpr_table::Book));
  table::select(selected);
  ui_bridge::alert(std::string("Przerwane przeniesienie obrotów z kolumny "_cp) + j.close.from + std::string(" na kolumnę "_cp) +
                   j.close.to + std::string(";zostało wycofane."_cp));
  return true;
}

void KPRPRZEN() {
  // A journal left by an earlier operation is dealt with before a new move may start.
  recover_postings();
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
  // Button 1 confirms; the codes are read from the cells the two fields wrote.
  if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) == 1) {
    const long result = KPRPRZEKOL(text_of(*from), text_of(*to));
    if (result >= 0) {
      ui_bridge::alert("Przeniesiono poprawnie " + transform(Value(double(result)), "99999") +
                       std::string(" zapisów."_cp));
    } else {
      // A result of -1-n reports n lines moved before the error; -1 gives 0, and then no count is
      // shown.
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
