#include "ledger/posting/posting.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "ledger/posting/posting_journal.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"
#include "ui/screen/work_progress.h"

namespace kpr {

namespace {

using ui_bridge::alert;

constexpr std::string_view kFailed = "Podczas zapisu do księgi wystąpiły błędy.;Paczka nie została dopisana."_cp;


// The batch file names disposed of with a posted batch, the lines apart.
constexpr const char* kBatchFiles[] = {"DOW_PK.DBF",  "DOW_PK.NTX",  "PACZKA.NTX",  "PACZKA1.NTX",
                                       "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX", "PACZKA.MEM"};

// A file of the batch directory held open, whatever the case of its name.
bool erase(const paths::InsideDir& dir, std::string_view name) {
  const std::string on_disk = dir.name_on_disk(name);
  return !dir.exists(on_disk) || dir.remove(on_disk) == 0;
}

// The lines' fields that go into the book under the same names.
constexpr const char* kCopied[] = {"NRDOW", "DATA_K",  "NR_UZYTK", "DATA_DOW", "DZIENNIK", "KONTO",
                                   "STR",   "WARTOSC", "FAKTURA",  "TRESC",    "DATA_OP",  "NR_POZ",
                                   "KOL_POZ", "NAZWA", "UWAGI",    "NAZWAKOL"};

// The refusal of a batch of another month than the processing month.
// When this session followed another workstation's close while the batch
// was typed for the month closed, the operator learns why, and what may
// become of the batch.
std::string other_month_refusal(const std::string& booking) {
  std::string text("Paczka nie należy do bieżącego miesiąca księgowego."_cp);
  const std::optional<FollowedMonths> f = months_followed_from_elsewhere();
  if (!f || booking != f->month_before) return text;
  const std::string year_before(left(f->start_before, 4)), year_after(left(f->start_after, 4));
  std::string what;
  if (year_before != year_after)
    what = "Rok " + year_before + std::string(" zamknięto na innym stanowisku,"_cp);
  else if (f->month_after > f->month_before)
    what = std::string("Miesiąc "_cp) + year_before + "/" + f->month_before + std::string(" zamknięto na innym stanowisku,"_cp);
  else
    what = std::string("Miesiąc księgowy zmieniono na innym stanowisku,"_cp);
  return text + ";" + what + std::string(";bieżący miesiąc księgowy to "_cp) + year_after + "/" + f->month_after + "." +
         std::string(";Aby zapisać paczkę, zmień jej miesiąc (Ctrl+F9 w edycji paczki);i daty operacji jej pozycji "
                     "na bieżący miesiąc;albo skasuj ją: \"1 Transakcje\" -> \"6 Kasowanie transakcji\"."_cp);
}

}  // namespace

Value ask_batch_identifier(std::string_view title, std::string_view prompt, const std::string& start) {
  auto cell = std::make_shared<Value>(Value(padr(start, 8)));
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return true;
    if (valid_batch_identifier(alltrim(text_of(g->var_get())))) return true;
    alert(batch_identifier_refused());
    return false;
  });
  Value field = ALERTGET(cell_block(cell), "IDENT", "@!", {}, post, Value(std::string(prompt)), {}, {}, {}, 0, 0);
  std::vector<Value> args{Value(std::string(title)), make_array({field})};
  int answer = to_int(functions::call("MYALERT", std::span<Value>(args)).number());
  if (answer != 1) return {};
  return Value(std::string(alltrim(text_of(*cell))));
}

