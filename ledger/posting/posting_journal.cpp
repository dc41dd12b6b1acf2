#include "ledger/posting/posting_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <system_error>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/settings/typed_value_text.h"
#include "framework/startup/startup.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/closes/layout_journal.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "ledger/closes/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/journal_hold.h"
#include "platform/text/paths.h"
#include "ui/screen/work_progress.h"

namespace kpr {

namespace {

constexpr std::string_view kJournalName = "KPRJOUR.$$$";
// The journal lists the register records a posting raises and the book
// lines a transfer moves: a few dozen bytes each, for a book of a million
// lines at most this many. A longer file is no journal of ours (damaged).
constexpr size_t kMostJournalBytes = size_t(64) << 20;
bool no_control(std::string_view t) {
  return std::none_of(t.begin(), t.end(), [](char c) { return uint8_t(c) < 32; });
}

bool digits(std::string_view t, size_t least, size_t most) {
  return t.size() >= least && t.size() <= most && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A register field a transfer keeps the old value of: "WN01" to "MA13".
bool month_field_name(std::string_view f) {
  if (f.size() != 4 || (f.substr(0, 2) != "WN" && f.substr(0, 2) != "MA") || !digits(f.substr(2), 2, 2)) return false;
  const int m = (f[2] - '0') * 10 + (f[3] - '0');
  return m >= 1 && m <= 13;
}

// A batch's directory as recovery opens it: not the installation's own
// directory, whose files no posting writes; one that is not there holds
// nothing to touch. `home` is the installation as opened when the
// recovery began: opened again by its name it could meanwhile be another
// directory, and the installation itself the one the journal names.
bool batch_directory(const paths::InsideDir& dir, const paths::InsideDir& home) {
  if (!home.ok()) return false;
  if (!dir.ok()) return dir.error() == ENOENT;
  return !dir.is(home);
}

// The journal's texts checked as the writers write them, before anything
// is cut, renamed or removed on their word: the journal lies in a shared
// folder and whoever can write there could name any place. The book lies
// in the year's directory the journal belongs to, the batch directory
// inside the installation with no link leading out, a year start is six
// digits (its archive directory's name), codes and identifiers are short
// texts without control bytes.
bool sound(const PostingJournal& j, const paths::InsideDir& home) {
  static constexpr std::string_view kOperations[] = {"POST", "MONTH", "YEAR", "TRANSFER", "INVENTORY"};
  if (std::find(std::begin(kOperations), std::end(kOperations), j.operation) == std::end(kOperations)) return false;
  if (!paths::same_name(j.book_dir, current_year_directory()) && !paths::same_name(j.book_dir, SETARCH("15_KPR")))
    return false;
  if (!paths::directory_inside(j.book_dir)) return false;
  if (j.operation == "POST" && !paths::directory_inside(j.batch_dir)) return false;
  if (!j.batch_dir.empty() &&
      (!paths::directory_inside(j.batch_dir) || !batch_directory(paths::InsideDir(paths::to_host(j.batch_dir)), home)))
    return false;
  if (j.identifier.size() > 32 || !no_control(j.identifier) || j.identifier.find_first_of("\\/:") != std::string::npos)
    return false;
  if (!j.month.empty() && !digits(j.month, 1, 2)) return false;
  for (const auto& d : j.debits) {
    if (j.operation == "TRANSFER" ? !month_field_name(d.code) : d.code.size() > 13 || !no_control(d.code)) return false;
  }
  const auto& c = j.close;
  if ((j.operation == "YEAR" || !c.year_start.empty()) && !year_directory_name(c.year_start)) return false;
  if ((j.operation == "INVENTORY" || !c.new_start.empty()) && !year_directory_name(c.new_start)) return false;
  if (c.step < 0 || c.step > year_step::Carried) return false;
  for (const std::string* code : {&c.from, &c.to})
    if (code->size() > 13 || !no_control(*code)) return false;
  return true;
}

std::string host_of(const std::string& family) {
  auto existing = paths::find_existing(family);
  return existing ? *existing : paths::to_host(family);
}

std::string table_file(int id, const std::string& dir) {
  Value def = VANT_KPR(id);
  return dir + at(def, td::File).text();
}

}  // namespace

bool hold_book_and_register(const std::string& dir, std::string_view mode) {
  PrivateScope no_wait;
  no_wait.declare("PRNTF", Value(0));
  const std::string m = std::string("XE") + std::string(mode);
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book})
    if (!table::area(id).used() && !VANTOPEN(id, {}, m, {}, Value(dir))) {
      VANTCLOSE(Value(kpr_table::ColumnRegister));
      VANTCLOSE(Value(kpr_table::Book));
      return false;
    }
  return true;
}

