#include "ledger/ledger_parameters.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "data/table_opener.h"
#include "framework/data_sets/restore_marks.h"
#include "framework/errors/error_texts.h"
#include "framework/startup/startup.h"
#include "framework/settings/workstation_settings.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/byte_locks.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

// Rows of the working list.
enum Row : size_t {
  kMonth = 1, kAmountPicture, kCodeLength, kKeepCopies, kCheckRegister, kCopyLine, kZeroLines, kEditorLayout,
  kRowsPerLine, kDocumentWidth, kDescriptionWidth, kCustomerWidth, kAddressWidth, kRemarksWidth, kPrintZeros,
  kContinuousPages, kLastPage, kInvestmentsWidth, kNewLayout, kSeparators
};
constexpr size_t kRows = kSeparators;

// The parameter each row stores into (row 19 stores nothing).
constexpr const char* kRowParameter[kRows + 1] = {
    nullptr,   "MEMMM",   "MEMWAR",  "MEMDLK",  "MEMRENAM",   "MEMKSO",  "MEMPOWT", "MEMDEKR0", "MEMTYPE", "MEMLWD",
    "MEMDLFW", "MEMDLTW", "MEMDLKW", "MEMDLAW", "MEMDLUW",    "MEMZERA", "MEMCONT", "MEMLASTPAG", "MEMDL16",
    "MEMCHNGBK", "MEMFILLCHR"};

const std::string kDefaultPicture = "9,999,999.99";


std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

std::string current_month() { return STRMCFIN(std::stoi(dtos(today()).substr(4, 2))); }
std::string current_year() { return dtos(today()).substr(0, 4); }

bool file_exists(const std::string& family_path) { return paths::find_existing(family_path).has_value(); }

// The parameter file holds the MEM variables only: nothing else in it (an
// installation directory, say) may replace a value of the running program.
void read_parameter_file(const std::string& file) { restore_parameter_file(file); }

// Which file stands at a path, and whether anyone replaced or rewrote it:
// the cheap look before each menu item.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<FileIdentity> identity_of(const std::string& host) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// What another workstation's change of a parameter file moves this
// session by: the year start and processing month (a month or year
// close, the processing month changed), the column-code length and the
// month the new book layout applies from (a column-layout change).
constexpr const char* kFollowed[] = {"MEMMC", "MEMMM", "MEMDLK", "MEMCHNGBK"};
constexpr size_t kFollowedCount = std::size(kFollowed);
// As a file holds them; a value the file lacks is none.
using FollowedValues = std::array<std::optional<std::string>, kFollowedCount>;

// The values this session last read from or wrote to a parameter file, by
// the file's host path (the current year's and an archived year's are two
// files): what the file held, or where it held nothing, what the session
// took instead; the identity is the file's as it was looked at then, when
// known; the restore mark is its directory's as it was before the file
// was read.
struct SeenMonths {
  std::optional<FileIdentity> identity;
  FollowedValues values;
  std::string restore_mark;
};

// The directory of a file (family form), with its trailing backslash.
std::string directory_of_file(const std::string& family_path) {
  const size_t cut = family_path.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : family_path.substr(0, cut + 1);
}

std::map<std::string, SeenMonths>& seen_files() {
  static std::map<std::string, SeenMonths> seen;
  return seen;
}

std::string value_text(const Value& v) {
  if (v.is_text()) return trimmed(v.text());
  if (v.is_number()) return std::to_string(to_int(v.number()));
  return {};
}

FollowedValues values_among(const std::vector<mem::Variable>& list) {
  FollowedValues out;
  for (size_t i = 0; i < kFollowedCount; ++i)
    for (const mem::Variable& v : list)
      if (v.name == kFollowed[i]) out[i] = value_text(v.value);
  return out;
}

// The values the session works with, where the file gave none.
FollowedValues with_session_values(FollowedValues values) {
  for (size_t i = 0; i < kFollowedCount; ++i)
    if (!values[i]) values[i] = value_text(vars::get(kFollowed[i]));
  return values;
}

// The values the file holds now; nothing when it cannot be read.
std::optional<FollowedValues> values_in(const std::string& host) {
  std::string image;
  if (paths::read_inside(host, image, mem::kMostMemFileBytes) != 0) return std::nullopt;
  std::vector<mem::Variable> list;
  if (!mem::parse(image, list)) return std::nullopt;
  return values_among(list);
}

