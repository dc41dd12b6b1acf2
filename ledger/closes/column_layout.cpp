#include "ledger/closes/column_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/closes/layout_journal.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting_journal.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

constexpr int kTables[] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};

const std::string kLockRefusedLength(
    "Zmiana długości kolumny nie może zostać wykonana,;ponieważ nie powiodła się próba zablokowania tabel."
    "Proszę zakończyć pracę ze zbiorami KSO, obrotów;i definicją planu kont, a następnie ponowić próbę."_cp);
const std::string kLockRefused2007(
    "Usunięcie kolumny \"Koszty reprezentacji i reklamy\";nie może zostać wykonane, ponieważ nie powiodła się "
    "próba;zablokowania tabel.Proszę zakończyć pracę ze zbiorami KSO, obrotów;i definicją planu kont, a następnie "
    "ponowić próbę."_cp);


int code_length() {
  Value v = vars::get("MEMDLK");
  return v.is_number() ? to_int(v.number()) : 5;
}

bool user_right(int level) {
  Value args[] = {Value(level)};
  return functions::exists("USER_RIGHT") && functions::call("USER_RIGHT", args).logical();
}

std::string code_of(table::Area& a) {
  Value v = a.get("KONTO");
  return v.is_text() ? v.text() : std::string();
}

// The whole screen, put back when the operation ends.
struct ScreenKeeper {
  std::string saved;
  ScreenKeeper() : saved(console().save(0, 0, console().rows() - 1, console().cols() - 1)) {}
  ~ScreenKeeper() { console().restore(0, 0, console().rows() - 1, console().cols() - 1, saved); }
};

void close_tables() {
  for (int id : kTables) VANTCLOSE(Value(id));
}

// Whether this workstation holds the three tables exclusively already (the
// year close does when it adapts a 2007 book).
bool tables_held() {
  for (int id : kTables)
    if (!table::area(id).used() || !table::area(id).exclusive()) return false;
  return true;
}

// The three tables of the year opened alone, without waiting and without
// a word (their structure is not looked at: the change touches only the
// codes, and a quiet look would bring an old structure up to date
// unasked): 0 when all are held, else the first that could not be opened
// (the others let go).
int try_tables() {
  PrivateScope no_wait;
  no_wait.declare("PRNTF", Value(0));
  for (int id : kTables)
    if (!ARCHOPEN(id, {}, "XES") || !table::area(id).exclusive()) {
      close_tables();
      return id;
    }
  return 0;
}

// The directories of the batch kinds (floppies apart), each once.
std::vector<std::string> batch_kind_directories() {
  std::vector<std::string> dirs;
  for (const BatchKind& k : MAKEPPK()) {
    const std::string dir(rtrim(k.path));
    if (dir.empty() || floppy_path(dir)) continue;
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  return dirs;
}

// What a change holds from before its first copy until its journal is
// gone: the register, the book and the definitions alone (unless the
// caller holds them already), then the parameter-save lock, which keeps
// every other workstation's save from landing between the copy of the
// parameter file and its rewrite (and from being lost with an undo), and
// then the batch of every batch kind, so that no batch is made, edited or
// posted with codes of the old layout while the codes change, and a batch
// found waiting under the holds keeps the change from starting. None is
// waited for while another is held: whatever another workstation holds is
// waited for, with the wait's question, holding nothing (a caller's tables
// apart), and then all is taken again.
class ChangeHolds {
 public:
  // False, with nothing held and the operator told why (or having given up
  // a wait), when they cannot be had; with `no_batch_may_wait`, also when
  // a batch waits (the waiting kinds are listed).
  bool take(const std::string& refused, const std::string& not_done, bool no_batch_may_wait) {
    callers_ = tables_held();
    const std::vector<std::string> batch_dirs = batch_kind_directories();
    for (int round = 0; round < 20; ++round) {
      if (!callers_) {
        close_tables();
        if (const int busy = try_tables()) {
          // Waited for alone; an open that fails for another reason says
          // why.
          const bool free = ARCHOPEN(busy, {}, "XN");
          VANTCLOSE(Value(busy));
          if (!free) {
            ui_bridge::alert(refused);
            return false;
          }
          continue;
        }
      }
      bool again = false;
      saves_ = take_parameter_saves_after([this] { release(); }, not_done, again);
      if (!saves_) {
        if (!again) return false;
        continue;
      }
      if (const std::string busy = take_batches(batch_dirs); !busy.empty()) {
        release();
        // Given up at its question, which said why.
        if (!BatchHold::take(busy).held()) return false;
        continue;
      }
      if (no_batch_may_wait && !CONTROLPPK(true)) {
        release();
        return false;
      }
      return true;
    }
    ui_bridge::alert(refused);
    return false;
  }
  // The batches and the lock go, then the tables (a caller's stay held).
  void release() {
    batches_.clear();
    saves_.reset();
    if (!callers_) close_tables();
  }
  ~ChangeHolds() { release(); }

 private:
  // Every batch directory's batch held without waiting: "" when all are,
  // else the directory another workstation holds (nothing held then). A
  // batch whose lock cannot be had at all (a directory that is not there)
  // cannot be made or changed by anyone either.
  std::string take_batches(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
      BatchHold hold = BatchHold::try_take(dir);
      if (hold.busy()) {
        batches_.clear();
        return dir;
      }
      if (hold.held()) batches_.push_back(std::move(hold));
    }
    return {};
  }

  bool callers_ = false;
  std::unique_ptr<ParameterSaveHold> saves_;
  std::vector<BatchHold> batches_;
};

