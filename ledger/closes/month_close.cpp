#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/ledger_parameters.h"
#include "ledger/menus.h"
#include "ledger/ledger_tables.h"
#include "ledger/closes/period_close.h"
#include "ledger/tax/register_sums.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "framework/startup/startup.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/work_progress.h"

namespace kpr {

namespace {

using ui_bridge::alert;
int month_of(std::string_view mm) { return std::atoi(std::string(right(mm, 2)).c_str()); }
std::string two_digits(int m) { return std::string(1, char('0' + m / 10 % 10)) + char('0' + m % 10); }
bool blank_or_unprinted(std::string_view lp) { return alltrim(lp).empty() || lp == "NIEKPR"; }

// The must-post batch kinds holding a batch of this month or earlier; a
// batch of a later booking month (the editor allows one) does not stop the
// close, since posting refuses it until its month.
bool batches_wait() {
  const int month = month_of(text_var("MEMMM"));
  std::vector<std::string> kinds;
  // Each batch named, and what to do with it: a newcomer does not know
  // that the close waits for posting.
  std::string which;
  for (const BatchKind& k : MAKEPPK()) {
    if (floppy_path(k.path) || !k.must || !batch_waits(k.path)) continue;
    PrivateScope batch_file;
    batch_file.declare("PACZ_MCKS");
    batch_file.declare("PACZ_NR");
    mem::restore(std::string(alltrim(k.path)) + "PACZKA.MEM", mem::Names::list({"PACZ_MCKS", "PACZ_NR"}));
    const std::string booking(alltrim(text_var("PACZ_MCKS")));
    if (!booking.empty() && month_of(booking) > month) continue;
    kinds.emplace_back(alltrim(k.name));
    const std::string id(alltrim(text_var("PACZ_NR")));
    which += std::string(";Paczka "_cp) + (id.empty() ? std::string() : id + " ") + "(" +
             std::string(alltrim(k.name)) + std::string(") nie jest zapisana do księgi."_cp);
  }
  if (kinds.empty()) return false;
  Value names = Value::array();
  for (const std::string& k : kinds) names.arr().emplace_back(k);
  const std::string text = std::string("Niedokończone przetwarzanie paczek!"_cp) + which +
                           (kinds.size() > 1 ? std::string(";Zapisz je"_cp) : std::string(";Zapisz ją"_cp)) +
                           std::string(" do księgi (Transakcje -> Zapis do księgi) albo;"
                                       "skasuj (Transakcje -> Kasowanie transakcji), potem zamknij miesiąc."_cp);
  std::vector<Value> args{Value(text), names};
  functions::call("MYALERT", std::span<Value>(args));
  return true;
}

// One line of the date check's form.
Value shown_field(std::shared_ptr<Value> cell, const char* name, const char* picture, std::string_view prompt,
                  int row) {
  Value never = Value::block([](std::span<Value>) { return Value(false); });
  return ALERTGET(cell_block(cell), name, picture, never, {}, Value(std::string(prompt)), {}, {}, {}, row, 0);
}

// The new operation date of one line; nil after Esc.
Value ask_operation_date(table::Area& book) {
  auto cell = [](const Value& v) { return std::make_shared<Value>(v); };
  const Date existing = book.get("DATA_OP").date();
  auto date = cell(Value(existing));
  // The new date lies in the processing month of the book's year.
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    return !g || SPR_DAT(g->var_get(), true);
  });
  Value fields = make_array(
      {shown_field(cell(book.get("KONTO")), "KONTO", "@R 99-999", "       Kolumna: ", 0),
       shown_field(cell(book.get("MM")), "MM", "", "Miesiąc: "_cp, 1),
       shown_field(cell(book.get("FAKTURA")), "FAKTURA", "", "Dowód księgowy: "_cp, 2),
       shown_field(cell(book.get("NAZWA")), "NAZWA", "", "        Klient: ", 3),
       shown_field(cell(Value(existing)), "DATA_OLD", "@D", "Istniejąca data operacji: "_cp, 4),
       ALERTGET(cell_block(date), "DATA_OP", "@D", {}, post, Value("      Nowa data operacji: "), {}, {}, {}, 5, 0)});
  std::vector<Value> args{
      Value(std::string("Data operacji jest niezgodna z numerem miesiąca.;Wprowadź poprawną datę operacji."_cp)),
      fields};
  if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) != 1) return {};
  return *date;
}