// What moved the parameter file on since this session last saw it.
ParametersMoved& last_move() {
  static ParametersMoved move = ParametersMoved::No;
  return move;
}

// Whether a restore put files into the file's directory since the session
// read it, or the file's values differ from what the session saw in it.
// An unchanged identity spares the read; a file never seen, gone or
// unreadable tells nothing to follow.
ParametersMoved changed_since_seen(const std::string& family_path, bool trust_identity) {
  const std::string host = paths::to_host(family_path);
  auto it = seen_files().find(host);
  if (it == seen_files().end()) return ParametersMoved::No;
  if (restore_marks::of(directory_of_file(family_path)) != it->second.restore_mark) return ParametersMoved::Restored;
  // Taken before the read: a change in between shows as a new identity
  // next time and is read then.
  const std::optional<FileIdentity> identity = identity_of(host);
  if (!identity) return ParametersMoved::No;
  if (trust_identity && it->second.identity && *identity == *it->second.identity) return ParametersMoved::No;
  const auto now = values_in(host);
  if (!now) return ParametersMoved::No;
  // A value the file holds and the session saw otherwise.
  auto moved = [&](size_t i) { return (*now)[i] && *(*now)[i] != it->second.values[i]; };
  if (moved(0) || moved(1)) return ParametersMoved::Month;
  if (moved(2) || moved(3)) return ParametersMoved::Layout;
  it->second.identity = identity;
  return ParametersMoved::No;
}

std::optional<FollowedMonths>& followed_months() {
  static std::optional<FollowedMonths> months;
  return months;
}

// The session follows what moved the file on: it reads the parameters
// again, and after a restore forgets which tables it found in order (the
// restored ones may be of another structure). The months it held before
// and holds after are kept: a batch of the month left behind is refused
// later with the reason.
void follow(ParametersMoved move) {
  last_move() = move;
  const std::string start = trimmed(text_var("MEMMC")), month = trimmed(text_var("MEMMM"));
  if (move == ParametersMoved::Restored) ERASECHECKED();
  read_parameters_again();
  const std::string now_start = trimmed(text_var("MEMMC")), now_month = trimmed(text_var("MEMMM"));
  if (move == ParametersMoved::Month && (start != now_start || month != now_month))
    followed_months() = FollowedMonths{start, month, now_start, now_month};
  else if (move == ParametersMoved::Restored)
    followed_months().reset();
}

// Held from the look at a parameter file to the write that depends on it,
// by every workstation of the installation. It lies in the installation's
// directory, not among a data set's files, which backups and restores
// take whole.
constexpr std::string_view kParameterSaveLock = "\\TQ\\INSTAL\\KPRMEM.LCK";

// The holds of the lock this session has taken for an operation that
// writes the parameter file among other files: its saves meanwhile take
// the lock no second time (a second lock of this process on the file
// would wait for the first).
int g_saves_held_here = 0;

std::string parameter_lock_host() { return paths::to_host(kParameterSaveLock); }

// Why the lock cannot be had at all (no file can be made there, a
// directory in its place).
std::string parameter_lock_refused(int error) {
  return std::string("Brak dostępu do zbioru "_cp) + std::string(kParameterSaveLock) + ";" +
         ERRDOSDESC(files::dos_error_code(error, parameter_lock_host()));
}

enum class Saved { Yes, No, ChangedElsewhere };

Saved save_parameters() {
  const std::string file = GETMEMFILE();
  const std::string host = paths::to_host(file);
  Saved result = Saved::No;
  ParametersMoved moved = ParametersMoved::No;
  {
    std::optional<table::LockFileHold> lock;
    if (g_saves_held_here == 0) lock.emplace(parameter_lock_host());
    if (lock && !lock->held()) {
      // The wait for another workstation's save was given up in its box;
      // a lock that cannot be taken at all refuses the save just the
      // same, and says why.
      if (lock->open_error())
        ui_bridge::alert(parameter_lock_refused(lock->open_error()) +
                         std::string(";Parametry nie zostały zapisane."_cp));
      return Saved::No;
    }
    // Under the lock a restore holds while it replaces the set: the mark
    // looked at is the one the file written over belongs to.
    moved = changed_since_seen(file, false);
    if (moved != ParametersMoved::No) {
      result = Saved::ChangedElsewhere;
    } else {
      const std::string mark = restore_marks::of(directory_of_file(file));
      vars::set("MEMROK", Value(today()));
      if (VARSAVE(file, "MEM*")) {
        result = Saved::Yes;
        seen_files()[host] = SeenMonths{identity_of(host), with_session_values({}), mark};
      }
    }
  }
  // Never the old month, nor the data set before a restore, over the
  // other workstation's: this one follows.
  if (result == Saved::ChangedElsewhere) follow(moved);
  GETTEXT();
  // The header shows the new status text beside the title it had.
  RAMA0(Value(header_title()));
  return result;
}