// The files a layout change copies: the three tables and the parameter file
// when it lies in the same directory.
std::vector<std::string> changed_files(const std::string& dir) {
  std::vector<std::string> files;
  for (int id : kTables) files.push_back(at(VANT_KPR(id), td::File).text());
  const std::string mem = GETMEMFILE();
  if (mem.size() > dir.size() && upper852(mem.substr(0, dir.size())) == upper852(dir))
    files.push_back(mem.substr(dir.size()));
  return files;
}

// The journalled run of a change on the held tables: `change` rewrites
// them, the indexes of `rebuilt` are built again in place, `finish` stores
// the parameters, and the journal goes, everything held throughout.
// Anything that fails is undone, still under the holds, and the operator
// is told once (`failed`, after the failure's own box said why).
bool journalled(const std::function<void()>& change, std::initializer_list<int> rebuilt,
                const std::function<bool()>& finish, const std::string& failed) {
  const std::string dir = SETARCH("15_KPR");
  const std::vector<std::string> files = changed_files(dir);
  table::commit_all();
  if (!begin_layout_change(dir, files)) {
    ui_bridge::alert(std::string("Nie można zapisać kopii zbiorów przed zmianą w katalogu "_cp) + dir + ".");
    return false;
  }
  bool ok = true;
  journal_step("layout journal");
  try {
    change();
    flush_to_disk({std::begin(kTables), std::end(kTables)});
    journal_step("layout changed");
    for (int id : rebuilt) ok = ok && ARCHOPEN(id, {}, "OI");
    if (ok && finish) ok = finish();
    if (ok) ok = end_layout_change(dir);
  } catch (...) {
    if (!undo_held_layout_change(dir)) let_go_of_layout_journal();
    throw;
  }
  if (!ok) {
    if (undo_held_layout_change(dir)) {
      if (!failed.empty()) ui_bridge::alert(failed);
    } else {
      ui_bridge::alert(std::string("Zmiana nie została dokończona;zostanie wycofana przy następnym uruchomieniu "
                                   "modułu."_cp));
    }
  }
  return ok;
}

// Every record of the area, hidden ones too, in file order.
template <typename F>
void each_record(table::Area& a, F&& f) {
  const uint32_t n = a.reccount();
  for (uint32_t r = 1; r <= n; ++r) {
    a.go_to(r);
    f(r, n);
  }
}

void progress(std::string_view title, uint32_t done, uint32_t total) {
  if (done == 1 || done == total || done % 64 == 0) ODOMETER1(title, "", double(total), double(done));
}

Value static_text(std::string text, int row, int col) {
  Value label = Value::block([text = std::move(text)](std::span<Value>) { return Value(text); });
  return BUTTONNEW(label, {}, {}, row, col, button::Static);
}

}  // namespace

std::string resize_code(std::string_view code, int length) {
  std::string t(rtrim(code));
  if (int(t.size()) > length) return t.substr(0, size_t(length));
  return t + std::string(size_t(length) - t.size(), '0');
}

bool code_fits(std::string_view code, int length) {
  std::string_view t = rtrim(code);
  if (int(t.size()) <= length) return true;
  return t.substr(size_t(length)).find_first_not_of("0 ") == std::string_view::npos;
}

DefinitionCode convert_definition(std::string_view code, std::string_view mask, int old_length, int new_length) {
  DefinitionCode d{std::string(code), std::string(mask)};
  const int len = int(rtrim(code).size());
  if (len <= new_length && len != old_length) return d;
  d.code = resize_code(code, new_length);
  std::string m(rtrim(mask));
  auto hashes = [&] { return int(std::count(m.begin(), m.end(), '#')); };
  while (hashes() > new_length) {
    m.pop_back();
    while (!m.empty() && m.back() == '-') m.pop_back();
  }
  m += std::string(size_t(std::max(0, new_length - hashes())), '#');
  d.mask = m;
  return d;
}

