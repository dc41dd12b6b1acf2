#include "data/table_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>
#include <optional>
#include <set>

#include "data/table_catalogue.h"
#include "data/upgrade_journal.h"
#include "framework/data_sets/locking.h"
#include "framework/errors/error_texts.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/lock_wait.h"
#include "platform/core/settings.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/byte_locks.h"
#include "platform/table/index_hold.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr {

namespace opener_testing {
std::function<int(const std::string& from, const std::string& to)> rename_hook;
}

namespace {

constexpr std::string_view kPathLock = "PATHLOCK.$$$";

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

bool exists(const std::string& family_name) { return paths::find_existing(family_name).has_value(); }

// A file's own name in a family path ("C:\KPR\KPRROCZ.DBF" -> "KPRROCZ.DBF").
std::string file_part(const std::string& family_name) {
  const size_t cut = family_name.find_last_of("\\:");
  return cut == std::string::npos ? family_name : family_name.substr(cut + 1);
}

// Renames without ever replacing a file that stands under the new name.
int rename_file(const std::string& from, const std::string& to) {
  if (opener_testing::rename_hook) return opener_testing::rename_hook(from, to);
  return paths::rename_inside(paths::to_host(from), paths::to_host(to));
}

bool erase(const std::string& family_name) {
  auto host = paths::find_existing(family_name);
  return !host || paths::remove_inside(*host) == 0;
}

// The checked-file cache: one slot per work area.
std::vector<std::string>& checked() {
  static std::vector<std::string> slots(256);
  return slots;
}

}  // namespace

// An index file is in use while any workstation holds it open: the engine
// holds its open-mode byte shared for as long as an order is open.
bool index_in_use(const std::string& family_name) {
  auto host = paths::find_existing(family_name);
  if (!host) return false;
  int fd = paths::open_inside(*host, O_RDWR);
  if (fd < 0) return errno != ENOENT;
  bool free = table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, true);
  if (free) table::unlock_range(fd, table::lock_offsets::kOpenMode, 1);
  ::close(fd);
  return !free;
}

namespace {

ErrorRef make_error(std::string description, int os_code = 0, std::string filename = {}) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = os_code ? gen::Open : 0;
  e->subsystem = "DBFNTX";
  e->description = std::move(description);
  e->os_code = os_code;
  e->filename = std::move(filename);
  return e;
}

// One call of the opener; a nested call has its own.
class OpenCall {
 public:
  OpenCall(const Value& definition, std::string_view mode) : mode_(upper(std::string(mode))) {
    if ((has('R') || has('I')) && !has('X')) mode_ += 'X';
    // The caller's definition stays untouched.
    if (definition.is_array()) {
      def_ = Value::array();
      for (auto& e : definition.arr()) def_.arr().push_back(e);
      if (def_.arr().size() < 9) def_.arr().resize(9);
      Value indexes = Value::array();
      if (at(def_, td::Indexes).is_array())
        for (auto& i : at(def_, td::Indexes).arr()) {
          Value copy = Value::array(i.is_array() ? i.arr() : Array{});
          copy.arr().resize(4);
          if (!at(copy, idx::Key).is_text()) at_ref(copy, idx::Key) = std::string();
          if (!at(copy, idx::Unique).is_logical()) at_ref(copy, idx::Unique) = false;
          if (!at(copy, idx::For).is_text()) at_ref(copy, idx::For) = std::string();
          indexes.arr().push_back(copy);
        }
      at_ref(def_, td::Indexes) = indexes;
    }
  }

  bool run();

 private:
  // How a build of indexes ended: built (or, for mend_orders, every index
  // fits), one built again after its walk, another workstation holding an
  // index alone (busy_ names it), or failed.
  enum class Built { Done, Mended, Busy, Failed };

  bool has(char c) const { return mode_.find(c) != std::string::npos; }
  bool quiet() const { return has('E'); }
  bool fail(std::string context, ErrorRef e = nullptr);
  bool use();
  // Tries `settled` until it answers true, waiting and asking as for a
  // table another workstation holds; false when the operator gave up.
  bool wait_while_held(const std::function<bool()>& settled);
  // The recovery of a dead workstation's upgrade of the table, and whether
  // one is under way elsewhere.
  UpgradeLeft upgrade_left();
  bool create_missing();
  bool upgrade();
  bool indexes_built();
  std::string index_file(size_t i) const;
  Built make_indexes(std::vector<size_t> which = {}, std::vector<table::IndexHold> holds = {});
  bool open_indexes();
  bool keys_match();
  Built mend_orders(std::set<size_t>& mended);
  bool wait_while_busy();
  void close_area();
  std::string temp_base() const;

  std::string mode_;
  Value def_;
  int area_ = 0;
  std::string alias_, dir_, dbf_, dbt_;
  StructureCheck check_;
  bool have_target_ = false;
  bool is_new_ = false;
  ErrorRef error_;
  std::string busy_;  // the index another workstation holds alone
  bool keep_area_ = false;  // a failure leaves the table open
};