Value& row_value(Value& list, size_t row) { return at_ref(at_ref(list, row), 1); }
const Value& row_value(const Value& list, size_t row) { return at(at(list, row), 1); }

// A value callback over a row of the working list.
Value row_block(Value list, size_t row) {
  return Value::block([list, row](std::span<Value> a) mutable -> Value {
    Value& v = row_value(list, row);
    if (!a.empty()) v = a[0];
    return v;
  });
}

Value static_text(std::string text, int row, int col) {
  Value label = Value::block([text = std::move(text)](std::span<Value>) { return Value(text); });
  return BUTTONNEW(label, {}, {}, row, col, button::Static);
}

Value check_box(Value list, size_t r, std::string label, std::string help, int row, int col) {
  Value shown = Value::block([list, r, label](std::span<Value>) {
    return Value(std::string(row_value(list, r).logical() ? "[X]" : "[ ]") + label);
  });
  Value toggle = Value::block([list, r](std::span<Value>) mutable -> Value {
    Value& v = row_value(list, r);
    v = Value(!v.logical());
    return {};
  });
  return BUTTONNEW(shown, toggle, Value(std::move(help)), row, col, button::CheckBox);
}

Value radio(Value list, size_t r, Value value, std::string label, std::string help, int row, int col) {
  Value shown = Value::block([list, r, value, label](std::span<Value>) {
    return Value(std::string(row_value(list, r).same(value) ? "(*)" : "( )") + label);
  });
  Value choose = Value::block([list, r, value](std::span<Value>) mutable -> Value {
    row_value(list, r) = value;
    return {};
  });
  return BUTTONNEW(shown, choose, help.empty() ? Value() : Value(std::move(help)), row, col, button::Radio);
}

BGet* field_of(std::span<Value> a) { return a.empty() ? nullptr : as_get(a[0]); }

// Runs a form in a dialog box; true when it was confirmed.
bool run_form(const std::string& title, Array fields) {
  std::vector<Value> args{Value(title), Value::array(std::move(fields))};
  return functions::call("MYALERT", std::span<Value>(args)).number() == 1;
}

bool old_layout_for_processing_month() {
  const std::string change = text_var("MEMCHNGBK");
  return change.empty() || std::string(left(text_var("MEMMC"), 4)) + text_var("MEMMM") < change;
}

int longest_label(const Value& list, size_t first) {
  int n = 0;
  for (size_t r = std::max<size_t>(first, 1); r <= kRows; ++r)
    n = std::max(n, int(at(at(list, r), 2).text().size()));
  return n;
}

std::string range_message(int low, int high) {
  return std::string("Długość pola musi być zawarta w przedziale od "_cp) + str(low, 2) + " do " + str(high, 3);
}

// A number field with bounds; the upper bound may be worked out when the
// field is left.
Value bounded_field(Value list, size_t r, std::string prompt, int digits, std::function<int()> low, int high,
                    int row, int col) {
  Value post = Value::block([low, high](std::span<Value> a) -> Value {
    BGet* g = field_of(a);
    if (!g) return true;
    const double v = g->var_get().number();
    if (v < low() || v > high) {
      ui_bridge::alert(range_message(low(), high));
      return false;
    }
    return true;
  });
  if (!row_value(list, r).is_number()) row_value(list, r) = Value(0);
  return ALERTGET(row_block(list, r), kRowParameter[r], replicate("9", digits), {}, post, Value(std::move(prompt)),
                  {}, {}, {}, row, col);
}

}  // namespace

const std::vector<std::string>& ledger_parameter_names() {
  static const std::vector<std::string> names = {
      "MEMMM",  "MEMMC",   "MEMRENAM", "MEMKSO",  "MEMPOWT", "MEMDEKR0", "MEMTYPE",    "MEMWAR",
      "MEMROK", "MEMDLK",  "MEMLWD",   "MEMDLFW", "MEMDLTW", "MEMDLKW",  "MEMDLAW",    "MEMDL16",
      "MEMDLUW", "MEMZERA", "MEMLASTPAG", "MEMCONT", "MEMCHNGBK", "MEMFILLCHR"};
  return names;
}