namespace {

bool exists_any_case(const paths::InsideDir& dir, std::string_view name) { return dir.exists(dir.name_on_disk(name)); }

void delete_lines(const paths::InsideDir& dir, const std::string& directory, const std::string& name) {
  if (!erase(dir, "PACZKA.DBF")) {
    alert(std::string("Nie udało się skasować paczki "_cp) + name + std::string(".;skasuj zbiór "_cp) + directory +
          std::string("PACZKA.DBF ręcznie !"_cp));
    return;
  }
  for (const char* f : {"PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX"}) erase(dir, f);
  alert("Paczka " + name + std::string(" została skasowana."_cp));
}

// The form of a refused rename: " Zmienić nazwę" with a new name, or
// " Skasować"; Esc does not leave it. Answers 1 (the new name in `name`) or
// 2.
int rename_or_delete(const std::string& title, std::string& name) {
  auto chosen = std::make_shared<int>(1);
  auto cell = std::make_shared<Value>(Value(padr(name, 8)));
  auto radio = [&](int n, int row, std::string_view label) {
    return BUTTONNEW(Value::block([chosen, n, label = std::string(label)](std::span<Value>) {
                       return Value(std::string(*chosen == n ? "(*)" : "( )") + label);
                     }),
                     Value::block([chosen, n](std::span<Value>) -> Value {
                       *chosen = n;
                       return {};
                     }),
                     {}, row, 0, button::Radio);
  };
  Value when = Value::block([chosen](std::span<Value>) { return Value(*chosen == 1); });
  Value post = Value::block([chosen](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g || *chosen != 1 || valid_batch_identifier(alltrim(text_of(g->var_get())))) return true;
    alert(batch_identifier_refused());
    return false;
  });
  Value fields = make_array({radio(1, 0, " Zmienić nazwę"_cp), radio(2, 1, " Skasować"_cp),
                             ALERTGET(cell_block(cell), "NAZWA", "@!@K", when, post, Value("Nazwa tabeli: "), {}, {},
                                      {}, 2, 0),
                             BUTTONOK({}, {}, 3, 0)});
  while (true) {
    std::vector<Value> args{Value(title), fields};
    if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) != 1) continue;
    if (*chosen == 2) return 2;
    const std::string typed(alltrim(text_of(*cell)));
    if (!valid_batch_identifier(typed)) continue;
    name = typed;
    return 1;
  }
}

// Rename or delete, chosen by the operator, until one of them is done.
void rename_refused(const paths::InsideDir& dir, const std::string& directory, std::string& name) {
  while (true) {
    // The title says why, so that the operator knows which name to give.
    std::string why;
    if (!valid_batch_identifier(name)) why = batch_identifier_refused();
    else if (exists_any_case(dir, name + ".DBF"))
      why = std::string("Zbiór "_cp) + directory + name + std::string(".DBF już istnieje."_cp);
    else
      why = std::string("Zbiór PACZKA.DBF nie dał się przemianować."_cp);
    if (rename_or_delete(std::string("Paczce nie można nadać nazwy "_cp) + name + ";" + why, name) == 2) {
      delete_lines(dir, directory, name);
      return;
    }
    const std::string target = name + ".DBF";
    if (!exists_any_case(dir, "PACZKA.DBF")) return;
    if (!exists_any_case(dir, target) &&
        dir.rename_noreplace(dir.name_on_disk("PACZKA.DBF"), dir.name_on_disk(target)) == 0)
      return;
  }
}

int processing_month() { return ledger_parameter::processing_month(); }

// The distinct posting-order numbers of the open lines, once per run.
std::vector<std::string> run_numbers(table::Area& lines) {
  std::vector<std::string> numbers;
  for (lines.go_top(); !lines.eof(); lines.skip(1)) {
    std::string n = text_of(lines.get("NRDOW"));
    if (numbers.empty() || numbers.back() != n) numbers.push_back(n);
  }
  return numbers;
}

// "Duplikat numeru PK: " for each number and month 01 to MEMMM the book
// holds; the book is the open one of `book`.
void duplicates(table::Area& book, const std::vector<std::string>& numbers, std::vector<std::string>& messages) {
  const int order = book.order();
  const uint32_t here = book.recno();
  book.set_order(2);
  const int last = processing_month();
  const size_t before = messages.size();
  for (const std::string& n : numbers)
    for (int m = 1; m <= last; ++m)
      if (book.seek(Value(STRMCFIN(m) + padr(n, 10)), false))
        messages.push_back("Duplikat numeru PK: " + std::string(rtrim(n)));
  // The way out, which the refusal alone does not show.
  if (messages.size() > before)
    messages.push_back(std::string("Zmień numer PK w paczce: Transakcje -> Wprowadzanie transakcji,;"
                                   "Ctrl+F9 na dowodzie, potem ponów zapis do księgi."_cp));
  book.set_order(order);
  book.go_to(here);
}

int batch_lines_area() { return table::area_of("PACZKA"); }

// What a poster is told of a directory without a batch.
std::string batch_gone(const std::string& dir) {
  return std::string("Katalog ") + std::string(rtrim(dir)) +
         std::string(" nie zawiera paczki do zapisu;(brak zbioru PACZKA.DBF)."_cp);
}

// And of a batch that went while it waited for it.
std::string batch_went(const std::string& dir) {
  return std::string("Paczka z katalogu "_cp) + std::string(rtrim(dir)) +
         std::string(" została w międzyczasie;usunięta lub zaksięgowana na innym stanowisku."_cp);
}

}  // namespace

