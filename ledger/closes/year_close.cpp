#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "data/money.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/data_sets/locking.h"
#include "framework/module_identity.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/closes/column_layout.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "framework/startup/startup.h"
#include "ledger/closes/period_close.h"
#include "ledger/tax/register_sums.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/work_progress.h"

namespace kpr {

bool recover_month_close(const PostingJournal& j);

namespace {

namespace fs = std::filesystem;

using ui_bridge::alert;

constexpr std::string_view kStopped = "Procedura zamknięcia została przerwana."_cp;
constexpr std::string_view kCarry = "Przenieść wartość remanentu końcowego,;jako wartość remanentu początkowego ?"_cp;

// The six tables a year directory holds, held together by the close.
constexpr int kYearTables[] = {kpr_table::Book,           kpr_table::ColumnRegister, kpr_table::ColumnDefinitions,
                               kpr_table::BatchDirectories, kpr_table::TaxScale,     kpr_table::RevenueCostRanges};

std::string file_of(int id) { return at(VANT_KPR(id), td::File).text(); }

std::string host_dir(const std::string& program_dir) {
  std::string h = paths::to_host(program_dir);
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h;
}

// The host file of a table of the current year's directory, found in
// whatever case it lies.
std::string current_file(int id) {
  const std::string family = current_year_directory() + file_of(id);
  auto existing = paths::find_existing(family);
  return existing ? *existing : paths::to_host(family);
}

// The file's name in a host directory, whatever its case.
std::optional<fs::path> file_in(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (upper852(e.path().filename().string()) == upper852(name)) return e.path();
  return std::nullopt;
}

std::string parameter_file_name() { return std::string(left(GCFGNS() + "mem", 8)) + ".mem"; }

std::string archive_root() {
  if (!functions::exists("SETDRVRPATH")) return {};
  Value args[] = {Value("AR_KPR")};
  Value r = functions::call("SETDRVRPATH", args);
  return r.is_text() ? r.text() : std::string();
}

fs::path year_host(const std::string& start) { return fs::path(host_dir(archive_root())) / start; }

bool complete(const fs::path& dir) {
  for (int id : kYearTables)
    if (!file_in(dir, file_of(id))) return false;
  return true;
}

// True when the year directory holds exactly the current tables.
bool holds_current_tables(const fs::path& dir) {
  for (int id : kYearTables) {
    auto copy = file_in(dir, file_of(id));
    bool same = false;
    if (!copy || paths::compare_inside(copy->string(), current_file(id), same) != 0 || !same) return false;
  }
  return true;
}

// A half-written copy goes; a directory set aside by a new copy comes back
// when the new one did not take its place, and goes when it did. Only a
// year directory's own names, in an archive folder of ours, held open for
// all of it: a folder swapped for a link meanwhile gets none.
void tidy_archive(const paths::InsideDir& archive, const std::string& start) {
  if (!year_directory_name(start) || !archive.ok()) return;
  const std::string previous = start + ".OLD";
  archive.remove_tree(start + ".TMP");
  if (archive.exists(previous)) {
    if (!archive.exists(start))
      archive.rename_over(previous, start);
    else
      archive.remove_tree(previous);
  }
  archive.sync();
}

void tidy_archive(const std::string& start) {
  if (year_directory_name(start)) tidy_archive(paths::InsideDir(host_dir(archive_root())), start);
}

// The copy of the held tables and the parameters into a temporary
// directory of the archive folder held open, flushed, then renamed to the
// year's name.
bool copy_year(const paths::InsideDir& archive, const std::string& start) {
  const std::string temporary = start + ".TMP";
  const int gone = archive.remove_tree(temporary);
  if (gone && gone != ENOENT) return false;
  if (archive.make_dir(temporary) != 0) return false;
  const paths::InsideDir tmp = archive.sub(temporary);
  if (!tmp.ok()) return false;
  table::commit_all();
  // The book of a big year takes seconds to copy: on a thread of its own,
  // files only (the tables stay held and untouched), while the box counts
  // the kilobytes written to the disk as they go. A table at a time, a
  // piece at a time: a book of any length is never held in memory whole.
  std::vector<std::pair<std::string, std::string>> copies;  // the file, its name in the year
  double total = 0;
  for (int id : kYearTables) {
    copies.emplace_back(current_file(id), file_of(id));
    struct stat st;
    if (::stat(copies.back().first.c_str(), &st) == 0) total += double(st.st_size);
  }
  WorkProgress shown(std::string("Zamknięcie roku "_cp) + start.substr(0, 4), std::string("kopiowanie danych roku (kB)"),
                     std::max(total / 1024, 1.0));
  std::atomic<uint64_t> copied{0};
  bool whole = true;
  shown.wait_for(
      [&] {
        for (const auto& [file, name] : copies) {
          const int from = paths::open_inside(file, O_RDONLY);
          const int err = from < 0 ? errno : tmp.replace_from(from, name, files::Flush::ToDisk, [&](size_t bytes) {
            copied += bytes;
          });
          if (from >= 0) ::close(from);
          if (err) {
            whole = false;
            return;
          }
        }
      },
      [&] { return double(copied.load()) / 1024; });
  if (!whole) return false;
  // The closed year's parameters, as the archived year reads them.
  vars::set("MEMROK", Value(today()));
  std::string image;
  if (!mem::image_of("MEM*", image)) return false;
  const int fd = tmp.open(tmp.name_on_disk(parameter_file_name()), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const bool written = files::write_pieces(fd, std::array{iovec{image.data(), image.size()}}, 0) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  tmp.sync();
  return written;
}

}  // namespace

std::vector<int> year_directory_tables() { return {std::begin(kYearTables), std::end(kYearTables)}; }

std::string year_parameter_file() { return parameter_file_name(); }

bool year_directory_name(std::string_view name) {
  if (name.size() != 6) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  const int month = std::atoi(std::string(name.substr(4, 2)).c_str());
  return month >= 1 && month <= 12;
}

void CLEARKSO() {
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  for (const char* side : {"MA", "WN"})
    for (int m = 1; m <= 13; ++m) {
      char name[5] = {side[0], side[1], char('0' + m / 10), char('0' + m % 10), 0};
      if (reg.get(name).number() != 0) reg.put(name, Value::num(0, 2));
    }
}

void CLEARSP(const std::string& year) {
  table::Area& scale = table::area(kpr_table::TaxScale);
  table::AreaScope selected(kpr_table::TaxScale);
  scale.set_order(0);
  for (scale.go_top(); !scale.eof(); scale.skip(1))
    if (!scale.deleted() && text_of(scale.get("ROK")) == year) REMOVEREC(false, true, true);
  scale.commit();
  scale.unlock();
}

void CLEARFILE(const std::string& year) {
  table::Area& book = table::area(kpr_table::Book);
  if (book.reccount() > 0) {
    // A book of millions of lines takes a second or more to empty: on a
    // thread of its own, the book held alone and nothing else touching
    // it, while the box turns. An error there is met again here, where
    // the operator is asked.
    WorkProgress shown(std::string("Zamknięcie roku "_cp) + year, std::string());
    ErrorRef failed;
    shown.wait_for(std::string("czyszczenie danych roku"),
                   [&] { failed = try_execute([&] { book.zap(); }); });
    if (failed) book.zap();
  }
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  reg.set_order(0);
  for (reg.go_top(); !reg.eof(); reg.skip(1)) CLEARKSO();
  reg.commit();
  CLEARSP(year);
}

bool CREATEARCH(const std::string& start) {
  const std::string root = archive_root();
  const fs::path root_host = host_dir(root);
  // The year's copy is made, set aside and removed below the archive
  // folder: a folder (or a year's directory) that is a link leading out of
  // the installation gets none of it.
  if (!paths::inside_installation(year_host(start).string())) return false;
  if (!fs::is_directory(root_host)) {
    alert(std::string("Uwaga ! Brak folderu dla danych archiwalnych "_cp) + root +
          ".; Folder zostanie utworzony automatycznie.");
    // Made a directory at a time, each in the one before it as opened:
    // none lands beyond a link put in the way meanwhile.
    paths::make_directories_inside(root_host.string());
  }
  // The year's directories are made, renamed and removed in the archive
  // folder held open: the names looked at are the names changed, whatever
  // the folder's path leads to meanwhile.
  const paths::InsideDir archive(root_host.string());
  if (!archive.ok()) return false;
  tidy_archive(archive, start);
  const std::string temporary = start + ".TMP", previous = start + ".OLD";
  const fs::path final_dir = year_host(start);
  struct stat st;
  if (archive.look(start, st) && S_ISDIR(st.st_mode)) {
    alert("Powtórne zamknięcie roku."_cp);
    if (complete(final_dir) && holds_current_tables(final_dir)) return true;
    // A directory of an earlier failed close does not hold the lines
    // posted since: the copy is taken again.
    if (!copy_year(archive, start)) {
      tidy_archive(archive, start);
      return false;
    }
    if (archive.rename_noreplace(start, previous) != 0 || archive.rename_noreplace(temporary, start) != 0) {
      tidy_archive(archive, start);
      return false;
    }
    archive.sync();
    tidy_archive(archive, start);
    return complete(final_dir);
  }
  if (!copy_year(archive, start)) {
    tidy_archive(archive, start);
    return false;
  }
  const int err = archive.rename_noreplace(temporary, start);
  archive.sync();
  if (err) tidy_archive(archive, start);
  return !err && complete(final_dir);
}

std::string ask_new_start(const std::string& closed) {
  const int closed_year = std::atoi(closed.substr(0, 4).c_str());
  auto cell = std::make_shared<Value>(Value(std::to_string(closed_year + 1) + "01"));
  Value post = Value::block([closed_year](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return true;
    const std::string v(alltrim(text_of(g->var_get())));
    if (v.size() != 6 || std::atoi(v.substr(0, 4).c_str()) <= closed_year) {
      alert("Nowy rok rachunkowy musi być większy od aktualnego"_cp);
      return false;
    }
    if (!year_directory_name(v)) {
      alert("Nieprawidłowy numer miesiąca."_cp);
      return false;
    }
    return true;
  });
  Value fields = make_array({ALERTGET(cell_block(cell), "MEMMC", "999999", {}, post,
                                      Value("Początek roku obrachunkowego: "_cp), {}, {}, {}, 0, 0)});
  while (true) {
    std::vector<Value> args{Value("Nowy rok obrachunkowy"), fields};
    if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) != 1) continue;
    const std::string v(alltrim(text_of(*cell)));
    if (v.size() == 6 && std::atoi(v.substr(0, 4).c_str()) > closed_year && year_directory_name(v)) return v;
  }
}