bool KPRINITMEM() {
  for (const auto& name : ledger_parameter_names()) vars::declare_public(name, name == "MEMROK" ? Value(Date{}) : Value(false));
  vars::set("MEMMM", Value(current_month()));
  if (trimmed(text_var("MEMMC")).empty()) vars::set("MEMMC", Value(current_year() + "01"));
  vars::set("MEMRENAM", Value(true));
  vars::set("MEMKSO", Value(true));
  vars::set("MEMPOWT", Value(true));
  vars::set("MEMDEKR0", Value(true));
  vars::set("MEMTYPE", Value(true));
  vars::set("MEMWAR", Value(kDefaultPicture));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMLWD", Value(2));
  vars::set("MEMDLFW", Value(14));
  vars::set("MEMDLTW", Value(15));
  vars::set("MEMDLKW", Value(16));
  vars::set("MEMDLAW", Value(18));
  vars::set("MEMDL16", Value(5));
  vars::set("MEMDLUW", Value(13));
  vars::set("MEMZERA", Value(true));
  vars::set("MEMLASTPAG", Value(0));
  vars::set("MEMCONT", Value(false));
  vars::set("MEMCHNGBK", Value(std::string()));
  vars::set("MEMFILLCHR", Value(false));

  bool first_run = false;
  const std::string file = GETMEMFILE();
  if (!file_exists(file)) {
    KPRVARSAVE();
    first_run = true;
  } else {
    read_parameter_file(file);
  }
  if (trimmed(text_var("MEMMC")).empty() || trimmed(text_var("MEMMM")).empty()) first_run = true;
  if (first_run) FKA_SET_PRZ(true);
  INIKLMEM();
  return !trimmed(text_var("MEMMC")).empty() && !trimmed(text_var("MEMMM")).empty();
}

bool KPRVARSAVE() { return save_parameters() == Saved::Yes; }

// A second lock of this process on the file would be refused (or, let go,
// would let the first go with it): a hold inside a hold is the outer one's.
ParameterSaveHold::ParameterSaveHold() : nested_(g_saves_held_here > 0) {
  if (!nested_) lock_ = std::make_unique<table::LockFileHold>(parameter_lock_host(), false);
  if (held()) ++g_saves_held_here;
}

ParameterSaveHold::~ParameterSaveHold() {
  if (held()) --g_saves_held_here;
}

bool ParameterSaveHold::held() const { return nested_ || lock_->held(); }

int ParameterSaveHold::open_error() const { return nested_ ? 0 : lock_->open_error(); }

std::string ParameterSaveHold::refusal() const { return parameter_lock_refused(open_error()); }

bool wait_for_parameter_saves() {
  const table::LockFileHold lock(parameter_lock_host());
  return lock.held();
}

std::unique_ptr<ParameterSaveHold> take_parameter_saves_after(const std::function<void()>& release,
                                                             const std::string& not_done, bool& again) {
  again = false;
  auto saves = std::make_unique<ParameterSaveHold>();
  if (saves->held()) return saves;
  const bool busy = saves->busy();
  const std::string why = saves->refusal();
  saves.reset();
  release();
  if (!busy) {
    ui_bridge::alert(why + ";" + not_done);
    return nullptr;
  }
  again = wait_for_parameter_saves();
  return nullptr;
}

void restore_parameter_file(const std::string& family_path, PrivateScope* into_privates) {
  const std::string host = paths::to_host(family_path);
  // Both looked at before the read: a change in between shows next time.
  const std::string mark = restore_marks::of(directory_of_file(family_path));
  const std::optional<FileIdentity> identity = identity_of(host);
  std::vector<mem::Variable> taken;
  if (!mem::restore(family_path, mem::Names::prefix("MEM"), into_privates, &taken)) return;
  seen_files()[host] = SeenMonths{identity, with_session_values(values_among(taken)), mark};
}

ParametersMoved parameters_moved() {
  const ParametersMoved move = changed_since_seen(GETMEMFILE(), true);
  if (move != ParametersMoved::No) follow(move);
  return move;
}

bool processing_month_moved() { return parameters_moved() != ParametersMoved::No; }

std::optional<FollowedMonths> months_followed_from_elsewhere() {
  const std::optional<FollowedMonths>& f = followed_months();
  if (!f || f->start_after != trimmed(text_var("MEMMC")) || f->month_after != trimmed(text_var("MEMMM")))
    return std::nullopt;
  return f;
}