bool OpenCall::fail(std::string context, ErrorRef e) {
  if (e) error_ = e;
  if (!quiet()) {
    std::string text = context;
    if (error_) text += ERRDESC(*error_) + ERRDOS(*error_);
    if (!text.empty()) ui_bridge::alert(text, {std::string("   Naciśnij ENTER lub ESC   "_cp)});
  }
  close_area();
  if (Value* b = vars::find("BLAD")) *b = 1;
  return false;
}

void OpenCall::close_area() {
  if (area_ < 1 || area_ > table::kAreas) return;
  if (keep_area_)
    table::area(area_).clear_orders();
  else
    table::area(area_).close();
}

std::string OpenCall::temp_base() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return "$" + std::to_string(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

namespace {

// The time a wait on another workstation takes before it asks: the
// workstation's setting, as its form takes it (up to 99 seconds). The
// settings file is shared and anyone may write it: a time the form could
// not give (not a number, or one that never ends) is taken as none given.
double wait_budget() {
  const Value& v = vars::get("PRNTF");
  const double seconds = v.is_number() ? v.number() : 5;
  if (!std::isfinite(seconds)) return 5;
  return std::clamp(seconds, 0.0, 99.0);
}

// What the timed wait asks once its time is up for a table another
// workstation holds: the file as the program names it, and what the
// operator can do about it. The name has a line of its own, so that a deep
// directory still fits the box.
std::string& known_as() {
  static std::string text;
  return text;
}

std::string held_elsewhere(const std::string& file) {
  const std::string what = known_as().empty()
                               ? std::string("Zbiór chwilowo niedostępny;"_cp) + file
                               : known_as() + std::string(" chwilowo niedostępna;(zbiór "_cp) + file + ")";
  return what + std::string(";jest w użyciu na innym stanowisku.;Można zaczekać, aż zostanie tam zamknięty,;"
                            "i ponowić dostęp albo zrezygnować."_cp);
}

}  // namespace


bool OpenCall::wait_while_held(const std::function<bool()>& settled) {
  const double budget = wait_budget();
  bool done = settled();
  if (!done)
    done = LOOPTIMEOUTED(settled, std::string("Proszę czekać na dostęp do zbioru "_cp) + dbf_, budget, !quiet(),
                         held_elsewhere(dbf_));
  // With no time to wait the wait asks nothing; the operator is still told
  // which file, and may try again.
  if (std::round(budget * 10) <= 0)
    while (!done && !quiet() &&
           ui_bridge::alert(std::string("UWAGA!;") + held_elsewhere(dbf_),
                            {std::string("Ponowić dostęp"_cp), std::string("Rezygnacja")}) == 1)
      done = settled();
  return done;
}

UpgradeLeft OpenCall::upgrade_left() {
  const paths::InsideDir table_dir(files::directory_of(paths::to_host(dbf_)));
  return table_dir.ok() ? recover_upgrade(table_dir, file_part(dbf_)) : UpgradeLeft::None;
}

bool OpenCall::use() {
  bool exclusive = settings().exclusive;
  if (has('H')) exclusive = false;
  if (has('X')) exclusive = true;
  table::select(area_);
  bool opened = false;
  // Settled once the table is open or refused for another reason than a
  // workstation holding it, or having it half way through an upgrade.
  auto settled = [&] {
    opened = false;
    error_ = try_execute([&] { opened = table::use(dbf_, alias_, exclusive); });
    const bool held = error_ && error_->gen_code == gen::Open && error_->os_code == 32 && error_->can_default;
    return !held && !(error_ && upgrade_left() == UpgradeLeft::Live);
  };
  const bool done = wait_while_held(settled);
  if (!done) {
    // Given up at the question (or with Esc while it counted down): the
    // operator has seen which file and why, and no engine text follows.
    // Quietly, the error stays for the caller.
    if (!quiet()) error_ = nullptr;
    close_area();
    return false;
  }
  if (opened && !error_) return true;
  close_area();
  return false;
}

bool OpenCall::create_missing() {
  // A probe shows whether the directory takes new files at all.
  std::string probe = dir_ + temp_base();
  int fd = paths::open_inside(paths::to_host(probe), O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0 && errno != EEXIST)
    return fail(std::string("Błąd tworzenia zbioru roboczego "_cp) + dbf_ + ";",
                make_error(std::string("Create error"), files::dos_error_code(errno), probe));
  if (fd >= 0) {
    ::close(fd);
    erase(probe);
  }
  StructureCheck fresh;
  if (!COMPARESTRU({}, at(def_, td::Fields), true, fresh))
    return fail(std::string("Błąd tworzenia zbioru "_cp) + dbf_ + ";", make_error(fresh.error));
  if (auto e = try_execute([&] { table::create(dbf_, fresh.target); }))
    return fail(std::string("Błąd tworzenia zbioru "_cp) + dbf_ + ";", e);
  is_new_ = true;
  return true;
}

bool OpenCall::upgrade() {
  // Other workstations must not hold the file while it is replaced: on
  // this system a rename succeeds under their feet and their writes would
  // go to the old, unlinked file. Only a real exclusive open goes on, and
  // the table stays held from the first record copied until the new file
  // stands under its name and is open here: no workstation writes the
  // old file after the copy, nor opens the new one before it is whole.
  if (!table::area(area_).exclusive()) {
    table::area(area_).close();
    std::string saved = mode_;
    mode_ += 'X';
    bool ok = use();
    mode_ = saved;
    if (!ok) return false;
  }
  auto failed = [&](int os, const std::string& file) {
    error_ = make_error(std::string("Błąd zarządzania zbiorami roboczymi"_cp), files::dos_error_code(os), file);
    return false;
  };
  // Every name is looked at, made, renamed and removed in the table's
  // directory opened once, whatever its path leads to meanwhile.
  const std::string host = paths::to_host(dbf_);
  const paths::InsideDir dir(files::directory_of(host));
  if (!dir.ok()) return failed(dir.error(), dbf_);
  UpgradeFiles f;
  f.table = files::file_name_of(host);
  f.memo = files::file_name_of(paths::to_host(dbt_));
  f.had_memo = dir.exists(f.memo);
  const std::string journal_host = files::directory_of(host) + "/" + upgrade_journal_name(file_part(dbf_));
  UpgradeJournal journal;
  // Temporary names are taken exclusively, so two workstations upgrading
  // in the same second never share them. The journal naming them comes
  // first: a copy is never made that no journal names.
  for (int n = 0; n < 1000 && f.base.empty(); ++n) {
    const std::string b = n ? temp_base() + "_" + std::to_string(n) : temp_base();
    if (dir.exists(b + ".DBF") || dir.exists(b + ".DBT") || dir.exists(b + ".$$F") || dir.exists(b + ".$$T")) continue;
    UpgradeFiles tried = f;
    tried.base = b;
    if (const int err = journal.write(journal_host, tried)) return failed(err, dbf_);
    const int fd = dir.open(tried.copy(), O_CREAT | O_EXCL | O_RDWR, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      const int err = errno;
      journal.remove();
      return failed(err, dbf_);
    }
    ::close(fd);
    f.base = b;
  }
  upgrade_step("journal");
  if (f.base.empty()) {
    if (journal.held()) journal.remove();
    return failed(EEXIST, dbf_);
  }
  const std::string new_dbf = dir_ + f.copy();
  // After a failure: the copies go, then the journal.
  auto cleanup = [&] {
    if (table::alias_of(8) == "S_DBFOPEN") table::area(8).close();
    dir.remove(f.copy());
    dir.remove(f.memo_copy());
    dir.sync();
    journal.remove();
  };

  table::Area& src = table::area(area_);
  table::Area& dst = table::area(8);
  error_ = try_execute([&] {
    table::create(new_dbf, check_.target);
    dst.close();
    if (!dst.open(new_dbf, "S_DBFOPEN", true, &dir)) throw ErrorException(make_error("Open error", 32, new_dbf));
    // Compiled fills, evaluated with the new record current.
    std::vector<std::pair<int, Value>> fills;
    for (auto& [pos, fill] : check_.fills)
      fills.emplace_back(pos, fill.is_text() ? table::compile_expression(fill.text()) : fill);
    src.set_order(0);
    src.go_top();
    uint32_t total = src.reccount();
    uint32_t every = std::max<uint32_t>(1, total / 40);
    std::string title = std::string("Reorganizacja zbioru."_cp);
    uint32_t done = 0;
    // The box shows from the start, an empty table's too.
    ui_bridge::progress(title, dbf_, total, 0);
    int fields = src.field_count();
    std::vector<int> dest(size_t(fields) + 1);
    for (int fld = 1; fld <= fields; ++fld) dest[size_t(fld)] = dst.field_pos(src.field_name(fld));
    // The table is ours alone: never more records than it had.
    while (!src.eof() && done < total) {
      ++done;
      if (done == 1 || done % every == 0 || done == total) ui_bridge::progress(title, dbf_, total, src.recno());
      if (done == 1) upgrade_step("copying");
      dst.append_blank();
      for (int fld = 1; fld <= fields; ++fld)
        if (dest[size_t(fld)]) dst.put(dest[size_t(fld)], src.get(fld));
      if (!fills.empty()) {
        table::AreaScope scope(8);
        for (auto& [pos, block] : fills) dst.put(pos, block.call());
      }
      src.skip(1);
    }
    // The copy is on the disk before any name changes.
    std::vector<int> written;
    dst.take_written_files(written);
    for (int fd : written)
      if (::fsync(fd) != 0) throw ErrorException(make_error("Write error", files::dos_error_code(errno), new_dbf));
  });
  if (error_) {
    cleanup();
    return false;
  }
  upgrade_step("copied");

  // Old files to backups, new files to the table's names: both held alone
  // all the while, the old one by this area and the new one by area 8.
  auto move_to = [&](const std::string& from, const std::string& to) {
    const int err = opener_testing::rename_hook ? opener_testing::rename_hook(dir_ + from, dir_ + to)
                                                : dir.rename_noreplace(from, to);
    if (!err) upgrade_step("renamed " + to);
    return err;
  };
  int os = 0;
  bool memo_backup = false;
  if ((os = move_to(f.table, f.backup())) != 0) {
    cleanup();
    return failed(os, dbf_);
  }
  bool ok = true;
  if (dir.exists(f.memo)) {
    if ((os = move_to(f.memo, f.memo_backup())) != 0) ok = false;
    else memo_backup = true;
  }
  if (ok && (os = move_to(f.copy(), f.table)) != 0) ok = false;
  if (ok && dir.exists(f.memo_copy()) && (os = move_to(f.memo_copy(), f.memo)) != 0) ok = false;
  // The table's indexes name the old records: they go with them, and are
  // built again from the new table (a table without its indexes gets them
  // at its next open, should this workstation stop here).
  if (ok) {
    for (size_t i = 0; i < at(def_, td::Indexes).arr().size(); ++i) {
      const std::string index_host = paths::to_host(index_file(i));
      if (files::directory_of(index_host) == files::directory_of(host)) dir.remove(files::file_name_of(index_host));
      else paths::remove_inside(index_host);
    }
    dir.sync();
    upgrade_step("indexes gone");
    // Marked done, the backups are no longer needed by anyone; unmarked,
    // the next open would put them back over whatever is written here.
    if ((os = journal.write(journal_host, f, true)) != 0) ok = false;
  }
  if (!ok) {
    // Put the old files back under their names: whatever stands there
    // now is new and goes. A backup that cannot go back stays, and so
    // does the journal, for the next open to put it back.
    failed(os, dbf_);
    auto restore = [&](const std::string& backup, const std::string& name) {
      dir.remove(name);
      return dir.rename_noreplace(backup, name) == 0;
    };
    bool back = restore(f.backup(), f.table);
    if (memo_backup) back = restore(f.memo_backup(), f.memo) && back;
    else if (!f.had_memo) dir.remove(f.memo);
    if (!back) {
      if (table::alias_of(8) == "S_DBFOPEN") table::area(8).close();
      return false;
    }
    cleanup();
    return false;
  }
  upgrade_step("done");
  dir.remove(f.backup());
  dir.remove(f.memo_backup());
  dir.sync();
  journal.remove();
  upgrade_step("swapped");
  // The new file passes from area 8 into the table's own area through its
  // open description, held alone without a break.
  const int held = ::fcntl(dst.dbf_fd(), F_DUPFD_CLOEXEC, 0);
  src.close();
  bool reopened = false;
  error_ = try_execute([&] { reopened = held >= 0 && src.open(dbf_, alias_, true, &dir, held); });
  if (held >= 0) ::close(held);
  dst.close();
  if (!reopened || error_) {
    if (!error_) error_ = make_error("Open error", 32, dbf_);
    src.close();
    return false;
  }
  upgrade_step("handed over");
  return true;
}

std::string OpenCall::index_file(size_t i) const {
  return dir_ + trim(at(at(def_, td::Indexes).arr()[i], idx::File).text());
}

namespace {

ErrorRef index_in_use_error(const std::string& file) {
  return make_error(std::string("Skasowanie starego zbioru indeksowego;"_cp) + file +
                        std::string(" nie jest możliwe;Prawdopodobnie zbiór w użyciu;z innego stanowiska."_cp),
                    32);
}

// The open of an index another workstation holds alone.
bool index_busy(const ErrorRef& e) { return e && e->gen_code == gen::Open && e->os_code == 32 && e->can_default; }

}  // namespace

// Each index is held alone from before its build until the new file stands
// under its name (the holds the caller brings were taken before it decided
// on the build). All are held before the first build starts: one in use
// elsewhere stops the rebuild before anything is built.
OpenCall::Built OpenCall::make_indexes(std::vector<size_t> which, std::vector<table::IndexHold> holds) {
  table::Area& a = table::area(area_);
  a.clear_orders();
  const Value& indexes = at(def_, td::Indexes);
  if (which.empty())
    for (size_t i = 0; i < indexes.arr().size(); ++i) which.push_back(i);
  holds.resize(which.size());
  for (size_t k = 0; k < which.size(); ++k) {
    if (holds[k].state() != table::IndexHold::State::None) continue;
    const std::string file = index_file(which[k]);
    holds[k] = table::IndexHold::take(paths::to_host(file));
    if (holds[k].held()) continue;
    if (holds[k].state() == table::IndexHold::State::Busy) {
      busy_ = file;
      return Built::Busy;
    }
    error_ = index_in_use_error(file);
    return Built::Failed;
  }
  uint32_t count = a.reccount();
  uint32_t total = count * uint32_t(which.size());
  uint32_t every = std::max<uint32_t>(1, count / 40);
  // The progress box goes again when the build ends, however it ends: the
  // screen that asked for the table (an output menu, a form) comes next
  // and must not find the box left standing behind it.
  Console& con = console();
  struct PutBack {
    Console& con;
    std::string saved = con.save(0, 0, con.max_row(), con.max_col());
    ~PutBack() { con.restore(0, 0, con.max_row(), con.max_col(), saved); }
  } put_back{con};
  for (size_t k = 0; k < which.size(); ++k) {
    ui_bridge::status(Value());
    const Value& i = indexes.arr()[which[k]];
    const std::string file = index_file(which[k]);
    table::IndexSpec spec;
    spec.key_text = at(i, idx::Key).text();
    spec.for_text = trim(at(i, idx::For).text());
    spec.unique = at(i, idx::Unique).logical();
    spec.every = every;
    spec.hold = &holds[k];
    std::string title = std::string("Indeksowanie zbioru: "_cp) + dbf_;
    std::string line = "Indeks: " + file;
    uint32_t base = uint32_t(k) * count;
    spec.progress = Value::block([&, base, title, line](std::span<Value>) -> Value {
      ui_bridge::progress(title, line, total, base + a.recno());
      return true;
    });
    // Each index shows its box from the start, an empty table's too.
    ui_bridge::progress(title, line, total, base);
    error_ = try_execute([&] {
      a.build_order(file, spec);
      a.commit();
      a.clear_orders();
    });
    holds[k].release();
    // Another workstation put an index of its own under a vacant name
    // meanwhile: that one is used.
    if (error_ && error_->gen_code == gen::Create && error_->os_code == 80) {
      busy_ = file;
      return Built::Busy;
    }
    if (error_) return Built::Failed;
  }
  return Built::Done;
}

bool OpenCall::open_indexes() {
  table::Area& a = table::area(area_);
  a.clear_orders();
  for (size_t i = 0; i < at(def_, td::Indexes).arr().size(); ++i) {
    const std::string file = index_file(i);
    bool ok = false;
    // An index another workstation holds alone (building it again, or
    // looking it over) is waited for, with the question when the wait is
    // over; then the file under its name is opened.
    auto opened = [&] {
      error_ = try_execute([&] { ok = a.add_order(file); });
      return !index_busy(error_);
    };
    if (!opened())
      LOOPTIMEOUTED(opened, std::string("Proszę czekać na dostęp do zbioru "_cp) + file, wait_budget(), !quiet(),
                    "Zbiór chwilowo niedostępny"_cp);
    if (!ok || error_) return false;
  }
  // A key text read from an index is shared text: compared with the
  // definition before anything evaluates it. The first move builds a
  // marked index again from its key; one whose key differs is built from
  // the definition's instead (see indexes_built).
  if (!keys_match()) return true;
  if (a.order_count() > 0) a.set_order(1);
  a.go_top();
  return true;
}

// Walks each open order not built during this open; one that cannot belong
// to its table is built again at once, held alone from the walk that found
// it until the new file stands under its name.
OpenCall::Built OpenCall::mend_orders(std::set<size_t>& mended) {
  table::Area& a = table::area(area_);
  for (int n = 1; n <= a.order_count(); ++n) {
    if (mended.count(size_t(n - 1))) continue;
    bool fits = false;
    // A page that cannot be read counts as a damaged index.
    if (!try_execute([&] { fits = a.order_fits(n); }) && fits) continue;
    table::IndexHold hold = a.hold_order(n);
    // Another workstation opened it meanwhile, and trusts it.
    if (!hold.held()) continue;
    mended.insert(size_t(n - 1));
    std::vector<table::IndexHold> holds;
    holds.push_back(std::move(hold));
    const Built b = make_indexes({size_t(n - 1)}, std::move(holds));
    return b == Built::Done ? Built::Mended : b;
  }
  return Built::Done;
}

// Waits while another workstation holds the index busy_ names alone, with
// the question when the wait is over; false when the operator gives up.
bool OpenCall::wait_while_busy() {
  const std::string host = paths::to_host(busy_);
  // Each try waits up to a second, as the open of a busy index does.
  auto gone = [&] {
    for (int i = 0; i < 50; ++i) {
      if (!table::IndexHold::busy(host)) return true;
      ::usleep(20000);
    }
    return false;
  };
  const bool free = LOOPTIMEOUTED(gone,
                                  std::string("Proszę czekać na dostęp do zbioru "_cp) + busy_, wait_budget(),
                                  !quiet(), "Zbiór chwilowo niedostępny"_cp);
  if (!free) error_ = index_in_use_error(busy_);
  return free;
}

namespace {

// The turn to build a table's missing indexes: after a restore every
// workstation opening the book finds them missing, and only one builds
// them (see lock_offsets::kIndexBuild).
class BuildTurn {
 public:
  explicit BuildTurn(const std::string& host) : fd_(paths::open_inside(host, O_RDWR)) {
    held_ = fd_ < 0 || table::try_lock_range(fd_, table::lock_offsets::kIndexBuild, 1, true);
  }
  ~BuildTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  BuildTurn(const BuildTurn&) = delete;
  BuildTurn& operator=(const BuildTurn&) = delete;

  // Ours to build (a table that cannot be opened here is built as before,
  // the build's own holds keeping it whole).
  bool held() const { return held_; }
  // Waits until the one building lets go, quietly at first and then with
  // the timed wait and its box; false when the operator gave up.
  bool wait_for_the_builder() {
    // The operator hears why the table is not there yet, not only that it
    // is not.
    LockWaitReason reason(std::string("Proszę czekać: inne stanowisko zakłada indeksy zbioru"_cp),
                          std::string("Inne stanowisko zakłada indeksy tego zbioru."_cp));
    if (!table::wait_lock_range(fd_, table::lock_offsets::kIndexBuild, 1, false)) return false;
    table::unlock_range(fd_, table::lock_offsets::kIndexBuild, 1);
    return true;
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

// Step 12: the indexes built when the open asks for it, the table is new or
// one is missing, opened, their keys compared with the definition's, and
// each walked; false after the failure exit.
bool OpenCall::indexes_built() {
  bool rebuild = has('I') || is_new_;
  std::string suffix = ";";
  std::set<size_t> mended;
  // Each round after the first follows a build, or a wait for another
  // workstation's build: a handful is plenty.
  for (int round = 0; round < 20; ++round) {
    auto some_missing = [&] {
      for (size_t i = 0; i < at(def_, td::Indexes).arr().size(); ++i)
        if (!exists(index_file(i))) return true;
      return false;
    };
    bool all = rebuild || some_missing();
    std::optional<BuildTurn> turn;
    if (all) {
      turn.emplace(paths::to_host(dbf_));
      if (!turn->held()) {
        // Given up, the box the operator answered was the message.
        if (!turn->wait_for_the_builder()) return fail({});
        continue;
      }
      // Another workstation built them while this one looked.
      if (!rebuild && !some_missing()) all = false;
    }
    if (all) {
      const Built b = make_indexes();
      if (b == Built::Busy) {
        if (!wait_while_busy()) break;
        continue;
      }
      if (b != Built::Done) return fail(std::string("Błąd tworzenia indeksów zbioru "_cp) + dbf_ + suffix);
    }
    if (!open_indexes()) {
      // An index whose header is not one (a crash while another program
      // built it) is built again rather than refused.
      if (all || !error_ || error_->gen_code != gen::Corruption)
        return fail(std::string("Błąd otwierania indeksów zbioru "_cp) + dbf_ + suffix);
      rebuild = true;
      continue;
    }
    if (!keys_match()) {
      if (suffix != ";") return fail(std::string("Błąd otwierania indeksów zbioru "_cp) + dbf_ + suffix);
      rebuild = true;
      suffix = " (KLUCZ);";
      continue;
    }
    // What was just built is not walked again.
    if (all) return true;
    switch (mend_orders(mended)) {
      case Built::Done: return true;
      case Built::Mended: continue;
      case Built::Busy:
        if (!wait_while_busy()) break;
        continue;
      case Built::Failed: return fail(std::string("Błąd tworzenia indeksów zbioru "_cp) + dbf_ + suffix);
    }
    break;
  }
  if (!error_) error_ = index_in_use_error(busy_);
  return fail(std::string("Błąd tworzenia indeksów zbioru "_cp) + dbf_ + suffix);
}

bool OpenCall::keys_match() {
  table::Area& a = table::area(area_);
  int n = 0;
  for (auto& i : at(def_, td::Indexes).arr()) {
    ++n;
    if (n > a.order_count()) return false;
    if (upper(trim(a.order_key(n))) != upper(trim(at(i, idx::Key).text()))) return false;
    std::string want_for = trim(at(i, idx::For).text());
    if (!want_for.empty() && upper(trim(a.order_for(n))) != upper(want_for)) return false;
  }
  return true;
}

bool OpenCall::run() {
  // 2: no definition.
  if (!def_.is_array()) {
    if (!quiet())
      ui_bridge::alert(std::string("Próba otwarcia nieznanego zbioru !"_cp),
                       {std::string("Naciśnij ENTER lub ESC"_cp)});
    return false;
  }
  // 3.
  std::string status_row = console().rows() > 24 ? console().save(24, 0, 24, 79) : std::string();
  struct RestoreStatus {
    std::string saved;
    ~RestoreStatus() {
      if (!saved.empty() && console().rows() > 24) console().restore(24, 0, 24, 79, saved);
    }
  } restore_status{status_row};

  area_ = to_int(at(def_, td::Id).number());
  if (area_ < 1 || area_ > table::kAreas) return fail(std::string("Próba otwarcia nieznanego zbioru !"_cp));
  alias_ = upper(trim(at(def_, td::Alias).text()));
  dir_ = at(def_, td::DirVar).is_text() ? at(def_, td::DirVar).text() : std::string();
  dbf_ = upper(dir_ + trim(at(def_, td::File).text()));
  dbt_ = dbf_.size() >= 3 ? dbf_.substr(0, dbf_.size() - 3) + "DBT" : dbf_;
  table::select(area_);

  // A table of a data group that the data set lacks has no directory; it
  // must not open (or be created) in the current directory instead.
  const Value& type = at(def_, td::Type);
  if (type.is_text() && !trim(type.text()).empty() && trim(dir_).empty())
    return fail(std::string("Zestaw danych nie ma katalogu grupy danych "_cp) + trim(type.text()) +
                std::string(";otwarcie zbioru "_cp) + trim(at(def_, td::File).text()) +
                std::string(" nie jest możliwe."_cp));

  bool checked_now = false;
  table::Area& a = table::area(area_);
  // "I" with "O" on the very table this workstation already holds alone:
  // its indexes are built again with the table still held, never let go
  // for the instant another workstation could take it in.
  if (has('I') && has('O') && a.used() && a.exclusive() && a.alias() == alias_) {
    const auto host = paths::find_existing(dbf_);
    if (host && files::same_file(*host, a.path())) {
      // Failed, the table stays held, without its orders.
      keep_area_ = true;
      return indexes_built();
    }
  }
  // 4: the shortcut, which never stands in for an exclusive open.
  bool shortcut = has('O') && a.used() && a.alias() == alias_ && checked()[size_t(area_)] == dbf_ &&
                  (!has('X') || a.exclusive());
  if (!shortcut) {
    // 5.
    if (int other = table::area_of(alias_)) table::area(other).close();
    a.close();
    // 6.
    if (!has('L')) {
      while (!ISPATHFREE(dir_)) {
        if (quiet()) return fail({});
        int answer = ui_bridge::alert(std::string("Brak dostępu do katalogu zbioru: "_cp) + dbf_,
                                      {std::string("Powtórz"_cp), std::string("Przerwij")});
        if (answer != 1) return fail({});
      }
    }
    // An upgrade of the table cut off by its workstation's end is finished
    // or undone before anything looks for the table: half way it stands
    // in its backup, not under its name. One under way elsewhere is waited
    // for as a table held there (with the same question): a table missing
    // meanwhile is not missing.
    if (!wait_while_held([&] { return upgrade_left() != UpgradeLeft::Live; })) {
      if (!quiet()) error_ = nullptr;
      return fail({});
    }
    // 7.
    bool has_fields = at(def_, td::Fields).is_array() && !at(def_, td::Fields).arr().empty();
    if (!exists(dbf_) && has_fields && has('A')) {
      bool go = has('P') || quiet() ||
                ui_bridge::alert(std::string("Stworzyć brakujący zbiór "_cp) + dbf_,
                                 {std::string("Tak"), std::string("Nie")}) == 1;
      if (go && !create_missing()) return false;
    }
    // 8.
    if (!use()) return fail({});
    // 9.
    if ((checked()[size_t(area_)] != dbf_ || has('R') || has('T')) && !has('S')) {
      check_ = StructureCheck{};
      if (!COMPARESTRU(a.structure(), at(def_, td::Fields), has('T'), check_))
        return fail(std::string("Błąd kontroli struktury zbioru "_cp) + dbf_ + ";", make_error(check_.error));
      have_target_ = check_.changed;
      checked_now = true;
    }
    // 10.
    if (has('R') && !have_target_) {
      check_.target = a.structure();
      check_.fills.clear();
      have_target_ = true;
    }
    // 11.
    if (have_target_) {
      if (!quiet() && !has('R') && !has('P')) {
        int answer = ui_bridge::alert(std::string("Nieaktualna struktura zbioru "_cp) + dbf_,
                                      {std::string("Aktualizacja"), std::string("Rezygnacja")});
        if (answer != 1) {
          if (int other = table::area_of(alias_)) table::area(other).close();
          return false;
        }
      }
      if (!upgrade()) return fail(std::string("Błąd aktualizacj zbioru "_cp) + dbf_ + ";");
      // The upgrade leaves the new table open, held as it was.
      if (!a.used() && !use()) return fail({});
      is_new_ = true;
    }
    // 12.
    if (!has('N') && !indexes_built()) return false;
  }
  // 13.
  if (checked_now) checked()[size_t(area_)] = dbf_;
  // 14.
  if (has('C')) a.close();
  return true;
}

std::string field_ref_name(const Value& v) { return upper(trim(v.text())); }

}  // namespace

bool COMPARESTRU(const std::vector<table::FieldDef>& file, const Value& field_list, bool strict,
                 StructureCheck& out) {
  out.target = file;
  out.fills.clear();
  out.changed = false;
  if (!field_list.is_array()) return true;
  auto find = [&](const std::string& name) -> int {
    for (size_t i = 0; i < out.target.size(); ++i)
      if (out.target[i].name == name) return int(i);
    return -1;
  };
  for (const Value& entry : field_list.arr()) {
    std::string name = upper(trim(at(entry, fld::Name).text()));
    std::string type = upper(trim(at(entry, fld::Type).text()));
    table::FieldDef want{name, type.empty() ? 'C' : type[0], 0, 0};
    const Value& w = at(entry, fld::Width);
    const Value& d = at(entry, fld::Dec);
    if (w.is_text()) {
      int ref = find(field_ref_name(w));
      if (ref < 0) {
        out.error = std::string("Błędne odwołanie do pola "_cp) + name + " (LEN)";
        return false;
      }
      want.width = out.target[size_t(ref)].width;
    } else {
      want.width = to_int(w.number());
    }
    if (d.is_text()) {
      int ref = find(field_ref_name(d));
      if (ref < 0) {
        out.error = std::string("Błędne odwołanie do pola "_cp) + name + " (DEC)";
        return false;
      }
      want.dec = out.target[size_t(ref)].dec;
    } else {
      want.dec = to_int(d.number());
    }
    const Value& fill = at(entry, fld::Fill);
    int pos = find(name);
    if (pos < 0) {
      out.target.push_back(want);
      if (!fill.is_nil()) out.fills.emplace_back(int(out.target.size()), fill);
      out.changed = true;
      continue;
    }
    table::FieldDef& have = out.target[size_t(pos)];
    if (have.type != want.type) {
      out.error = std::string("Niezgodność typu pola "_cp) + have.name + " z wzorcem";
      return false;
    }
    if (strict) {
      if (have.width != want.width || have.dec != want.dec) {
        have.width = want.width, have.dec = want.dec;
        out.changed = true;
      }
    } else if (have.width < want.width || have.dec < want.dec) {
      // Neither the width nor the decimals ever shrink here: a numeric
      // field wider in one and narrower in the other keeps the larger of
      // each.
      have.width = std::max(have.width, want.width);
      have.dec = std::max(have.dec, want.dec);
      if (!fill.is_nil()) out.fills.emplace_back(pos + 1, fill);
      out.changed = true;
    }
  }
  return true;
}

bool DBFOPEN(const Value& definition, std::string_view mode) { return OpenCall(definition, mode).run(); }

bool DBFOPENALL(const Value& definitions, std::string_view mode) {
  if (!definitions.is_array()) return false;
  for (const Value& d : definitions.arr())
    if (!DBFOPEN(d, mode)) return false;
  return true;
}

bool ISPATHFREE(std::string_view directory) {
  const std::string name = std::string(directory) + std::string(kPathLock);
  const auto host = paths::find_existing(name);
  if (!host) return true;
  // The directory is opened once, no link followed: the lock file is
  // opened, held and erased in it, whatever its name leads to meanwhile.
  const paths::InsideDir dir(files::directory_of(*host));
  if (!dir.ok()) return false;
  const std::string own = files::file_name_of(*host);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = dir.open(own, O_RDWR);
    if (fd < 0) return errno == ENOENT;
    if (!table::try_lock_range(fd, 0, 1, true)) {
      ::close(fd);
      return false;
    }
    // A lock file nobody holds is stale: it goes, but only the one that
    // was locked here; the name may lead to another's by now.
    struct stat held {}, named {};
    const bool same = ::fstat(fd, &held) == 0 && dir.look(own, named) && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    if (same) dir.remove(own);
    ::close(fd);
    if (same) return true;
  }
  return false;
}

bool LOCKPATH(std::string_view directory, Value& lock) {
  std::string name = std::string(directory) + std::string(kPathLock);
  std::string host = paths::to_host(name);
  // Whoever releases the lock file, or finds it stale, erases it: a lock
  // taken on a file erased meanwhile is seen by nobody, so the lock holds
  // only on the file that still stands under the name.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int fd = paths::open_inside(host, O_CREAT | O_RDWR, 0644);
    if (fd < 0) return false;
    if (!table::try_lock_range(fd, 0, 1, true)) {
      ::close(fd);
      return false;
    }
    if (table::names_file(host, fd)) {
      lock = make_array({fd, name});
      return true;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return false;
}

void UNLOCKPATH(Value& lock) {
  if (!lock.is_array()) return;
  int fd = to_int(at(lock, 1).number());
  std::string name = at(lock, 2).text();
  // Only the lock file this lock holds goes: its name is looked at in its
  // directory held open.
  if (auto host = paths::find_existing(name); host && fd >= 0) {
    const paths::InsideDir dir(files::directory_of(*host));
    struct stat held {}, named {};
    const std::string own = files::file_name_of(*host);
    if (::fstat(fd, &held) == 0 && dir.look(own, named) && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      dir.remove(own);
  }
  if (fd >= 0) ::close(fd);
  lock = Value();
}

Value ERRRETFILE(int area) {
  if (area < 1 || area > 254) return {};
  return checked()[size_t(area)];
}

void ERASECHECKED() {
  for (auto& s : checked()) s.clear();
}

void register_table_opener_functions() {
  functions::add("DBFOPEN", [](std::span<Value> a) -> Value { return DBFOPEN(arg(a, 1), arg(a, 2).text()); });
  functions::add("DBFOPENALL", [](std::span<Value> a) -> Value { return DBFOPENALL(arg(a, 1), arg(a, 2).text()); });
  functions::add("ISPATHFREE", [](std::span<Value> a) -> Value { return ISPATHFREE(arg(a, 1).text()); });
  functions::add("ERRRETFILE", [](std::span<Value> a) -> Value { return ERRRETFILE(to_int(arg(a, 1).number())); });
  functions::add("ERASECHECKED", [](std::span<Value>) -> Value {
    ERASECHECKED();
    return {};
  });
}

HeldTablesKnownAs::HeldTablesKnownAs(std::string text) : saved_(std::exchange(known_as(), std::move(text))) {}
HeldTablesKnownAs::~HeldTablesKnownAs() { known_as() = std::move(saved_); }

}  // namespace kpr