Value WorkLine::get(std::string_view name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

std::string batch_identifier_refused() {
  // The identifier becomes a file name on every workstation: what it may
  // hold is said, not only that it was wrong.
  return std::string("Wprowadzono błędne/niepełne dane!;Identyfikator paczki: do 8 liter A-Z (bez polskich;"
                     "znaków), cyfr, _ i -, bez spacji i kropek."_cp);
}

bool valid_batch_identifier(std::string_view id) {
  if (id.empty() || id.size() > 8) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool dispose_posted_batch(const std::string& directory, const std::string& identifier) {
  return dispose_posted_batch(paths::InsideDir(paths::to_host(directory)), directory, identifier);
}

bool dispose_posted_batch(const paths::InsideDir& dir, const std::string& directory, const std::string& identifier) {
  // A directory that is not there holds nothing to dispose of; one that
  // cannot be opened without a link leading out is not touched.
  if (!dir.ok()) return dir.error() == ENOENT;
  for (const char* f : kBatchFiles) erase(dir, f);
  if (!exists_any_case(dir, "PACZKA.DBF")) return true;
  std::string name(alltrim(identifier));
  if (!vars::get("MEMRENAM").logical()) {
    delete_lines(dir, directory, name);
    return true;
  }
  const std::string target = name + ".DBF";
  if (valid_batch_identifier(name) && !exists_any_case(dir, target) &&
      dir.rename_noreplace(dir.name_on_disk("PACZKA.DBF"), dir.name_on_disk(target)) == 0)
    return true;
  rename_refused(dir, directory, name);
  return true;
}

bool KASPACZ(const std::string& directory) { return dispose_posted_batch(directory, text_var("PACZ_NR")); }

int KPRKONTRPACZ() {
  const int area = batch_lines_area();
  if (area <= 0) return 0;
  table::Area& lines = table::area(area);
  const int selected = table::current_area();
  const uint32_t here = lines.recno();
  const int order = lines.order();
  std::vector<std::string> messages;
  bool wrong = false, column12 = false, changed_columns = false;
  const std::string year(left(text_var("MEMMC"), 4));
  const std::string month = STRMCFIN(processing_month());
  const std::string change(alltrim(text_var("MEMCHNGBK")));

  for (lines.go_top(); !lines.eof(); lines.skip(1)) {
    const Date d = lines.get("DATA_OP").date();
    const std::string ymd = dtos(d);
    const std::string number = std::string(rtrim(text_of(lines.get("NRDOW"))));
    if (ymd.substr(0, 4) != year || ymd.substr(4, 2) != month) {
      messages.push_back("Niepoprawna data operacji: " + dtoc(d) + ";" + ".................... w PK: " + number);
      wrong = true;
      break;
    }
    if (ymd.substr(0, 4) == "2007" && change.empty() && left(text_of(lines.get("KONTO")), 2) == "12") {
      messages.push_back(std::string("Zapis na kolumnę 12 - koszty reprezentacji;i reklamy w PK: "_cp) + number);
      column12 = true;
      break;
    }
  }

  const std::vector<std::string> numbers = run_numbers(lines);
  table::Area& book = table::area(kpr_table::Book);
  const bool book_was_open = book.used();
  if (book_was_open || ARCHOPEN(kpr_table::Book)) {
    const size_t before = messages.size();
    duplicates(book, numbers, messages);
    wrong = wrong || messages.size() > before;
    if (!book_was_open) book.close();
  } else {
    messages.push_back(std::string("Błąd otwarcia księgi, nie można przeprowadzić kontroli."_cp));
    wrong = true;
  }

  if (change.size() >= 6) {
    int y = std::atoi(change.substr(0, 4).c_str()), m = std::atoi(change.substr(4, 2).c_str());
    const std::string first = change.substr(0, 6);
    if (m >= 12) ++y, m = 1;
    else ++m;
    const std::string second = std::to_string(y) + STRMCFIN(m);
    for (lines.go_top(); !lines.eof(); lines.skip(1)) {
      const std::string ym = dtos(lines.get("DATA_OP").date()).substr(0, 6);
      const std::string code(left(text_of(lines.get("KONTO")), 2));
      if ((ym == first || ym == second) && (code == "14" || code == "16")) {
        messages.push_back(std::string("Zapisy na kolumny 14 lub 16 po dostosowaniu KPR;do przepisów roku 2007 w PK: "_cp) +
                           std::string(rtrim(text_of(lines.get("NRDOW")))));
        changed_columns = true;
        break;
      }
    }
  }

  table::select(area);
  lines.set_order(order);
  lines.go_to(here);
  table::select(selected);
  if (messages.empty()) return 0;
  std::string box;
  for (const std::string& m : messages) box += m + ";";
  alert(box);
  if (wrong) return 1;
  if (column12) return 2;
  return changed_columns ? 3 : 0;
}

std::vector<WorkLine> ROBROBMC() {
  std::vector<WorkLine> work;
  const int area = batch_lines_area();
  if (area <= 0) return work;
  table::Area& lines = table::area(area);
  const int order = lines.order();
  lines.set_order(1);
  const std::string month = STRMCFIN(processing_month());
  std::vector<int> positions;
  for (const char* f : kCopied) positions.push_back(lines.field_pos(f));
  for (lines.go_top(); !lines.eof(); lines.skip(1)) {
    WorkLine w;
    w.fields.reserve(std::size(kCopied) + 3);
    for (size_t i = 0; i < positions.size(); ++i)
      w.fields.emplace_back(kCopied[i], positions[i] > 0 ? lines.get(positions[i]) : Value());
    w.fields.emplace_back("MM", Value(month));
    w.fields.emplace_back("LP", Value(std::string()));
    w.fields.emplace_back("TRANS", Value("1"));
    w.code = text_of(w.get("KONTO"));
    // The work table's first order: code, month, booking date, journal.
    w.order_key = w.code + month + dtos(w.get("DATA_K").date()) + text_of(w.get("DZIENNIK"));
    work.push_back(std::move(w));
  }
  lines.set_order(order);
  return work;
}

bool AKT_OBROTY(const std::vector<WorkLine>& lines, const std::string& batch_dir, const std::string& identifier) {
  JournalOperation operation;
  auto held_alone = [](int id) { return table::area(id).used() && table::area(id).exclusive(); };
  if (!(held_alone(kpr_table::ColumnRegister) && held_alone(kpr_table::Book)) &&
      !ARCHOPENALL({kpr_table::ColumnRegister, kpr_table::Book}, "X")) {
    alert(std::string("Dopisywanie nie zostało wykonane"_cp));
    return false;
  }
  auto close_both = [] {
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    VANTCLOSE(Value(kpr_table::Book));
  };
  ui_bridge::status(Value(std::string("Trwa aktualizacja zbiorów KSO, OBRMC"_cp) + "."));
  table::Area& book = table::area(kpr_table::Book);
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  // A journal found now belongs to a posting that died after this one
  // started (its workstation no longer holds the book): it is put right
  // first, never written over.
  if (read_journal().has_value()) {
    const std::string month_before = text_var("MEMMM");
    recover_postings();
    if (read_journal().has_value()) {
      close_both();
      return false;
    }
    // A month close it finished opened the next month: the batch's month
    // is closed.
    if (text_var("MEMMM") != month_before) {
      close_both();
      alert("Paczka nie należy do bieżącego miesiąca księgowego."_cp);
      return false;
    }
  }

  // Another workstation may have posted the same numbers meanwhile.
  {
    std::vector<std::string> numbers;
    for (const WorkLine& w : lines) {
      std::string n = text_of(w.get("NRDOW"));
      if (numbers.empty() || numbers.back() != n) numbers.push_back(n);
    }
    std::vector<std::string> messages;
    duplicates(book, numbers, messages);
    if (!messages.empty()) {
      std::string box;
      for (const std::string& m : messages) box += m + ";";
      alert(box);
      close_both();
      return false;
    }
  }

  // The sums per code in the work table's first order; a new code takes
  // the name of its first line.
  std::vector<const WorkLine*> ordered;
  for (const WorkLine& w : lines) ordered.push_back(&w);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const WorkLine* a, const WorkLine* b) { return a->order_key < b->order_key; });
  struct Run {
    std::string code;
    Value name;
    Money sum;
    uint32_t record = 0;
  };
  std::vector<Run> runs;
  for (const WorkLine* w : ordered) {
    if (runs.empty() || runs.back().code != w->code) runs.push_back({w->code, w->get("NAZWAKOL"), Money(), 0});
    runs.back().sum += Money::from_double(w->get("WARTOSC").number());
  }
  const std::string month = STRMCFIN(processing_month());
  const std::string field = "WN" + month;
  reg.set_order(1);

  PostingJournal j;
  j.book_dir = SETARCH("15_KPR");
  j.batch_dir = batch_dir;
  j.identifier = identifier;
  j.month = month;
  j.book_count = book.reccount();
  j.register_count = reg.reccount();
  for (Run& r : runs)
    if (reg.seek(Value(r.code), false)) {
      r.record = reg.recno();
      j.debits.push_back({r.code, r.record, reg.get(field).number()});
    }
  if (!write_journal(j)) {
    close_both();
    alert(std::string("Nie można zapisać dziennika księgowania "_cp) + journal_file() + ".");
    return false;
  }

  bool ok = true;
  // Each line appended moves every index of a book of millions of lines,
  // and the disk takes its time: the box shows both.
  std::optional<WorkProgress> shown(std::in_place, std::string("Dopisywanie paczki do księgi"_cp),
                                    std::string("dopisane pozycje"), double(lines.size()));
  ErrorRef failure = try_execute([&] {
    std::vector<int> positions;
    if (!lines.empty())
      for (const auto& field : lines.front().fields) positions.push_back(book.field_pos(field.first));
    double appended = 0;
    for (const WorkLine& w : lines) {
      shown->step(++appended);
      if (!book.append_blank()) {
        ok = false;
        return;
      }
      for (size_t i = 0; i < w.fields.size() && i < positions.size(); ++i)
        if (positions[i] > 0) book.put(positions[i], w.fields[i].second);
    }
    for (Run& r : runs) {
      if (r.record == 0) {
        if (!reg.append_blank()) {
          ok = false;
          return;
        }
        reg.put("KONTO", Value(r.code));
        reg.put("NAZWA", r.name);
        reg.put(field, Value::num(r.sum.to_double(), 2));
      } else {
        reg.go_to(r.record);
        reg.put(field, Value::num((Money::from_double(reg.get(field).number()) + r.sum).to_double(), 2));
      }
    }
    flush_to_disk({kpr_table::Book, kpr_table::ColumnRegister}, &*shown);
  });
  // The screen under the box comes back before the status line is cleared.
  shown.reset();
  if (failure || !ok) {
    // Undone now, or by the next start's recovery when that fails too.
    if (undo_posting(j)) remove_journal();
    close_both();
    ui_bridge::status(Value());
    return false;
  }
  // A posting the journal does not call done would be undone by the next
  // start after its batch is gone: it is undone now instead.
  PostingJournal finished = j;
  finished.done = true;
  if (!write_journal(finished)) {
    if (undo_posting(j)) remove_journal();
    close_both();
    ui_bridge::status(Value());
    return false;
  }
  dispose_posted_batch(batch_dir, identifier);
  remove_journal();
  close_both();
  ui_bridge::status(Value());
  return true;
}