namespace {

// The opening inventory of the year starting `start` in the open book and
// register: the line found again or appended once, the register's first
// "00" record (created when missing) given the value as its debit of the
// first month.
bool set_opening_inventory(const std::string& start, int code_length, double value) {
  table::Area& book = table::area(kpr_table::Book);
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  const std::string code(size_t(std::max(code_length, 1)), '0');
  const std::string mm = start.substr(4, 2);
  const Date first = make_date(std::atoi(start.substr(0, 4).c_str()), std::atoi(mm.c_str()), 1);
  book.set_order(1);
  const bool found = book.seek(Value(padr(code, 13) + mm + dtos(first)), false);
  table::AreaScope selected(kpr_table::Book);
  if (found) {
    if (!book.lock_record(book.recno(), true)) return false;
  } else {
    if (!ADDRECALL(false, true)) return false;
    book.put("KONTO", Value(code));
    book.put("MM", Value(mm));
    book.put("NRDOW", Value("REM.POCZ."));
    book.put("FAKTURA", Value("REM.POCZ."));
    book.put("TRESC", Value(std::string("Remanent początkowy"_cp)));
    book.put("NAZWA", Value(std::string("Remanent początkowy"_cp)));
    book.put("STR", Value("W"));
    book.put("DATA_K", Value(first));
    book.put("DATA_DOW", Value(first));
    book.put("DATA_OP", Value(first));
    book.put("NR_UZYTK", Value(padl(alltrim(USER_USER()), 2, '0')));
    book.put("NR_POZ", Value(0));
    book.put("KOL_POZ", Value(1));
  }
  book.put("WARTOSC", Value::num(value, 2));
  book.commit();
  book.unlock();
  reg.set_order(1);
  if (reg.seek(Value("00"), false)) {
    if (!reg.lock_record(reg.recno(), true)) return false;
  } else {
    table::AreaScope register_selected(kpr_table::ColumnRegister);
    if (!ADDRECALL(false, true)) return false;
    reg.put("KONTO", Value(code));
  }
  reg.put("WN" + mm, Value::num(value, 2));
  reg.commit();
  reg.unlock();
  return true;
}

bool hold_year_tables(const std::string& dir, std::string_view mode = "X") {
  PrivateScope no_wait;
  no_wait.declare("PRNTF", Value(0));
  for (int id : kYearTables)
    if (!table::area(id).exclusive() || !table::area(id).used()) VANTCLOSE(Value(id));
  for (int id : kYearTables)
    if (!table::area(id).used() && !ARCHOPEN(id, {}, mode, {}, Value(dir))) {
      for (int other : kYearTables) VANTCLOSE(Value(other));
      return false;
    }
  return true;
}

void release_year_tables() {
  for (int id : kYearTables) VANTCLOSE(Value(id));
}

// A 2007 book still in the old layout is converted right after its copy.
void convert_2007_book(const std::string& start) {
  if (!alltrim(text_var("MEMCHNGBK")).empty() || left(start, 4) != "2007") return;
  release_year_tables();
  CHANGEBK();
}

void flush_year_tables() {
  std::vector<int> areas(std::begin(kYearTables), std::end(kYearTables));
  flush_to_disk(areas);
}

void apply_new_start(const std::string& start) {
  vars::set("MEMMC", Value(start));
  vars::set("MEMMM", Value(start.substr(4, 2)));
  SETCURRMC(Value(start));
  Value cont = vars::get("MEMCONT");
  if (cont.is_logical() && cont.logical()) vars::set("MEMLASTPAG", Value(0));
}

int code_length() {
  Value v = vars::get("MEMDLK");
  return v.is_number() ? to_int(v.number()) : 5;
}

// The year close from the step the journal names on, the six tables held.
// Every step is made from the journal's values and recorded before it is
// made, so running this again after a kill redoes what was cut off.
bool continue_year_close(PostingJournal& j) {
  if (j.close.step < year_step::Emptied) {
    CLEARFILE(j.close.year_start.substr(0, 4));
    flush_year_tables();
    j.close.step = year_step::Emptied;
    if (!write_journal(j)) return false;
  }
  if (j.close.step < year_step::NewYear) {
    j.close.new_start = ask_new_start(j.close.year_start);
    j.close.step = year_step::NewYear;
    if (!write_journal(j)) return false;
  }
  apply_new_start(j.close.new_start);
  if (j.close.step < year_step::Carried) {
    j.close.carry = alert(kCarry, {"Przeniesienie", "Rezygnacja"}) == 1;
    j.close.step = year_step::Carried;
    if (!write_journal(j)) return false;
  }
  if (j.close.carry && !set_opening_inventory(j.close.new_start, code_length(), j.close.inventory)) return false;
  flush_year_tables();
  if (!KPRVARSAVE()) {
    // The file still holds the year closed: the session follows it, and
    // the journal stays for the next start, which goes on from here.
    let_go_of_journal();
    read_parameters_again();
    RAMA0(Value(header_title()));
    alert(std::string("Nie zapisano parametrów nowego roku.;Zamknięcie roku "_cp) + j.close.year_start.substr(0, 4) +
          std::string(" nie zostało zakończone;i zostanie dokończone przy następnym uruchomieniu."_cp));
    return false;
  }
  journal_step("saved");
  remove_journal();
  return true;
}

bool reclose_year();

}  // namespace