// An amount as whole grosze. A field's value with at most two decimals is
// the double nearest to its grosze over 100, which rounds to itself: read
// straight, without the decimal rounding every other amount needs.
Money grosze_of(double v) {
  if (std::fabs(v) < 1e13) {
    const double g = std::nearbyint(v * 100.0);
    if (g / 100.0 == v) return Money::from_grosze(int64_t(g));
  }
  return Money::from_double(v);
}

// Whether a stored date ("yyyymmdd") is a real day of that year and month.
bool stored_date_in(std::string_view ymd, std::string_view year, std::string_view mm) {
  return ymd.size() == 8 && ymd.substr(0, 4) == year && ymd.substr(4, 2) == mm && is_ymd(ymd.data());
}

// The book's sums of the month per code, in code order as order 1 walks
// them.
using MonthSums = std::map<std::string, Money>;

// One pass over the month's lines by the month-and-date order: the lines
// whose operation date lies outside the month of the book's year, in date
// order, and, when asked for, the sums of the month. Read as stored: the
// pass goes over every line of the month.
std::vector<std::pair<std::string, uint32_t>> walk_month(table::Area& book, const std::string& mm, MonthSums* sums) {
  const std::string year(left(text_var("MEMMC"), 4));
  const int konto = book.field_pos("KONTO"), month = book.field_pos("MM"), date = book.field_pos("DATA_OP"),
            amount = book.field_pos("WARTOSC");
  std::vector<std::pair<std::string, uint32_t>> wrong;
  // Summed by hash, handed over in code order at the end.
  std::unordered_map<std::string, Money> by_code;
  std::string code;
  Money* sum = nullptr;
  book.set_order(3);
  WorkProgress shown(std::string("Zamknięcie miesiąca "_cp) + mm, std::string("sprawdzanie zapisów"_cp));
  long done = 0;
  for (book.seek(Value(mm), false); !book.eof() && book.stored(month) == mm; book.skip(1)) {
    shown.step(double(++done));
    if (!stored_date_in(book.stored(date), year, mm)) {
      char ymd[8];
      dtos_to(ymd, book.get(date).date());
      wrong.emplace_back(std::string(ymd, 8), book.recno());
    }
    if (!sums) continue;
    if (const std::string_view c = book.stored(konto); !sum || c != code) {
      code.assign(c);
      sum = &by_code[code];
    }
    const std::optional<Money> g = Money::from_stored(book.stored(amount));
    *sum += g ? *g : grosze_of(book.get(amount).number());
  }
  if (sums)
    for (const auto& [c, g] : by_code) (*sums)[c] += g;
  std::stable_sort(wrong.begin(), wrong.end());
  return wrong;
}

// The operation dates outside the month offered for correction; false
// when one stays wrong. `changed` is set when a date was written.
bool correct_dates(table::Area& book, const std::vector<std::pair<std::string, uint32_t>>& wrong, bool& changed) {
  bool passed = true;
  for (const auto& [ymd, record] : wrong) {
    book.go_to(record);
    Value date = ask_operation_date(book);
    if (!date.is_date()) {
      passed = false;
      continue;
    }
    book.go_to(record);
    book.put("DATA_OP", date);
    changed = true;
  }
  book.commit();
  return passed;
}

// Step 5: the register's debit of the month against the book per code.
bool reconcile(table::Area& reg, const std::string& mm, const MonthSums& sums, bool& changed) {
  const std::string field = "WN" + mm;
  reg.set_order(1);
  const Value picture(text_var("MEMWAR"));
  for (const auto& [code, sum] : sums) {
    const std::string trimmed(rtrim(code));
    if (!reg.seek(Value(trimmed), false)) {
      alert(std::string("W tabeli obrotów sumarycznych brak kolumny: "_cp) + std::string(rtrim(code)));
      return false;
    }
    const Money registered = Money::from_double(
        SUMYKSO(Value(trimmed), Value(trimmed), Value(month_of(mm)), DAJ_MIESWN(month_of(mm))));
    if (registered == sum) continue;
    const std::string question = std::string("Obroty miesięczne różnią się od obrotów sumarycznych:;w księdze:  "_cp) +
                                 transform(Value::num(sum.to_double(), 2), text_of(picture)) + ";sumaryczne: " +
                                 transform(Value::num(registered.to_double(), 2), text_of(picture)) +
                                 std::string(";Kontynuować zamknięcie przenosząc obroty, czy;przerwać proces ?"_cp);
    if (alert(question, {"Kontynuacja", "Rezygnacja"}) != 1) return false;
    reg.set_order(1);
    if (reg.seek(Value(trimmed), false)) {
      reg.put(field, Value::num(sum.to_double(), 2));
      changed = true;
    }
  }
  reg.commit();
  return true;
}