bool VALIDDLK(int length) {
  struct Check {
    int id;
    std::string_view title;
    const char* name;
  };
  const Check checks[] = {{kpr_table::ColumnRegister, "Proszę czekać trwa kontrola KSO..."_cp, "KSO"},
                          {kpr_table::Book, "Proszę czekać trwa kontrola obrotów..."_cp, "KPROBR"},
                          {kpr_table::ColumnDefinitions, "Proszę czekać trwa kontrola definicji planu kont..."_cp,
                           "DEFPLK"}};
  ScreenKeeper screen;
  for (const Check& c : checks) {
    table::Area& a = table::area(c.id);
    const std::string title(c.title);
    bool fits = true;
    const uint32_t n = a.reccount();
    for (uint32_t r = 1; r <= n && fits; ++r) {
      a.go_to(r);
      progress(title, r, n);
      fits = code_fits(code_of(a), length);
    }
    if (!fits) {
      ui_bridge::alert(std::string("Nie można zmniejszyć długości kolumny,;ponieważ w tabeli "_cp) + c.name +
                       std::string(" występują zapisy;na kolumnach o większej długości."_cp));
      return false;
    }
  }
  return true;
}

void CONVDEF(int length) {
  table::Area& a = table::area(kpr_table::ColumnDefinitions);
  Value mask = a.get("STRUKT");
  DefinitionCode d = convert_definition(code_of(a), mask.is_text() ? mask.text() : std::string(), code_length(), length);
  if (d.code != code_of(a)) a.put("KONTO", Value(d.code));
  if (mask.is_text() && d.mask != mask.text()) a.put("STRUKT", Value(d.mask));
}

void CHANGEDLK(int length) {
  ScreenKeeper screen;
  // The record order walks every record once whatever the codes become.
  auto resize_all = [length](int id, std::string_view title) {
    table::Area& a = table::area(id);
    each_record(a, [&](uint32_t r, uint32_t n) {
      progress(title, r, n);
      const std::string c = code_of(a);
      if (resize_code(c, length) != rtrim(c)) a.put("KONTO", Value(resize_code(c, length)));
    });
  };
  resize_all(kpr_table::ColumnRegister, "Proszę czekać trwa modyfikacja KSO..."_cp);
  resize_all(kpr_table::Book, "Proszę czekać trwa modyfikacja obrotów..."_cp);
  table::Area& defs = table::area(kpr_table::ColumnDefinitions);
  const std::string defs_title = std::string("Proszę czekać trwa modyfikacja definicji planu kont..."_cp);
  each_record(defs, [&](uint32_t r, uint32_t n) {
    progress(defs_title, r, n);
    CONVDEF(length);
  });
  for (int id : kTables) table::area(id).set_order(1);
}

bool change_code_length(int length) {
  recover_postings();
  recover_layout_change();
  ChangeHolds holds;
  if (!holds.take(kLockRefusedLength, std::string("Zmiana długości kolumny nie została wykonana."_cp), true))
    return false;
  if (length < code_length() && !VALIDDLK(length)) return false;
  const Value previous = vars::get("MEMDLK");
  const bool ok = journalled(
      [length] { CHANGEDLK(length); }, {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions},
      [length] {
        vars::set("MEMDLK", Value(length));
        return KPRVARSAVE();
      },
      std::string("Zmiana długości kolumny nie została wykonana.;Zbiory i parametry są takie jak przed zmianą."_cp));
  // Undone, the session keeps the length it had.
  if (!ok) vars::set("MEMDLK", previous);
  return ok;
}

void FKASETDLK() {
  if (!user_right(0) || !CONTROLPPK(true)) return;
  auto length = std::make_shared<Value>(Value(code_length()));
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return true;
    const bool final_pass = a.size() >= 2 && a[1].is_logical() && a[1].logical();
    const Value v = g->var_get();
    const int n = v.is_number() ? to_int(v.number()) : 0;
    if (!v.is_number() || n < 5 || n > 13) {
      ui_bridge::alert(std::string("Długość konta musi się zawierać w przedziale od 5 do 13 znaków."_cp));
      return false;
    }
    if (!final_pass) return true;
    if (!CONTROLPPK(true)) return false;
    if (n == code_length()) {
      ui_bridge::alert(std::string("Wprowadzona długość kolumny jest równa istniejącej."_cp));
      return true;
    }
    return change_code_length(n);
  });
  Array fields;
  fields.push_back(static_text(std::string("Dotychczasowa długość kolumny: "_cp) + str(code_length(), 2), 0, 0));
  fields.push_back(ALERTGET(cell_block(length), "MEMDLK", "99", {}, post,
                            Value(std::string("         Nowa długość kolumny: "_cp)), {}, Value("memdlk"), {}, 1, 0));
  fields.push_back(BUTTONOK({}, {}, 3, 14));
  fields.push_back(BUTTONCANCEL({}, {}, 3, 20));
  std::vector<Value> args{Value(std::string("Zmiana długości kolumny"_cp)), Value::array(std::move(fields))};
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1) return;
  vars::set("MEMDLK", Value(int(length->number())));
  KPRVARSAVE();
}