bool CHANGEYEAR(double inventory) {
  JournalOperation operation;
  PostingJournal j;
  j.operation = "YEAR";
  j.book_dir = SETARCH("15_KPR");
  j.close.year_start = text_var("MEMMC");
  j.close.inventory = inventory;
  j.close.step = year_step::Emptied;
  return write_journal(j) && continue_year_close(j);
}

bool CHANGEREM(double inventory, const std::string& start) {
  JournalOperation operation;
  if (alert(kCarry, {"Przeniesienie", "Rezygnacja"}) != 1) return true;
  // The opening line and its register record change together: under a
  // journal of their own, which the next start finishes when cut off.
  PostingJournal j;
  j.operation = "INVENTORY";
  j.book_dir = current_year_directory();
  j.close.new_start = start;
  j.close.inventory = inventory;
  j.close.carry = true;
  if (!write_journal(j) || !set_opening_inventory(start, code_length(), inventory)) return false;
  flush_written_to_disk({kpr_table::Book, kpr_table::ColumnRegister});
  remove_journal();
  return true;
}

bool KPRZAMR() {
  JournalOperation operation;
  // A close or posting a dead workstation left is put right first (not
  // the month close this one may be running: its journal is held).
  recover_postings();
  if (ISARCHIWUM()) return reclose_year();
  const std::string start = text_var("MEMMC");
  const InventoryPair pair = read_inventory();
  double inventory = pair.last.to_double();
  if (pair.last_record == 0) {
    if (alert("Brak remanentu końcowego."_cp, {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) {
      alert(kStopped);
      return false;
    }
    inventory = 0;
  }
  // Taken after the year's tables and held until the journal is gone, as
  // a column-layout change holds it: no other workstation's save lands
  // between this session's view of the parameters and the save of the new
  // year, which would write that view over it. A layout change made inside
  // the close saves under it.
  std::unique_ptr<ParameterSaveHold> saves;
  auto let_go = [&] {
    saves.reset();
    release_year_tables();
  };
  for (bool again = true; !saves && again;) {
    if (!hold_year_tables(SETARCH("15_KPR"))) {
      alert("Błąd podczas zamknięcia roku.;Nie została wyczyszczone tabela roku bieżącego."_cp);
      return false;
    }
    saves = take_parameter_saves_after(let_go, std::string(kStopped), again);
  }
  if (!saves) return false;
  // With the year's tables held, the year closed is the one the file
  // holds: not one another workstation closed meanwhile.
  if (processing_month_moved()) {
    let_go();
    alert(parameters_changed_elsewhere_text());
    return false;
  }
  if (!ISCLOSEDMC(true, false) ||
      alert("  Operacja zamknięcia roku wykona przeniesienie danych;do katalogu archiwalnego, wyczyszczenie danych w "
            "roku;bieżącym oraz wyliczenie remanentu końcowego z możli-;wością przeniesienia jego wartości jako "
            "remanentu po-;czątkowego."_cp,
            {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) {
    let_go();
    alert(kStopped);
    return false;
  }
  PostingJournal j;
  j.operation = "YEAR";
  j.book_dir = SETARCH("15_KPR");
  j.close.year_start = start;
  j.close.inventory = inventory;
  j.close.step = year_step::Started;
  flush_year_tables();
  if (!write_journal(j)) {
    let_go();
    alert("Błąd podczas zamknięcia roku."_cp);
    return false;
  }
  if (!CREATEARCH(start)) {
    remove_journal();
    let_go();
    alert("Błąd podczas zamknięcia roku."_cp);
    return false;
  }
  j.close.step = year_step::Archived;
  if (!write_journal(j)) {
    let_go();
    alert("Błąd podczas zamknięcia roku."_cp);
    return false;
  }
  // The layout change opens the tables itself; they are held again after.
  convert_2007_book(start);
  if (!hold_year_tables(SETARCH("15_KPR"))) {
    let_go();
    alert("Błąd podczas zamknięcia roku.;Nie została wyczyszczone tabela roku bieżącego."_cp);
    return false;
  }
  const bool ok = continue_year_close(j);
  let_go();
  if (!ok) {
    alert("Błąd podczas zamknięcia roku."_cp);
    return false;
  }
  alert("Procedura zamknięcia roku zakończyła się poprawnie."_cp);
  return true;
}

namespace {

constexpr std::string_view kColumn12Question =
    "Prawdopodobnie tabele roku bieżącego zawierają;kolumnę 12 \"Koszty reprezentacji i reklamy\" co;jest "
    "niezgodne z obowiązującymi przepisami.;Można wykonać próbę usunięcia tej kolumny.;Zmiana spowoduje "
    "przenumerowanie kolejnych ;(od 13 do 16) kolumn księgi.;UWAGA !; Operacja jest nieodwracalna."_cp;

// The current year's column definitions still hold column 14 of the old
// layout (nothing is stored, unlike the layout's own test).
bool definitions_hold_column_14() {
  table::Area& d = table::area(kpr_table::ColumnDefinitions);
  const bool was_open = d.used();
  if (!was_open && !ARCHOPEN(kpr_table::ColumnDefinitions, {}, "", {}, Value(current_year_directory()))) return false;
  bool found = false;
  d.set_order(0);
  for (d.go_top(); !d.eof() && !found; d.skip(1)) found = left(text_of(d.get("KONTO")), 2) == "14";
  if (!was_open) VANTCLOSE(Value(kpr_table::ColumnDefinitions));
  return found;
}

// The re-close of the archived year in use: the opening inventory of the
// current year recomputed from the archive's closing inventory.
bool reclose_year() {
  const std::string archived = text_var("MEMMC");
  const std::string current_file = current_year_directory() + parameter_file_name();
  if (!paths::find_existing(current_file)) return false;
  std::string current_start;
  {
    PrivateScope current;
    current.declare("MEMMC", vars::get("MEMMC"));
    mem::restore(current_file, mem::Names::list({"MEMMC"}), &current);
    current_start = text_var("MEMMC");
  }
  if (std::atoi(archived.substr(0, 4).c_str()) + 1 != std::atoi(current_start.substr(0, 4).c_str())) {
    alert("Zamykać można jedynie rok bieżący lub poprzedni."_cp);
    return false;
  }
  const InventoryPair pair = read_inventory();
  const double inventory = pair.last.to_double();
  if (pair.last_record == 0 &&
      alert("Brak remanentu końcowego."_cp, {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) {
    alert(kStopped);
    return false;
  }
  if (!ARCHOPEN(kpr_table::Book, {}, "X")) {
    alert(kStopped);
    return false;
  }
  if (!ISCLOSEDMC(true, false) ||
      alert("  Powtórne zamknięcie roku spowoduje ponowne wyliczenie;remanentu końcowego z możliwością przeniesienia "
            "jego;wartości jako remanentu początkowego w nowym roku."_cp,
            {std::string("Zamknięcie"_cp), "Rezygnacja"}) != 1) {
    VANTCLOSE(Value(kpr_table::Book));
    alert(kStopped);
    return false;
  }
  VANTCLOSE(Value(kpr_table::Book));
  SETARCHIWUM(Value(false));
  bool ok = false;
  {
    // The current year's parameters in force while its tables change.
    PrivateScope current;
    for (const std::string& name : ledger_parameter_names()) current.declare(name, vars::get(name));
    restore_parameter_file(current_file, &current);
    if (alltrim(text_var("MEMCHNGBK")).empty() && std::atoi(current_start.substr(0, 4).c_str()) > 2007 &&
        definitions_hold_column_14()) {
      std::vector<Value> args{Value(std::string(kColumn12Question)), make_array({Value("Wykonanie"), Value("Rezygnacja")}),
                              Value(), Value(2)};
      // The parameters are saved inside the change, before it is marked
      // done: a crash between the two would leave the book converted and
      // the layout month unsaved, so the adaptation would be offered again.
      if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) == 1) CHANGEBK([] { return KPRVARSAVE(); });
    }
    ok = hold_book_and_register(current_year_directory(), "") && CHANGEREM(inventory, current_start);
  }
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  VANTCLOSE(Value(kpr_table::Book));
  SETARCHIWUM(Value(true));
  if (!ok) {
    alert("Błąd podczas zamknięcia roku.;Nie został zaktualizowany Bilans Otwarcia."_cp);
    return false;
  }
  alert("Procedura zamknięcia roku zakończyła się poprawnie."_cp);
  return true;
}

// The re-close's recovery: the opening inventory set again from the
// journal.
bool recover_inventory(const PostingJournal& j) {
  const int selected = table::current_area();
  if (!hold_book_and_register(j.book_dir, "I")) {
    table::select(selected);
    return false;
  }
  const bool ok = set_opening_inventory(j.close.new_start, code_length(), j.close.inventory);
  if (ok) {
    flush_written_to_disk({kpr_table::Book, kpr_table::ColumnRegister});
    remove_journal();
  }
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  VANTCLOSE(Value(kpr_table::Book));
  table::select(selected);
  // The year re-closed is the one before the year it carries into.
  const int closed = std::atoi(j.close.new_start.substr(0, 4).c_str()) - 1;
  alert(ok ? std::string("Przerwane powtórne zamknięcie roku "_cp) + std::to_string(closed) +
                 std::string(" zostało dokończone."_cp)
           : std::string("Błąd podczas zamknięcia roku.;Nie został zaktualizowany Bilans Otwarcia."_cp));
  return ok;
}

// The year close's recovery: before the archive is complete the half copy
// goes and the data stay; after it, the close goes on from its last step.
bool recover_year_close(const PostingJournal& recorded) {
  PostingJournal j = recorded;
  const int selected = table::current_area();
  // A kill inside the book's emptying can leave its header counting
  // records the file no longer holds; the archive is complete by now and
  // the book is emptied anyway.
  if (j.close.step == year_step::Archived && !cut_table_file(current_file(kpr_table::Book), 0)) {
    table::select(selected);
    return false;
  }
  // Indexes rebuilt: a kill may have cut an index write short.
  if (!hold_year_tables(j.book_dir, "XI")) {
    table::select(selected);
    return false;
  }
  if (j.close.step < year_step::Archived) {
    tidy_archive(j.close.year_start);
    const fs::path dir = year_host(j.close.year_start);
    if (fs::is_directory(dir) && complete(dir) && holds_current_tables(dir)) {
      j.close.step = year_step::Archived;
      write_journal(j);
    } else {
      remove_journal();
      release_year_tables();
      table::select(selected);
      alert(std::string("Przerwane zamknięcie roku "_cp) + j.close.year_start.substr(0, 4) +
            std::string(" zostało wycofane."_cp));
      return true;
    }
  }
  alert(std::string("Przerwane zamknięcie roku "_cp) + j.close.year_start.substr(0, 4) +
        std::string(" zostanie dokończone."_cp));
  const bool ok = continue_year_close(j);
  release_year_tables();
  table::select(selected);
  alert(ok ? std::string("Procedura zamknięcia roku zakończyła się poprawnie."_cp)
           : std::string("Błąd podczas zamknięcia roku."_cp));
  return ok;
}

}  // namespace

bool recover_close(const PostingJournal& j) {
  // The journal belongs to the current year's parameters.
  if (ISARCHIWUM()) return false;
  // The workstation that died in the close may have saved the parameters
  // already: this one follows the file, and the journal says what is
  // redone, so that the redone save is not taken for a stale one.
  processing_month_moved();
  if (j.operation == "MONTH") return recover_month_close(j);
  if (j.operation == "TRANSFER") return recover_transfer(j);
  if (j.operation == "INVENTORY") return recover_inventory(j);
  return recover_year_close(j);
}

void register_period_close_functions() {
  functions::add("KPRZAMM", [](std::span<Value>) -> Value {
    KPRZAMM();
    return {};
  });
  functions::add("KPRZAMR", [](std::span<Value>) -> Value { return KPRZAMR(); });
  functions::add("KPRPRZEN", [](std::span<Value>) -> Value {
    KPRPRZEN();
    return {};
  });
  functions::add("KPRCHECKMM", [](std::span<Value>) -> Value { return KPRCHECKMM(); });
  functions::add("ISCLOSEDMC", [](std::span<Value> a) -> Value {
    return ISCLOSEDMC(arg(a, 1).is_logical() && arg(a, 1).logical(), arg(a, 2).is_logical() && arg(a, 2).logical());
  });
}

}  // namespace kpr