bool KPRDOP() {
  const bool default_exclusive = settings().exclusive;
  struct RestoreMode {
    bool mode;
    ~RestoreMode() { settings().exclusive = mode; }
  } restore{default_exclusive};
  const std::string dir = text_of(GETDIRPACZ());
  // The batch held from its check to its disposal (the posting's choice
  // holds it already): nobody edits, deletes or makes it meanwhile.
  BatchHold hold = BatchHold::take(dir);
  if (!hold.held()) return false;
  if (!hold.has_lines()) {
    alert(batch_went(dir));
    return false;
  }
  // The lines held exclusively as well: a program that knows nothing of
  // the batch's lock still keeps it from being posted under it.
  if (!ARCHOPEN(kpr_table::BatchLines, Value("PACZKA"), "X", {}, Value(dir))) return false;
  const int area = table::current_area();
  auto close_lines = [area] { table::area(area).close(); };
  table::select(area);
  mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_"));
  if (alltrim(text_var("PACZ_NR")).empty()) {
    Value id = ask_batch_identifier("Podaj identyfikator paczki", "Identyfikator: ");
    if (!id.is_text()) {
      close_lines();
      alert(std::string("Przerwano dopisywanie paczki."));
      return false;
    }
    vars::set("PACZ_NR", id);
  }
  const std::string identifier(alltrim(upper852(text_var("PACZ_NR"))));
  const std::string booking = std::string(alltrim(text_var("PACZ_MCKS")));
  auto refuse = [&](std::string_view text) {
    close_lines();
    alert(text);
    return false;
  };
  auto refused_month = [&] {
    if (processing_month() > 12) {
      refuse("Paczka nie należy do bieżącego roku księgowego."_cp);
      return true;
    }
    if (!booking.empty() && booking != text_var("MEMMM")) {
      refuse(other_month_refusal(booking));
      return true;
    }
    return false;
  };
  if (refused_month()) return false;
  table::Area& lines = table::area(area);
  // An empty batch (a terminal that died just after naming it) would hold
  // the month close back for ever: the message names the way out.
  if (lines.reccount() == 0)
    return refuse("Paczka " + identifier +
                  std::string(" jest pusta: nie ma w niej żadnej pozycji.;Pustą paczkę skasuj: \"1 Transakcje\" -> "
                              "\"6 Kasowanie transakcji\";(do tego czasu wstrzymuje ona zamknięcie miesiąca)."_cp));
  // The book is opened once for the posting: held alone from the check
  // for numbers posted before to the append, the check sees what the
  // append will meet.
  struct CloseBook {
    ~CloseBook() {
      VANTCLOSE(Value(kpr_table::ColumnRegister));
      VANTCLOSE(Value(kpr_table::Book));
    }
  } close_book;
  if (!ARCHOPENALL({kpr_table::ColumnRegister, kpr_table::Book}, "X"))
    return refuse("Dopisywanie nie zostało wykonane"_cp);
  // Another workstation may have closed the month since it was looked at:
  // with the book held, the month is the file's again before it is checked.
  if (processing_month_moved() && refused_month()) return false;
  table::select(area);
  const int check = KPRKONTRPACZ();
  if (check == 1) return refuse("Paczka zawiera błędne zapisy."_cp);
  if (check == 2 || check == 3) {
    const std::string question =
        alltrim(text_var("MEMCHNGBK")).empty()
            ? std::string("Paczka zawiera zapisy na kolumnę;\"Koszty reprezentacji i reklamy\"."_cp)
            : std::string("Paczka zawiera zapisy na kolumny 14 lub 16, których;rola uległa zmianie w wyniku dostosowania KPR do;przepisów obowiązujących w 2007 r."_cp);
    if (alert(question, {"Kontynuacja", "Rezygnacja"}) != 1) {
      close_lines();
      return false;
    }
  }

  Console& c = console();
  ARCRAMKA(Value("DOPISANIE PACZKI"));
  c.clear(2, 0, 24, c.max_col());
  c.box(5, 1, 8, 79, kFrameSingle);
  c.write(6, 3, padc(std::string("Dopisywany zbiór PACZKA z katalogu: "_cp) + dir, 74));
  c.write(7, 3, padc("Identyfikator paczki: " + identifier + "   liczba pozycji: " + std::to_string(lines.reccount()), 74));

  table::select(area);
  const std::vector<WorkLine> work = ROBROBMC();
  const bool posted = AKT_OBROTY(work, dir, identifier);
  close_lines();
  return posted;
}