std::string parameters_changed_elsewhere_text() {
  if (last_move() == ParametersMoved::Restored)
    return std::string("Zbiory zestawu danych zostały odtworzone z archiwum na innym stanowisku.;"
                       "Parametry przetwarzania odczytano ponownie."_cp);
  if (last_move() == ParametersMoved::Layout)
    return std::string("Długość lub układ kolumn księgi zostały zmienione na innym stanowisku.;"
                       "Parametry przetwarzania odczytano ponownie."_cp);
  return std::string("Miesiąc księgowy został zmieniony na innym stanowisku.;Parametry przetwarzania odczytano ponownie."_cp);
}

std::string parameter_save_lock_file() { return std::string(kParameterSaveLock); }

void SPRMEM() {
  const std::string file = GETMEMFILE();
  if (file_exists(file)) read_parameter_file(file);
  if (!vars::get("MEMMM").is_text()) vars::set("MEMMM", Value(current_month()));
  if (!vars::get("MEMPOWT").is_logical()) vars::set("MEMPOWT", Value(false));
  if (!vars::get("MEMDEKR0").is_logical()) vars::set("MEMDEKR0", Value(true));
  if (!vars::get("MEMTYPE").is_logical()) vars::set("MEMTYPE", Value(true));
  if (!vars::get("MEMWAR").is_text()) vars::set("MEMWAR", Value(std::string("99,999,999,999.99")));
  KPRVARSAVE();
}

bool INIC_PAR(Value& list, int* label_width, int first, int) {
  const std::string file = GETMEMFILE();
  if (!file_exists(file)) {
    const std::string question =
        std::string("Brak zbioru parametrów "_cp) + file + std::string("!; Założyć zbiór z wartościami domyślnymi ?"_cp);
    if (ui_bridge::alert(question, {"Tak", "Nie"}) != 1) return false;
    KPRINITMEM();
  } else {
    read_parameter_file(file);
  }
  const std::string investments = old_layout_for_processing_month() ? "16" : "15";
  const std::string labels[kRows + 1] = {
      "",
      std::string("Rok i miesiąc księgowania"_cp),
      std::string("Format wyświetlania kwoty"_cp),
      std::string("Długość kolumny"_cp),
      std::string("Zachowanie kopii dowodów PK"_cp),
      "Kontrola istnienia w definicji kolumn",
      "Przepisanie pozycji do dopisywanej pozycji",
      "Dozwolone zerowe dekrety",
      std::string("Sposób odświetlania dowodów"_cp),
      std::string("Liczba wierszy jednej pozycji księgi"_cp),
      std::string("Numer dowodu księgowego"_cp),
      "Opis zdarzenia gospodarczego",
      "Nazwa kontrahenta",
      "Adres kontrahenta",
      "Uwagi",
      std::string("Drukowanie zer na wydruku księgi"_cp),
      std::string("Ciągła numeracja stron w KPR: "_cp),
      std::string("Ostatni numer strony w księdze: "_cp),
      "Kolumna " + investments + " (Inwestycje)",
      left(text_var("MEMMC"), 4) == "2007" ? std::string("Księga bez kolumny 12-koszty repr. i reklamy"_cp)
                                           : std::string(),
      std::string("Drukowanie znaków rozdzielających"_cp)};
  Array rows;
  for (size_t r = 1; r <= kRows; ++r) {
    Value value;
    if (r == kAmountPicture)
      value = Value(padl(trimmed(text_var("MEMWAR")), 17));
    else if (r == kNewLayout)
      value = Value(!trimmed(text_var("MEMCHNGBK")).empty());
    else
      value = vars::get(kRowParameter[r]);
    rows.push_back(make_array({value, Value(labels[r]), Value(std::string())}));
  }
  list = Value::array(std::move(rows));
  if (label_width) *label_width = std::max(*label_width, longest_label(list, size_t(std::max(first, 1))));
  return true;
}

bool ZAPISZ_PAR(const Value& list) {
  const std::string file = GETMEMFILE();
  if (!file_exists(file)) {
    ui_bridge::alert(std::string("Brak zbioru "_cp) + file + std::string("!; Prawdopodobnie błędnie ustawiony rok!"_cp));
    return false;
  }
  for (size_t r = 1; r <= kRows; ++r) {
    if (r == kNewLayout) continue;
    Value v = row_value(list, r);
    if (r == kAmountPicture && v.is_text()) v = Value(trimmed(v.text()));
    vars::set(kRowParameter[r], v);
  }
  const Saved saved = save_parameters();
  if (saved == Saved::ChangedElsewhere) ui_bridge::alert(parameters_changed_elsewhere_text());
  return saved == Saved::Yes;
}

