#include "ledger/posting/posting_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/settings/typed_value_text.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "ledger/closes/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr std::string_view kJournalName = "KPRJOUR.$$$";
// The journal lists the register records a posting raises and the book
// lines a transfer moves: a few dozen bytes each, for a book of a million
// lines at most this many. A longer file is no journal of ours (damaged).
constexpr size_t kMostJournalBytes = size_t(64) << 20;

Value close_value(const PostingJournal::Close& c) {
  Value lines = Value::array();
  for (uint32_t l : c.lines) lines.arr().push_back(Value(double(l)));
  return make_array({Value(c.year_start), Value(c.new_start), Value::num(c.inventory, 2), Value(double(c.step)),
                     Value(c.carry), Value(c.from), Value(c.to), lines});
}

Value to_value(const PostingJournal& j) {
  Value debits = Value::array();
  for (const auto& d : j.debits)
    debits.arr().push_back(make_array({Value(d.code), Value(double(d.record)), Value::num(d.old_value, 2)}));
  return make_array({Value(j.operation), Value(j.book_dir), Value(j.batch_dir), Value(j.identifier), Value(j.month),
                     Value(double(j.book_count)), Value(double(j.register_count)), debits, Value(j.done),
                     close_value(j.close)});
}

std::optional<PostingJournal> from_value(const Value& v) {
  if (!v.is_array() || (v.arr().size() != 9 && v.arr().size() != 10)) return std::nullopt;
  auto text = [&](size_t i) { return at(v, i).is_text() ? std::optional(at(v, i).text()) : std::nullopt; };
  auto count = [&](size_t i) { return at(v, i).is_number() && at(v, i).number() >= 0; };
  if (!text(1) || !text(2) || !text(3) || !text(4) || !text(5) || !count(6) || !count(7) || !at(v, 8).is_array() ||
      !at(v, 9).is_logical())
    return std::nullopt;
  PostingJournal j;
  j.operation = *text(1), j.book_dir = *text(2), j.batch_dir = *text(3), j.identifier = *text(4), j.month = *text(5);
  j.book_count = uint32_t(at(v, 6).number());
  j.register_count = uint32_t(at(v, 7).number());
  for (const Value& d : at(v, 8).arr()) {
    if (!d.is_array() || d.arr().size() != 3 || !at(d, 1).is_text() || !at(d, 2).is_number() || !at(d, 3).is_number())
      return std::nullopt;
    j.debits.push_back({at(d, 1).text(), uint32_t(at(d, 2).number()), at(d, 3).number()});
  }
  j.done = at(v, 9).logical();
  if (v.arr().size() == 10) {
    const Value& c = at(v, 10);
    if (!c.is_array() || c.arr().size() != 8 || !at(c, 1).is_text() || !at(c, 2).is_text() || !at(c, 3).is_number() ||
        !at(c, 4).is_number() || !at(c, 5).is_logical() || !at(c, 6).is_text() || !at(c, 7).is_text() ||
        !at(c, 8).is_array())
      return std::nullopt;
    j.close.year_start = at(c, 1).text(), j.close.new_start = at(c, 2).text();
    j.close.inventory = at(c, 3).number(), j.close.step = to_int(at(c, 4).number()), j.close.carry = at(c, 5).logical();
    j.close.from = at(c, 6).text(), j.close.to = at(c, 7).text();
    for (const Value& l : at(c, 8).arr()) {
      if (!l.is_number() || l.number() < 0) return std::nullopt;
      j.close.lines.push_back(uint32_t(l.number()));
    }
  }
  return j;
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

bool write_journal(const PostingJournal& j) {
  return files::atomic_write(paths::to_host(journal_file()), A2S(to_value(j))) == 0;
}

std::optional<PostingJournal> read_journal(bool* damaged) {
  if (damaged) *damaged = false;
  auto host = paths::find_existing(journal_file());
  if (!host) return std::nullopt;
  std::string text;
  std::optional<PostingJournal> j;
  if (paths::read_inside(*host, text, kMostJournalBytes) == 0) j = from_value(S2A(text));
  if (!j && damaged) *damaged = true;
  return j;
}

bool remove_journal() {
  auto host = paths::find_existing(journal_file());
  return !host || files::remove_to_disk(*host) == 0;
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

void flush_to_disk(const std::vector<int>& areas) {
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
  for (const std::string& p : prefixes) files::stray_temporaries(dir, p, ".tmp", true, files::temporary_left);
}

bool recover_postings() {
  remove_journal_strays();
  bool damaged = false;
  std::optional<PostingJournal> j = read_journal(&damaged);
  if (!j) {
    if (damaged)
      ui_bridge::alert(std::string("Dziennik przerwanego księgowania "_cp).append(journal_file()) +
                       std::string(" jest uszkodzony.;Księgi nie sprawdzono."_cp));
    return false;
  }
  if (j->operation != "POST") return recover_close(*j);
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
    dispose_posted_batch(j->batch_dir, j->identifier);
    told = std::string("Księgowanie paczki "_cp) + batch + std::string(" zostało dokończone."_cp);
  }
  remove_journal();
  if (!book_open) VANTCLOSE(Value(kpr_table::Book));
  if (!register_open) VANTCLOSE(Value(kpr_table::ColumnRegister));
  table::select(selected);
  ui_bridge::alert(told);
  return true;
}

void register_posting_journal_functions() {
  functions::add("KPRRECOVER", [](std::span<Value>) -> Value { return recover_postings(); });
}

}  // namespace kpr