bool CHECKBK() {
  if (!CONTROLPPK(true)) return false;
  const int selected = table::current_area();
  close_tables();
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "HE") || !ARCHOPEN(kpr_table::Book, {}, "HE")) {
    close_tables();
    table::select(selected);
    return true;
  }
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  reg.set_order(1);
  bool register_used = false;
  for (reg.seek(Value("12"), true); !reg.eof() && left(code_of(reg), 2) == "12" && !register_used; reg.skip(1)) {
    double sum = std::fabs(reg.get("BOMA").number()) + std::fabs(reg.get("BOWN").number());
    for (const char* side : {"MA", "WN"})
      for (int m = 1; m <= 13; ++m) sum += std::fabs(reg.get(side + std::string(m < 10 ? "0" : "") + std::to_string(m)).number());
    register_used = std::round(sum * 100) != 0;
  }
  table::Area& book = table::area(kpr_table::Book);
  book.set_order(1);
  book.seek(Value("12"), true);
  const bool book_used = !book.eof() && left(code_of(book), 2) == "12";
  close_tables();
  table::select(selected);
  if (!register_used && !book_used) return true;
  const std::string where = register_used && book_used ? std::string("KSO i obrotów"_cp)
                            : register_used            ? std::string("KSO")
                                                       : std::string("obrotów"_cp);
  ui_bridge::alert(std::string("Usunięcie kolumny \"Koszty reprezentacji i reklamy\";nie może zostać wykonane, "
                               "ponieważ na kolumnie tej;istnieją zapisy w tabelach: "_cp) +
                   where + std::string(";Proszę usunąć zapisy, a następnie ponowić próbę."_cp));
  return false;
}

std::string layout_change_month(std::string_view year_start, std::string_view month) {
  const std::string year(left(year_start, 4));
  if (val(year) >= 2008) return "200801";
  return year + std::string(right(padl(alltrim(month), 2, '0'), 2));
}

bool CHANGEBK(const std::function<bool()>& before_done, bool no_batch_may_wait) {
  ScreenKeeper screen;
  if (!tables_held()) {
    recover_postings();
    recover_layout_change();
  }
  ChangeHolds holds;
  if (!holds.take(kLockRefused2007,
                  std::string("Usunięcie kolumny \"Koszty reprezentacji i reklamy\" nie zostało wykonane."_cp),
                  no_batch_may_wait))
    return false;
  const std::string previous = text_var("MEMCHNGBK");
  auto change = [] {
    struct Step {
      int id;
      std::string_view name;
    };
    const Step steps[] = {{kpr_table::ColumnRegister, "KSO"},
                          {kpr_table::Book, "Obrotów"_cp},
                          {kpr_table::ColumnDefinitions, "Definicji Planu Kont"}};
    for (const Step& s : steps) {
      table::Area& a = table::area(s.id);
      a.set_order(1);
      // The records of each column are found before any code changes, so
      // that a renumbered record is neither met again nor skipped.
      std::vector<uint32_t> column[17];
      each_record(a, [&](uint32_t r, uint32_t) {
        const std::string c = code_of(a);
        if (c.size() >= 2 && is_digit(c[0]) && is_digit(c[1])) {
          const int col = (c[0] - '0') * 10 + (c[1] - '0');
          if (col >= 12 && col <= 16) column[col].push_back(r);
        }
      });
      for (uint32_t r : column[12]) {
        a.go_to(r);
        if (!a.deleted()) a.delete_record();
      }
      WINDOW(10, 12, 13, 67, Value(2));
      console().write(11, 14, padc(std::string("Proszę czekać trwa modyfikacja "_cp) + std::string(s.name), 52),
                      public_attr("C_S"));
      for (int col = 13; col <= 16; ++col)
        for (uint32_t r : column[col]) {
          a.go_to(r);
          const std::string c = code_of(a);
          console().write(12, 26, padr("Kolumny: " + std::string(rtrim(c)), 40), public_attr("C_S"));
          a.put("KONTO", Value(std::to_string(col - 1) + c.substr(2)));
        }
    }
    vars::set("MEMCHNGBK", Value(layout_change_month(text_var("MEMMC"), text_var("MEMMM"))));
  };
  // The book's printed-column order follows MEMCHNGBK, set by the change.
  // Its callers tell a failure.
  const bool ok = journalled(change, {kpr_table::Book}, before_done, {});
  if (!ok) {
    vars::set("MEMCHNGBK", Value(previous));
    return false;
  }
  ui_bridge::alert(std::string(
      "Zakończono dostosowanie księgi do zmienionych przepisów.;Została usunięta kolumna 12 - \"koszty reprezentacji;"
      "i reklamy\", numery kolumn od 13 do 16 zostały zmienione;na numery od 12 do 15.;Proszę pamiętać o "
      "przystosowaniu algorytmów do nowych;definicji kolumn."_cp));
  return true;
}