void KPRPRZE() {
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  recover_postings();
  const Value previous = GETDIRPACZ();
  if (SETDIRPACZ().is_nil()) return;
  struct RestoreDirectory {
    Value dir;
    ~RestoreDirectory() { PUTDIRPACZ(dir); }
  } restore{previous};
  // An empty batch directory is a plain fact for the bookkeeper, not an open
  // error of the lines table.
  const std::string dir = text_of(GETDIRPACZ());
  if (!batch_waits(dir)) {
    alert(batch_gone(dir));
    return;
  }
  // Held from the question on: the batch asked about is the one posted.
  BatchHold hold = BatchHold::take(dir);
  if (!hold.held()) return;
  if (!hold.has_lines()) {
    alert(batch_went(dir));
    return;
  }
  if (alert(std::string("Przeniesienie zapisów z paczki do księgi;przychodów i rozchodów."_cp),
            {"Kontynuacja", "Rezygnacja"}) != 1)
    return;
  if (KPRDOP())
    alert(std::string("Zapis do księgi przebiegł poprawnie.;Paczka została dopisana."_cp));
  else
    alert(kFailed);
}

void register_posting_functions() {
  functions::add("KPRPRZE", [](std::span<Value>) -> Value {
    KPRPRZE();
    return {};
  });
  functions::add("KPRDOP", [](std::span<Value>) -> Value { return KPRDOP(); });
  functions::add("KPRKONTRPACZ", [](std::span<Value>) -> Value { return Value(KPRKONTRPACZ()); });
  functions::add("KASPACZ", [](std::span<Value> a) -> Value { return KASPACZ(text_of(arg(a, 1))); });
  register_posting_journal_functions();
}

}  // namespace kpr