namespace {

std::string debit_field(const std::string& month) { return "WN" + std::string(right(padl(month, 2, '0'), 2)); }

}  // namespace

std::string journal_file() { return current_year_directory() + std::string(kJournalName); }

namespace {

// The journal this session writes, held from its first write to its
// removal (or until the operation ends leaving it for a recovery).
paths::JournalHold& journal_hold() {
  static paths::JournalHold hold;
  return hold;
}

std::string journal_host() {
  auto existing = paths::find_existing(journal_file());
  return existing ? *existing : paths::to_host(journal_file());
}

int g_operations = 0;

}  // namespace

JournalOperation::JournalOperation() { ++g_operations; }

JournalOperation::~JournalOperation() {
  if (--g_operations == 0) journal_hold().let_go();
}

bool journal_held_here() { return journal_hold().held(); }

bool write_journal(const PostingJournal& j) {
  // One the reading would refuse is never written: the operation does
  // not start.
  const size_t items = 21 + 4 * j.debits.size() + j.close.lines.size();
  if (items > kMostPostingJournalItems) return false;
  // A first write never takes the place of a journal already there:
  // another workstation's, live or waiting for its recovery. Nor does an
  // operation start under a layout change's journal: that change, undone,
  // would put back the book and the parameters from before the operation.
  if (!journal_hold().held() && paths::find_existing(layout_journal_file(current_year_directory()))) return false;
  const bool ok = journal_hold().write(journal_host(), posting_journal_text(j)) == 0;
  if (ok)
    journal_step("journal " + j.operation + (j.operation == "YEAR" ? " " + std::to_string(j.close.step) : std::string()));
  return ok;
}

namespace {

std::optional<PostingJournal> read_journal_beside(const paths::InsideDir& home, bool* damaged) {
  if (damaged) *damaged = false;
  auto host = paths::find_existing(journal_file());
  if (!host) return std::nullopt;
  std::string text;
  std::optional<PostingJournal> j;
  if (paths::read_inside(*host, text, kMostJournalBytes) == 0) j = posting_journal_of_text(text);
  if (j && !sound(*j, home)) j.reset();
  if (!j && damaged) *damaged = true;
  return j;
}

}  // namespace

std::optional<PostingJournal> read_journal(bool* damaged) { return read_journal_beside(installation_held(), damaged); }

bool remove_journal() {
  if (journal_hold().held()) return journal_hold().remove() == 0;
  // Not written by this session: only a journal whose writer is dead,
  // taken as a recovery takes it, goes.
  const paths::InsideDir dir(paths::to_host(current_year_directory()));
  paths::TakenJournal taken = paths::take_journal(dir, dir.name_on_disk(kJournalName), kMostJournalBytes);
  if (taken.state == paths::TakenJournal::State::Absent) return true;
  if (taken.state != paths::TakenJournal::State::Taken) return false;
  journal_hold().adopt(taken, journal_host());
  return journal_hold().remove() == 0;
}

void let_go_of_journal() { journal_hold().let_go(); }

namespace {
std::function<void(const std::string&)> g_step_hook;
}

void set_journal_step_hook_for_tests(std::function<void(const std::string&)> hook) { g_step_hook = std::move(hook); }

void journal_step(const std::string& step) {
  if (g_step_hook) g_step_hook(step);
}

bool cut_table_file(const std::string& host_dbf, uint32_t records) {
  int fd = paths::open_inside(host_dbf, O_RDWR);
  if (fd < 0) return false;
  unsigned char head[12];
  bool ok = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
  if (ok) {
    const uint32_t header_len = uint32_t(head[8]) | uint32_t(head[9]) << 8;
    const uint32_t record_len = uint32_t(head[10]) | uint32_t(head[11]) << 8;
    const off_t end = off_t(header_len) + off_t(records) * off_t(record_len);
    unsigned char count[4] = {static_cast<unsigned char>(records), static_cast<unsigned char>(records >> 8),
                              static_cast<unsigned char>(records >> 16), static_cast<unsigned char>(records >> 24)};
    const char eof = 0x1A;
    ok = record_len > 0 && ::ftruncate(fd, end) == 0 && ::pwrite(fd, &eof, 1, end) == 1 &&
         ::pwrite(fd, count, 4, 4) == 4 && ::fsync(fd) == 0;
  }
  ::close(fd);
  return ok;
}