std::string check_processing_month(std::string& month) {
  const std::string t = trimmed(month);
  if (t.empty()) return std::string("Przetwarzany miesiąc musi być wprowadzony."_cp);
  const int m = int(val(t));
  const std::string start = trimmed(text_var("MEMMC"));
  if (!start.empty()) {
    if (m < 1 || m > 13) return std::string("Nieprawidłowy numer miesiąca."_cp);
    if (m < MCFIN(start))
      return std::string("Miesiąc przetwarzanie musi być większy lub równy od miesiąca;początku przetwarzania."_cp);
  } else if (m < 1 || m > 11) {
    return std::string("Nieprawidłowy numer miesiąca."_cp);
  }
  month = STRMCFIN(m);
  return {};
}

void FKA_SET_PRZ(bool first_run) {
  Value list;
  int width = 0;
  if (!INIC_PAR(list, &width, int(kRowsPerLine))) return;
  width += 2;
  SPRMEM();

  const std::string year_label = "Rok rachunkowy (RRRR): ";
  const std::string picture_label = std::string("Format wyświetlania kwoty"_cp) + ": ";
  const std::string month_label = std::string("Rok i miesiąc księgowania"_cp) + ": ";
  const int line_width = std::max(width, int(picture_label.size())) + 17;
  // The label says "year and month": the year stands before the month,
  // following the year field of a first run.
  auto year_text = std::make_shared<std::string>(first_run ? current_year() : std::string(left(text_var("MEMMC"), 4)));
  auto year_label_field = std::make_shared<Value>();
  Array fields;
  if (first_run) {
    ui_bridge::alert(
        std::string("Inicjacja systemu Qev KPR.;=======================;Na kolejnym ekranie będzie można wprowadzić począt-;"
        "kowe wartości parametrów systemu.                   ;Wprowadzając  numer  miesiąca przetwarzania, należy ;"
        "wziąć pod uwagę , że ewentualny Bilans Otwarcia (BO);powinien zostać wprowadzony do miesiąca poprzedzają-;"
        "cego miesiąc, w którym będą wprowadzane pierwsze za-;pisy dotyczące zdarzeń gospodarczych (transakcji).  ;"
        "Bilans  Otwarcia  można  utworzyć  za  pomocą paczki;(Transakcje->Wprowadzanie transakcji)               ;"
        "wprowadzając  zapisy  sumaryczne  dla poszczególnych;kolumn księgi.                                      ;"
        "Po dopisaniu paczki z BO i zamknięciu miesiąca, nas-;tąpi  automatycznie  przejście do następnego miesiąca;"
        "przetwarzania.                                      "_cp),
        {"OK"});
    auto year = std::make_shared<Value>(Value(current_year()));
    Value post = Value::block([year_text, year_label_field](std::span<Value> a) -> Value {
      BGet* g = field_of(a);
      if (!g) return true;
      const std::string entered = trimmed(g->var_get().text());
      if (val(entered) <= 1900) {
        ui_bridge::alert(std::string("Błędna wartość roku przetwarzania."_cp));
        return false;
      }
      // The first run always starts the accounting year in January.
      vars::set("MEMMC", Value(padl(entered, 4, '0') + "01"));
      *year_text = padl(entered, 4, '0');
      if (BGet* shown = as_get(*year_label_field)) shown->display();
      return true;
    });
    fields.push_back(ALERTGET(cell_block(year), "ROK", "9999", {}, post, Value(year_label), {}, {}, {}, 0, 0));
  } else {
    fields.push_back(static_text(year_label + std::string(left(text_var("MEMMC"), 4)), 0, 0));
  }

  Value picture_keys = Value::block([](std::span<Value> a) -> Value {
    BGet* g = field_of(a);
    if (!g) return true;
    return g->buffer().find_first_not_of("9., ") == std::string::npos;
  });
  fields.push_back(ALERTGET(row_block(list, kAmountPicture), "MEMWAR", "", {}, {}, Value(picture_label), {}, {},
                            picture_keys, 1, 0));
  fields.push_back(static_text(replicate(std::string("─"_cp), line_width), 2, 0));
  fields.push_back(static_text(padc(std::string("Parametry w istotny sposób wpływające na przetwarzanie!"_cp), line_width), 3, 0));
  fields.push_back(static_text(padc(std::string("Dostępne jedynie dla Administratora systemu!"_cp), line_width), 4, 0));

  Value user_right_args[] = {Value(1)};
  const bool may_change_month =
      first_run || (functions::exists("USER_RIGHT") && functions::call("USER_RIGHT", user_right_args).logical());
  if (may_change_month) {
    Value& month = row_value(list, kMonth);
    if (!month.is_text() || trimmed(month.text()).empty()) month = Value(current_month());
    Value post = Value::block([](std::span<Value> a) -> Value {
      BGet* g = field_of(a);
      if (!g) return true;
      std::string m = g->var_get().is_text() ? g->var_get().text() : std::string();
      std::string refused = check_processing_month(m);
      if (!refused.empty()) {
        ui_bridge::alert(refused);
        return false;
      }
      g->var_put(Value(m));
      if (g->has_focus()) g->update_buffer();
      return true;
    });
    Value label = Value::block([month_label, year_text](std::span<Value>) { return Value(month_label + *year_text + "/"); });
    *year_label_field = BUTTONNEW(label, {}, {}, 5, 0, button::Static);
    fields.push_back(*year_label_field);
    fields.push_back(ALERTGET(row_block(list, kMonth), "MEMMM", "99", {}, post, {}, {}, {}, {}, 5,
                              int(month_label.size() + year_text->size()) + 1));
  } else {
    fields.push_back(static_text(month_label + *year_text + "/" + row_value(list, kMonth).text(), 5, 0));
  }
  const int buttons_col = std::max(0, line_width / 2 - 9);
  fields.push_back(BUTTONOK({}, {}, 7, buttons_col));
  fields.push_back(BUTTONCANCEL({}, {}, 7, buttons_col + 6));

  if (run_form("Parametry przetwarzania", std::move(fields))) ZAPISZ_PAR(list);

  // The 2007 layout change is offered by its own dialog once it exists.
  if (first_run && functions::exists("OLDDPK") && functions::exists("FKASETBK12") &&
      functions::call("OLDDPK").logical()) {
    Value args[] = {Value(1)};
    functions::call("FKASETBK12", args);
  }
}