// Step 6: a register debit of the month with no book line of its code.
bool register_check(table::Area& book, table::Area& reg, const std::string& mm, bool& changed) {
  const std::string field = "WN" + mm;
  book.set_order(1);
  reg.set_order(0);
  for (reg.go_top(); !reg.eof(); reg.skip(1)) {
    if (reg.get(field).number() == 0) continue;
    const std::string code = text_of(reg.get("KONTO"));
    if (book.seek(Value(padr(code, 13) + mm), false)) continue;
    if (alert(std::string("W księdze występuje kolumna "_cp) + std::string(rtrim(code)) +
                  std::string(" ,; której brak w obrotach miesięcznych.;Usunąć zapis w księdze ?"_cp),
              {std::string("Usunięcie"_cp), "Rezygnacja"}) != 1) {
      alert("W księdze występują kolumny, których brak w obrotach miesiąca.;Zamknięcie miesiąca zostaje przerwane."_cp);
      return false;
    }
    reg.put(field, Value::num(0, 2));
    changed = true;
  }
  reg.commit();
  return true;
}

// Step 8 after the numbering: the next month saved, then the year close
// after December. The book and the register stay held until the month is
// saved and the journal gone (`release` lets them go), and the journal goes
// once the parameters are on disk after the numbers (`on_disk`: they
// reached it). A month that could not be saved leaves the close unfinished:
// the session stays in the closed month and the journal stays for the
// next start, which numbers and saves again.
bool open_next_month(const std::string& mm, const std::function<void()>& release, bool on_disk = true) {
  const int m = month_of(mm);
  bool saved = true;
  if (m < 13) {
    vars::set("MEMMM", Value(two_digits(m + 1)));
    saved = KPRVARSAVE();
  }
  if (!saved || !on_disk) {
    release();
    let_go_of_journal();
    // The session follows the file, which still holds the month closed.
    read_parameters_again();
    RAMA0(Value(header_title()));
    alert(std::string("Nie zapisano nowego miesiąca rachunkowego.;Zamknięcie miesiąca "_cp) + mm +
          std::string(" nie zostało zakończone;i zostanie dokończone przy następnym uruchomieniu."_cp));
    return false;
  }
  journal_step("saved");
  if (m == 12) {
    release();
    alert("Zamknięto miesiąc 12. Zostanie wykonane zamknięcie roku."_cp);
    // The year close writes its own journal over this one.
    if (!KPRZAMR()) {
      auto j = read_journal();
      if (j && j->operation == "MONTH") remove_journal();
      return false;
    }
    return true;
  }
  remove_journal();
  release();
  alert(std::string("Proces zamknięcia miesiąca przebiegł poprawnie.;Otwarto nowy miesiąc rachunkowy: "_cp) +
        text_var("MEMMM"));
  return true;
}

bool printed_among(std::string_view code, const std::string& columns) {
  const std::string two(left(code, 2));
  return two.size() == 2 && columns.find(two) != std::string::npos;
}

}  // namespace

std::string printed_book_columns() {
  return layout_changed() ? "00;07;08;10;11;12;13;15" : "00;07;08;10;11;12;13;14;16";
}

bool printed_book_column(std::string_view code) { return printed_among(code, printed_book_columns()); }

bool KPRCHECKMM() {
  table::Area& book = table::area(kpr_table::Book);
  if (!book.used()) return false;
  // Gathered first: a corrected date moves its line in the order.
  bool changed = false;
  return correct_dates(book, walk_month(book, two_digits(month_of(text_var("MEMMM"))), nullptr), changed);
}