namespace {
// The line of a job's box while it waits for the disk.
std::string waiting_for_the_disk() { return std::string("zapisywanie na dysk"); }
}  // namespace

void flush_to_disk(const std::vector<int>& areas, WorkProgress* shown) {
  if (shown) {
    // The tables' last writes (in a big book, the keys of every line
    // appended into every index) and the disk's, on a thread of its own,
    // the tables held alone and nothing else touching them meanwhile. An
    // error there is raised again here: under the local trap it unwinds to
    // it, as it would have; asked of the operator, its retry does it all
    // again here.
    ErrorRef failed;
    shown->wait_for(waiting_for_the_disk(), [&] { failed = try_execute([&] { flush_to_disk(areas); }); });
    if (failed && raise_error(failed).kind == ErrorAnswer::Retry) flush_to_disk(areas);
    return;
  }
  table::commit_all();
  std::vector<std::string> files;
  for (int n : areas) {
    table::Area& a = table::area(n);
    if (!a.used()) continue;
    files.push_back(a.path());
    for (int o = 1; o <= a.order_count(); ++o) files.push_back(a.order_path(o));
  }
  // Writing starts for every file before the first wait, so the device
  // takes them in one queue instead of one after another.
  std::vector<int> fds;
  for (const std::string& host : files) {
    int fd = paths::open_inside(host, O_RDONLY);
    if (fd < 0) continue;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    fds.push_back(fd);
  }
  for (int fd : fds) {
    ::fdatasync(fd);
    ::close(fd);
  }
}

void flush_written_to_disk(const std::vector<int>& areas) { DiskFlush(areas).wait(); }

bool flush_written_to_disk(const std::vector<int>& areas, WorkProgress& shown) {
  // The tables' last writes here, where an error is answered, with the
  // wait already shown; the wait for the disk on the flush's own thread.
  shown.waiting(waiting_for_the_disk());
  DiskFlush flush(areas);
  bool on_disk = false;
  shown.wait_for([&] { on_disk = flush.wait(); });
  return on_disk;
}

DiskFlush::DiskFlush(const std::vector<int>& areas) {
  std::vector<int> fds;
  for (int n : areas)
    if (table::Area& a = table::area(n); a.used()) a.take_written_files(fds);
  for (int fd : fds) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      // No descriptor to spare: this one waits now.
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ok_ = ::fdatasync(fd) == 0 && ok_;
      continue;
    }
    ::sync_file_range(own, 0, 0, SYNC_FILE_RANGE_WRITE);
    fds_.push_back(own);
  }
  if (fds_.empty()) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    run();
  }
}

void DiskFlush::run() {
  bool ok = true;
  for (int fd : fds_) {
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
  }
  fds_.clear();
  if (!ok) ok_ = false;
}

DiskFlush::~DiskFlush() { wait(); }

bool DiskFlush::wait() {
  if (thread_.joinable()) thread_.join();
  return ok_;
}

bool undo_posting(const PostingJournal& j) {
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  VANTCLOSE(Value(kpr_table::Book));
  // While both are closed another workstation could open them; the cut is
  // one short step and the indexes are rebuilt at once.
  bool ok = cut_table_file(host_of(table_file(kpr_table::Book, j.book_dir)), j.book_count) &&
            cut_table_file(host_of(table_file(kpr_table::ColumnRegister, j.book_dir)), j.register_count);
  if (!ok || !hold_book_and_register(j.book_dir, "I")) return false;
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  const std::string field = debit_field(j.month);
  for (const auto& d : j.debits) {
    if (d.record == 0 || d.record > reg.reccount()) continue;
    reg.go_to(d.record);
    reg.put(field, Value::num(d.old_value, 2));
  }
  flush_to_disk({kpr_table::ColumnRegister, kpr_table::Book});
  return true;
}