void FKASETBK12(int button) {
  if (!CHECKBK()) return;
  std::string question = std::string(
      "Usunięcie kolumny 12 - koszty reprezentacji;i reklamy w celu dostosowania księgi do ;przepisów "
      "obowiązujących w roku 2007.;Zmiana spowoduje przenumerowanie kolejnych ;(od 13 do 16) kolumn księgi.;"
      "UWAGA !;"_cp);
  question += button == 1 ? std::string("Operacja jest nieodwracalna, ale można ją;wykonać w późniejszym terminie "
                                        "poprzez wybór;opcji: Administracja -> Parametry systemu ->;Dostosowanie do "
                                        "przepisów roku 2007."_cp)
                          : std::string("Operacja jest nieodwracalna."_cp);
  std::vector<Value> args{Value(question), make_array({Value("Wykonanie"), Value("Rezygnacja")}), Value(),
                          Value(button == 1 ? 1 : 2)};
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1) return;
  if (!CHANGEBK([] { return KPRVARSAVE(); }, true))
    ui_bridge::alert(std::string("Wykonanie funkcji nie powiodło sie."_cp));
}

bool OLDDPK() {
  std::string dir;
  if (functions::exists("SETDRVRPATH")) {
    Value args[] = {Value("15_KPR")};
    Value r = functions::call("SETDRVRPATH", args);
    if (r.is_text()) dir = r.text();
  }
  const int selected = table::current_area();
  table::Area& defs = table::area(kpr_table::ColumnDefinitions);
  // The definitions may be open for the year in use; the test reads those
  // of the data set's own directory.
  const bool was_open = defs.used(), was_exclusive = was_open && defs.exclusive();
  if (was_open) VANTCLOSE(Value(kpr_table::ColumnDefinitions));
  bool old_layout = true;
  if (ARCHOPEN(kpr_table::ColumnDefinitions, {}, "HE", {}, Value(dir))) {
    defs.set_order(1);
    defs.seek(Value("14"), true);
    old_layout = !defs.eof() && left(code_of(defs), 2) == "14";
    VANTCLOSE(Value(kpr_table::ColumnDefinitions));
  }
  if (was_open) ARCHOPEN(kpr_table::ColumnDefinitions, {}, was_exclusive ? "XE" : "HE");
  table::select(selected);
  if (old_layout) return true;
  if (alltrim(text_var("MEMCHNGBK")).empty()) {
    vars::set("MEMCHNGBK", Value(text_var("MEMMC")));
    KPRVARSAVE();
  }
  return false;
}

void register_column_layout_functions() {
  functions::add("FKASETDLK", [](std::span<Value>) -> Value {
    FKASETDLK();
    return {};
  });
  functions::add("VALIDDLK", [](std::span<Value> a) -> Value { return VALIDDLK(to_int(arg(a, 1).number())); });
  functions::add("CHANGEDLK", [](std::span<Value> a) -> Value {
    CHANGEDLK(to_int(arg(a, 1).number()));
    return {};
  });
  functions::add("CONVDEF", [](std::span<Value> a) -> Value {
    CONVDEF(to_int(arg(a, 1).number()));
    return {};
  });
  functions::add("CHECKBK", [](std::span<Value>) -> Value { return CHECKBK(); });
  functions::add("FKASETBK12", [](std::span<Value> a) -> Value {
    FKASETBK12(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 2);
    return {};
  });
  functions::add("CHANGEBK", [](std::span<Value>) -> Value { return CHANGEBK(); });
  functions::add("OLDDPK", [](std::span<Value>) -> Value { return OLDDPK(); });
  register_layout_journal_functions();
}

}  // namespace kpr