bool ISCLOSEDMC(bool message, bool offer) {
  table::Area& book = table::area(kpr_table::Book);
  const int month = month_of(text_var("MEMMM"));
  // The month-and-date order from the processing month on.
  book.set_order(3);
  book.seek(Value(two_digits(month)), true);
  if (book.eof()) return true;
  const std::string text = std::string("Miesiąc "_cp) + text_var("MEMMM") + std::string(" nie został zamknięty."_cp);
  if (offer) {
    if (alert(text, {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) return false;
    KPRZAMM();
    return month_of(text_var("MEMMM")) > month;
  }
  if (message) alert(text);
  return false;
}

void number_book_lines(const std::string& mm, WorkProgress* shown) {
  table::Area& book = table::area(kpr_table::Book);
  const int month = month_of(mm);
  const int date = book.field_pos("DATA_OP"), lp = book.field_pos("LP"), line_month = book.field_pos("MM"),
            code = book.field_pos("KONTO");
  const std::string columns = printed_book_columns();
  auto number_of = [&] { return book.stored(lp); };
  // The month of the line's operation date, read as stored.
  auto date_month = [&] {
    const std::string_view d = book.stored(date);
    if (d.size() == 8 && is_ymd(d.data())) return (d[4] - '0') * 10 + (d[5] - '0');
    return split_date(book.get(date).date()).m;
  };
  // The operation-date order: its key does not hold the number, so the
  // walk stays in place while the numbers are written.
  book.set_order(5);
  book.go_bottom();
  if (book.eof()) return;
  // Back from the end over the lines dated in this month or later and the
  // unnumbered ones, then forward over earlier months' unnumbered lines.
  auto passed = [&] { return date_month() >= month || blank_or_unprinted(number_of()); };
  // Lines dated after the book's year one by one (as a rule there are
  // none); the year's own lines from the month on all pass, so the walk
  // goes on before the first of them.
  const int year = std::clamp(std::atoi(std::string(left(text_var("MEMMC"), 4)).c_str()), 0, 9998);
  char next_year[16], month_start[16];
  std::snprintf(next_year, sizeof next_year, "%04d0101", year + 1);
  std::snprintf(month_start, sizeof month_start, "%04d%02d01", year, std::clamp(month, 0, 99));
  bool stopped = false;
  while (!book.bof() && book.stored(date) >= std::string_view(next_year, 8)) {
    if (!passed()) {
      stopped = true;
      break;
    }
    book.skip(-1);
  }
  if (!stopped && !book.bof() && month >= 1 && month <= 12) {
    book.seek(Value(std::string(month_start, 8)), true);
    if (book.eof())
      book.go_bottom();
    else
      book.skip(-1);
  }
  while (!book.bof() && passed()) book.skip(-1);
  if (book.bof()) book.go_top();
  while (!book.eof() && blank_or_unprinted(number_of()) && month_of(book.stored(line_month)) < month)
    book.skip(1);
  long number = 0;
  if (!book.eof() && !blank_or_unprinted(number_of())) {
    number = std::atol(std::string(number_of()).c_str());
    book.skip(1);
  }
  // The printed columns by the two digits of a code, looked up once.
  std::array<bool, 100> printed{};
  for (int c = 0; c < 100; ++c) printed[size_t(c)] = printed_among(two_digits(c), columns);
  auto is_printed = [&](std::string_view c) {
    if (c.size() >= 2 && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9')
      return printed[size_t((c[0] - '0') * 10 + (c[1] - '0'))];
    return printed_among(c, columns);
  };
  // The numbers read as stored: the walk goes over every line of the month.
  std::optional<WorkProgress> own;
  if (!shown) shown = &own.emplace(std::string("Zamknięcie miesiąca "_cp) + mm, std::string());
  shown->stage(std::string("numerowanie zapisów"_cp));
  long done = 0;
  for (; !book.eof(); book.skip(1)) {
    shown->step(double(++done));
    const std::string wanted =
        is_printed(book.stored(code)) ? padl(std::to_string(++number), 6) : std::string("NIEKPR");
    if (book.stored(lp) != wanted) book.put(lp, Value(wanted));
  }
  book.commit();
}

void KPRZAMM() {
  table::Area& book = table::area(kpr_table::Book);
  const bool book_was_open = book.used();
  // Taken after the book and the register and held until the journal is
  // gone, as a column-layout change holds it: no other workstation's save
  // lands between this session's view of the parameters and the save of
  // the next month, which would write that view over it.
  std::unique_ptr<ParameterSaveHold> saves;
  auto let_go = [&] {
    saves.reset();
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    VANTCLOSE(Value(kpr_table::Book));
  };
  // Both held exclusively go; a book the caller had open comes back
  // shared, as it was.
  auto close_tables = [&] {
    let_go();
    if (book_was_open) ARCHOPEN(kpr_table::Book);
  };
  JournalOperation operation;
  recover_postings();
  if (batches_wait()) return;
  if (book_was_open) VANTCLOSE(Value(kpr_table::Book));
  for (bool again = true; !saves && again;) {
    if (!ARCHOPENALL({kpr_table::ColumnRegister, kpr_table::Book}, "X")) break;
    saves = take_parameter_saves_after(let_go, std::string("Miesiąc nie został zamknięty."_cp), again);
  }
  if (!saves) {
    if (book_was_open) ARCHOPEN(kpr_table::Book);
    return;
  }
  // With the book held, the month closed is the one the file holds: not
  // one another workstation closed meanwhile.
  if (processing_month_moved()) {
    close_tables();
    alert(parameters_changed_elsewhere_text());
    return;
  }
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  const std::string mm = two_digits(month_of(text_var("MEMMM")));
  std::string question(
      "  Zamknięcie miesiąca spowoduje zablokowanie możliwości;dokonania jakichkolwiek zmian w księdze, w zakresie;"
      "zamykanego miesiąca. Dotyczy to zarówno bezpośredniej;edycji księgi jak i transakcji wprowadzanych za;"
      "pośrednictwem paczki.;  Zamknięcie miesiąca pozwoli na wydruk danych w formacie;podatkowej księgi przychodów "
      "i rozchodów."_cp);
  if (!ISARCHIWUM() && mm == "12")
    question += ";;" + std::string("  Zamknięcie 12 miesiąca spowoduje automatyczne zamknięcie roku."_cp);
  if (alert(question, {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) {
    alert("Przerwanie procedury zamnięcia miesiąca."_cp);
    close_tables();
    return;
  }

  // One pass over the month finds the dates to correct and the sums of
  // the reconciliation; corrected dates change neither.
  MonthSums sums;
  bool corrected = false;
  if (!correct_dates(book, walk_month(book, mm, &sums), corrected)) {
    alert("W obrotach miesiąca występują zapisy, w których data operacji;jest niezgodna z numerem bieżącego "
          "miesiąca.;W celu uzgodnienia dat wykonaj ponownie procedurę;zamknięcia miesiąca."_cp);
    close_tables();
    return;
  }
  if (!reconcile(reg, mm, sums, corrected) || !register_check(book, reg, mm, corrected)) {
    close_tables();
    return;
  }
  // The corrections stay whatever happens next: on disk before the
  // journal, which a recovery would otherwise follow without them.
  if (corrected) flush_written_to_disk({kpr_table::Book, kpr_table::ColumnRegister});

  PostingJournal j;
  j.operation = "MONTH";
  j.book_dir = SETARCH("15_KPR");
  j.month = mm;
  j.book_count = book.reccount();
  j.register_count = reg.reccount();
  if (!write_journal(j)) {
    alert(std::string("Nie można zapisać dziennika "_cp) + journal_file() + ".");
    close_tables();
    return;
  }
  bool on_disk = false;
  {
    // In a big book the numbering and the disk take seconds each: one box
    // from the first number to the last write.
    WorkProgress shown(std::string("Zamknięcie miesiąca "_cp) + mm, std::string());
    number_book_lines(mm, &shown);
    journal_step("numbered");
    // What the numbering wrote (the book and the indexes holding the
    // number) reaches the disk before the next month is saved; the journal
    // stays until both are there, and a recovery would number and save
    // again.
    on_disk = flush_written_to_disk({kpr_table::Book, kpr_table::ColumnRegister}, shown);
  }
  open_next_month(mm, let_go, on_disk);
  if (book_was_open && !book.used()) ARCHOPEN(kpr_table::Book);
}

// The month close's recovery: the numbering and the next month redone.
bool recover_month_close(const PostingJournal& j) {
  const int selected = table::current_area();
  // Indexes rebuilt: a kill may have cut an index write short.
  if (!hold_book_and_register(j.book_dir, "I")) {
    table::select(selected);
    return false;
  }
  number_book_lines(j.month);
  flush_written_to_disk({kpr_table::Book, kpr_table::ColumnRegister});
  // The parameters may already hold the next month.
  vars::set("MEMMM", Value(j.month));
  alert(std::string("Przerwane zamknięcie miesiąca "_cp) + j.month + std::string(" zostanie dokończone."_cp));
  open_next_month(j.month, [&] {
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    VANTCLOSE(Value(kpr_table::Book));
    table::select(selected);
  });
  return true;
}

}  // namespace kpr