void FKA_SET_PK() {
  Value list;
  if (!INIC_PAR(list)) return;
  SPRMEM();
  Array fields;
  fields.push_back(check_box(list, kKeepCopies, std::string(" Zachowanie kopii dowodów PK "_cp), "PS_RENAM", 0, 0));
  fields.push_back(check_box(list, kCheckRegister, " Kontrola istnienia w definicji kolumn ", "PS_KSO", 1, 0));
  fields.push_back(
      check_box(list, kCopyLine, " Przepisywanie pozycji do dopisywanej pozycji ", "PS_POWT", 2, 0));
  fields.push_back(check_box(list, kZeroLines, " Dozwolone zerowe dekrety ", "PS_0DEK", 3, 0));
  fields.push_back(static_text(std::string("   Sposób odświetlania dowodów:"_cp), 5, 0));
  fields.push_back(
      radio(list, kEditorLayout, Value(true), std::string(" Opis zdarzenia w linii bieżącej"_cp), "PS_TYPE", 6, 0));
  fields.push_back(radio(list, kEditorLayout, Value(false), std::string(" Data i dowód księgowy w linii bieżącej"_cp),
                         "PS_TYPE", 7, 0));
  fields.push_back(BUTTONOK({}, {}, 9, 12));
  fields.push_back(BUTTONCANCEL({}, {}, 9, 18));
  if (run_form(std::string("Parametry związane z dowodami PK"_cp), std::move(fields))) ZAPISZ_PAR(list);
}