void remove_journal_strays() {
  const std::string dir = paths::to_host(current_year_directory());
  std::vector<std::string> prefixes = {files::temporary_prefix(kJournalName)};
  // The parameter file's, when it lies beside the journal (not while an
  // archived year is worked on).
  const std::string mem = paths::to_host(GETMEMFILE());
  if (const size_t slash = mem.rfind('/'); slash != std::string::npos && mem.substr(0, slash + 1) == dir)
    prefixes.push_back(files::temporary_prefix(mem.substr(slash + 1)));
  const paths::InsideDir held(dir);
  for (const std::string& p : prefixes) held.sweep(p, ".tmp");
}

bool recover_postings() {
  remove_journal_strays();
  // This session's own journal is its operation's, still running.
  if (journal_hold().held()) return false;
  JournalOperation operation;
  // The installation is opened once, for every check of what the journal
  // names against it.
  const paths::InsideDir home = installation_held();
  auto damaged = [] {
    ui_bridge::alert(std::string("Dziennik przerwanego księgowania "_cp).append(journal_file()) +
                     std::string(" jest uszkodzony.;Księgi nie sprawdzono."_cp));
    return false;
  };
  // Only a journal whose writer is dead is acted on, as read under the
  // writer's lock, which this session then holds until it is done.
  const paths::InsideDir dir(paths::to_host(current_year_directory()));
  paths::TakenJournal taken = paths::take_journal(dir, dir.name_on_disk(kJournalName), kMostJournalBytes);
  if (taken.state == paths::TakenJournal::State::Absent || taken.state == paths::TakenJournal::State::Live)
    return false;
  if (taken.state == paths::TakenJournal::State::Unreadable) return damaged();
  std::optional<PostingJournal> j = posting_journal_of_text(taken.bytes);
  if (j && !sound(*j, home)) j.reset();
  if (!j) return damaged();
  journal_hold().adopt(taken, journal_host());
  journal_step("recovery " + j->operation);
  if (j->operation != "POST") return recover_close(*j);
  // The batch's directory is opened once: checked, and disposed of in.
  const paths::InsideDir batch_place(paths::to_host(j->batch_dir));
  if (!batch_directory(batch_place, home)) return damaged();
  const int selected = table::current_area();
  const bool book_open = table::area(kpr_table::Book).used(), register_open = table::area(kpr_table::ColumnRegister).used();
  if (!book_open && !register_open && !hold_book_and_register(j->book_dir, "")) {
    table::select(selected);
    return false;
  }
  std::string told;
  const std::string batch = std::string(alltrim(j->identifier)) + " z katalogu " + j->batch_dir;
  if (!j->done) {
    if (!undo_posting(*j)) {
      ui_bridge::alert(std::string("Nie udało się wycofać przerwanego księgowania paczki "_cp) + batch + ".");
      table::select(selected);
      return false;
    }
    told = std::string("Przerwane księgowanie paczki "_cp) + batch +
           std::string(";zostało wycofane. Paczkę można zaksięgować ponownie."_cp);
  } else {
    // Disposed of under the batch's lock, as every writer of its files
    // takes it; a batch another workstation holds now stays, and with it
    // the journal, for a later recovery.
    BatchHold hold = BatchHold::try_take(batch_place, j->batch_dir);
    if (!hold.held()) {
      if (!book_open) VANTCLOSE(Value(kpr_table::Book));
      if (!register_open) VANTCLOSE(Value(kpr_table::ColumnRegister));
      table::select(selected);
      ui_bridge::alert(std::string("Księgowanie paczki "_cp) + batch +
                       std::string(";zostanie dokończone, gdy paczka przestanie być;używana na innym stanowisku."_cp));
      return false;
    }
    dispose_posted_batch(hold.dir(), j->batch_dir, j->identifier);
    told = std::string("Księgowanie paczki "_cp) + batch + std::string(" zostało dokończone."_cp);
  }
  remove_journal();
  if (!book_open) VANTCLOSE(Value(kpr_table::Book));
  if (!register_open) VANTCLOSE(Value(kpr_table::ColumnRegister));
  table::select(selected);
  ui_bridge::alert(told);
  return true;
}

bool posted_batch_left_in(const paths::InsideDir& dir) {
  if (journal_hold().held() || !dir.ok()) return false;
  const std::optional<PostingJournal> j = read_journal();
  if (!j || j->operation != "POST" || !j->done) return false;
  return paths::InsideDir(paths::to_host(j->batch_dir)).is(dir);
}

void register_posting_journal_functions() {
  functions::add("KPRRECOVER", [](std::span<Value>) -> Value { return recover_postings(); });
}

}  // namespace kpr