void FKASETDR() {
  Value list;
  int width = 0;
  if (!INIC_PAR(list, &width, int(kRowsPerLine))) return;
  width = std::max(width + 2, 43);
  SPRMEM();
  auto label = [&](size_t r) { return padr(at(at(list, r), 2).text() + ": ", width); };
  auto fixed = [](int v) { return [v] { return v; }; };
  Array fields;
  fields.push_back(static_text(std::string("Zdarzenie gospodarcze opisane w księdze przez:"_cp), 0, 0));
  fields.push_back(radio(list, kRowsPerLine, Value(1), " jeden wiersz", "MEMLWD", 1, 0));
  fields.push_back(radio(list, kRowsPerLine, Value(2), " dwa wiersze", "MEMLWD", 2, 0));
  fields.push_back(radio(list, kRowsPerLine, Value(3), " trzy wiersze", "MEMLWD", 3, 0));
  fields.push_back(static_text(std::string("Szerokość kolumn w księdze, zawierających:"_cp), 5, 0));
  fields.push_back(bounded_field(list, kDocumentWidth, label(kDocumentWidth), 2, fixed(10), 25, 6, 0));
  fields.push_back(bounded_field(list, kDescriptionWidth, label(kDescriptionWidth), 2, fixed(13), 60, 7, 0));
  fields.push_back(bounded_field(list, kCustomerWidth, label(kCustomerWidth), 3, fixed(15), 105, 8, 0));
  fields.push_back(bounded_field(list, kAddressWidth, label(kAddressWidth), 3, fixed(10), 80, 9, 0));
  fields.push_back(bounded_field(list, kInvestmentsWidth, label(kInvestmentsWidth), 2, fixed(5), 60, 10, 0));
  // The remarks column also shows the amount of an inventory line.
  auto picture_length = [] { return int(trimmed(text_var("MEMWAR")).size()); };
  fields.push_back(bounded_field(list, kRemarksWidth, label(kRemarksWidth), 2, picture_length, 60, 11, 0));
  fields.push_back(check_box(list, kPrintZeros, std::string("Drukowanie zer na wydruku księgi"_cp) + ": ", "MEMZERA", 13, 0));
  fields.push_back(check_box(list, kSeparators, std::string("Drukowanie znaków rozdzielających"_cp) + ": ", "MEMFILLCHR", 14, 0));
  fields.push_back(check_box(list, kContinuousPages, std::string("Ciągła numeracja stron w KPR: "_cp), "MEMCONT", 15, 0));
  Value last_page = ALERTGET(row_block(list, kLastPage), "MEMLASTPAG", "999",
                             Value::block([list](std::span<Value>) mutable -> Value {
                               if (row_value(list, kContinuousPages).logical()) return true;
                               row_value(list, kLastPage) = Value(0);
                               return false;
                             }),
                             {}, Value(padr(std::string("Ostatni numer strony w księdze: "_cp), width)), {}, {}, {}, 16, 0);
  fields.push_back(last_page);
  // The buttons right under the last field: a form box holds at most 18
  // rows between the screen's header and its status line.
  fields.push_back(BUTTONOK({}, {}, 17, width / 2 - 4));
  fields.push_back(BUTTONCANCEL({}, {}, 17, width / 2 + 2));
  if (!run_form(std::string("Parametry wydruku księgi"_cp), std::move(fields))) return;
  if (!row_value(list, kContinuousPages).logical()) row_value(list, kLastPage) = Value(0);
  ZAPISZ_PAR(list);
}

void register_ledger_parameter_functions() {
  functions::add("KPRINITMEM", [](std::span<Value>) -> Value { return KPRINITMEM(); });
  functions::add("KPRVARSAVE", [](std::span<Value>) -> Value { return KPRVARSAVE(); });
  functions::add("SPRMEM", [](std::span<Value>) -> Value {
    SPRMEM();
    return {};
  });
  functions::add("INIC_PAR", [](std::span<Value> a) -> Value {
    if (a.empty()) return false;
    int width = arg(a, 2).is_number() ? to_int(arg(a, 2).number()) : 0;
    bool ok = INIC_PAR(a[0], &width, arg(a, 3).is_number() ? to_int(arg(a, 3).number()) : 1);
    if (a.size() >= 2) a[1] = Value(width);
    return ok;
  });
  functions::add("ZAPISZ_PAR", [](std::span<Value> a) -> Value { return ZAPISZ_PAR(arg(a, 1)); });
  functions::add("FKA_SET_PRZ", [](std::span<Value> a) -> Value {
    FKA_SET_PRZ(arg(a, 1).logical());
    return {};
  });
  functions::add("FKA_SET_PK", [](std::span<Value>) -> Value {
    FKA_SET_PK();
    return {};
  });
  functions::add("FKASETDR", [](std::span<Value>) -> Value {
    FKASETDR();
    return {};
  });
  functions::add("FKA_DR_PAR", [](std::span<Value>) -> Value {
    FKA_DR_PAR();
    return {};
  });
}

}  // namespace kpr
