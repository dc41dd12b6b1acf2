/*
 * Builds an archive of the current data set's groups and writes it to numbered volumes, then
 * reports where each file went. ARCHMODULE asks which groups to take and fills a new catalogue
 * with their directories and file entries. StoreRun then locks each group's directory, resolves
 * every entry to real directory entries with size and date, streams each file in blocks into
 * volumes (opening, erasing or closing them as drives fill), flushes and closes the last volume
 * and writes the catalogue volume last. A file's status carries state through all of this: -1 or 0
 * means still to store, nil means left out, and any other number is the error recorded for the
 * report.
 */
#include "archive/archive_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

#include "archive/archive_dialogs.h"
#include "archive/archive_volumes.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/data_sets/data_sets.h"
#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "ledger/closes/period_close.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/reports/output_menu.h"
#include "ui/forms.h"
#include "ui/lists/chooser_string.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"
#include "ui/screen/work_progress.h"

namespace kpr {

using namespace archive_ui;

namespace {

int num(const Value& v) { return to_int(v.number()); }

Value& files_of(Value& group) { return at_ref(group, agr::Files); }

// The status is what every later step reads: -1 or 0 marks a file still to be written; after a
// successful store it is set to 0, so the report and the error count treat it the same as an
// untouched entry.
bool to_store(const Value& file) {
  const Value& s = at(file, afe::Status);
  return s.is_number() && (num(s) == -1 || num(s) == 0);
}

bool group_to_store(Value& group) {
  for (const Value& f : files_of(group).arr())
    if (to_store(f)) return true;
  return false;
}

// The directory entries of a name; a name without "." also matches the
// names with a one-letter extension, as the family's listings did.
std::vector<paths::DirEntry> entries_of(const std::string& dir, const std::string& name) {
  std::vector<paths::DirEntry> out;
  for (const auto& e : paths::list(dir + name))
    if (!e.directory) out.push_back(e);
  if (name.find('.') == std::string::npos)
    for (const auto& e : paths::list(dir + name + ".?"))
      if (!e.directory) out.push_back(e);
  return out;
}

// The directory a file entry's name lies in below its group's: a closed
// year's subdirectory ("202401\\"), or none.
std::string subdirectory_of(const std::string& name) {
  const auto y = year_member(name);
  return y ? y->year + "\\" : std::string();
}

// The directory entries of a file entry's name, in its year's
// subdirectory when it has one.
std::vector<paths::DirEntry> entries_of_member(const std::string& dir, const std::string& name) {
  // A year member's name is split so the lookup runs in "<dir><year>\\" with only the file part as
  // pattern.
  const auto y = year_member(name);
  return y ? entries_of(dir + y->year + "\\", y->file) : entries_of(dir, name);
}

// Whether any file of the group is in its directory. One that has none
// (the year archive before the first year is closed) has nothing to
// archive yet: it is empty, not short of its files.
bool has_files(Value& group) {
  // A group whose directory does not exist has no files either; the caller then empties it.
  const std::string dir = text_of(at(group, agr::Dir));
  if (!paths::find_existing(dir)) return false;
  for (const Value& f : files_of(group).arr())
    if (to_store(f) && !entries_of_member(dir, std::string(alltrim(text_of(at(f, afe::Name))))).empty()) return true;
  return false;
}

// The year archive keeps every closed year in a subdirectory of its own,
// holding what the year close wrote there: those files of each year are
// the group's, none of the archive's directory itself. A year that is a
// link leading out of the installation is not the data set's.
void add_closed_years(Value& catalogue, const std::string& dir) {
  // Precondition: the year archive group was the last one added, because its file entries are
  // appended to the catalogue's last group.
  Value& groups = list_at(catalogue, arc::Groups);
  if (groups.arr().empty()) return;
  Value& files = list_at(groups.arr().back(), agr::Files);
  for (const auto& e : paths::list(dir + "*.*")) {
    if (!e.directory || !year_directory_name(e.name)) continue;
    const auto host = paths::find_existing(dir + e.name);
    if (!host || !paths::inside_installation(*host)) continue;
    // Remembers where this year's entries start so only the ones just added get the year prefix,
    // not earlier years'.
    const size_t first = files.arr().size();
    for (int id : year_directory_tables())
      ARCADDXFILE(catalogue, make_array({Value(id), Value(0), Value(kArchivedAndRestored)}));
    ARCADDFILE(catalogue, Value(year_parameter_file()), kArchivedAndRestored);
    // Each added entry is renamed so it carries its year directory, which later lookups split back
    // out through year_member.
    for (size_t i = first; i < files.arr().size(); ++i)
      at_ref(files.arr()[i], afe::Name) = Value(year_member_name(e.name, text_of(at(files.arr()[i], afe::Name))));
  }
}

// An empty group keeps no file entries: the restore finds nothing missing.
void make_empty(Value& group) {
  // Total is reset as well so a group with no files reports zero bytes.
  at_ref(group, agr::Files) = Value::array();
  at_ref(group, agr::Total) = Value(0);
}

// The modification time is taken in local time; the date goes in as a date value, the time as
// "hh:mm:ss".
void stamp(Value& file, std::time_t modified) {
  std::tm tm{};
  ::localtime_r(&modified, &tm);
  at_ref(file, afe::Date) = Value(make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  at_ref(file, afe::Time) = Value(std::string(t));
}

// Where the archive went, so that whoever copies it knows what to take:
// every drive with the volumes on it, each run of consecutive volumes as
// its first and last name, the catalogue marked. The drive that holds the
// first data volume comes first; one holding only the catalogue comes last.
std::vector<std::string> where_stored(const ArchiveControl& c) {
  // Volumes are grouped by trimmed drive letter; part 0 is the catalogue volume.
  std::map<std::string, std::vector<int>> parts;
  for (const auto& [part, drive] : c.volume_drives) parts[std::string(alltrim(drive))].push_back(part);
  if (parts.empty()) return {};
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [drive, list] : parts) {
    int first = INT_MAX;
    // Part 0 is not counted, so a drive holding only the catalogue keeps INT_MAX and sorts after
    // every drive with data volumes.
    for (int p : list)
      if (p > 0) first = std::min(first, p);
    order.emplace_back(first, drive);
  }
  std::sort(order.begin(), order.end());
  std::string drives;
  for (size_t i = 0; i < order.size(); ++i)
    drives += (i == 0 ? "" : i + 1 == order.size() ? " i " : ", ") + order[i].second + ":";
  std::vector<std::string> out{(order.size() == 1 ? std::string("Archiwum zapisano na dysku "_cp)
                                                  : std::string("Archiwum zapisano na dyskach "_cp)) +
                               drives + " w plikach"};
  for (const auto& [first, drive] : order) {
    const std::vector<int>& list = parts[drive];
    auto name = [&](int part) {
      // ARCHIVENAME is asked on a copy of the control with only its part changed, so the run's own
      // control is untouched.
      ArchiveControl v = c;
      v.part = part;
      return ARCHIVENAME(drive, v) + (part == 0 ? " (katalog)" : "");
    };
    std::string line;
    for (size_t i = 0; i < list.size();) {
      size_t j = i;
      while (j + 1 < list.size() && list[j + 1] == list[j] + 1) ++j;
      line += (i == 0 ? "" : ", ") + name(list[i]) + (j > i ? " - " + name(list[j]) : "");
      i = j + 1;
    }
    out.push_back(line);
  }
  // parts is not empty here, so out has at least the heading line and its last line gets the full
  // stop.
  out.back() += ".";
  return out;
}

// The archive's files: one run of ARCHIVE.
class StoreRun {
 public:
  StoreRun(Value& catalogue, ArchiveControl& control) : cat_(catalogue), c_(control) {}

  bool run();

 private:
  enum class Held { Locked, Skipped, Stop };
  // The directory held under its lock, asking while it cannot be.
  Held hold(const Value& group, const std::string& dir, int& err);
  // The group's files still to store (those of one year's subdirectory
  // when it is named) get the error: the operator skipped them.
  void skip_files(Value& group, const std::optional<std::string>& sub, int err);
  bool lock_groups_and_check();
  bool check_file(Value& group, size_t i);
  int open_file(const std::string& name, int kind, bool& left_out);
  bool store_file(Value& file, const std::string& name);
  bool write_block(std::string_view chunk);
  bool open_next_volume();
  bool drive_full(int err);
  bool write_catalogue();
  bool flush_volume();
  void critical();
  void release();
  bool aborted() const { return c_.abort; }

  Value& cat_;
  ArchiveControl& c_;
  // Keyed by directory, so a directory shared by several groups or years is locked once; release
  // unlocks them all.
  std::map<std::string, Value> locks_;
  // total_ is the sum of sizes found during the check and done_ the bytes read so far; both feed
  // the progress box.
  double total_ = 0, done_ = 0;
  // The catalogue's id, stamped into every block by make_block.
  uint32_t id_ = 0;
};

// Called once at the end of run whatever the outcome, so locks are not left behind after an abort.
void StoreRun::release() {
  for (auto& [dir, lock] : locks_) UNLOCKPATH(lock);
  locks_.clear();
  archive_volumes::close_volume(c_);
}

void StoreRun::critical() {
  // Any failure that goes through here also sets abort, which stops the file loop in run and skips
  // writing the catalogue.
  ask(std::string("ARCHIWACJA PRZERWANA!;;Wystąpił krytyczny błąd zapisu archiwum!;;Dyskietka: "_cp) + c_.drive +
          std::string(": mogła zostać uszkodzona;i powinna zostać sprawdzona za pomocą CHKDSK;przed ponownym użyciem!"_cp),
      {"Przerwij"});
  c_.abort = true;
}

// Opens a file read-only, asking while it cannot be opened; -1 when it is
// left out or skipped (status set by the caller from `left_out` and errno).
int StoreRun::open_file(const std::string& name, int kind, bool& left_out) {
  // Only entries of kind kArchivedOnly are left out silently; others ask retry, skip or stop, and
  // callers tell a stop from a skip through aborted().
  left_out = false;
  for (;;) {
    int fd = paths::open_inside(paths::to_host(name), O_RDONLY);
    if (fd >= 0) return fd;
    const int err = errno;
    if (kind == kArchivedOnly) {
      left_out = true;
      return -1;
    }
    const Retry r = ask_retry(std::string("Brak dostępu do zbioru: "_cp) + name + ";" + error_text(err), c_.abort);
    if (r == Retry::Skip) {
      // errno is set again because the dialog in between may have changed it, and the caller
      // records errno as the file's error.
      errno = err;
      return -1;
    }
    if (r == Retry::Stop) return -1;
  }
}

// Resolves one entry against the directory: fills in the real name, size, date and time, adds to
// the group's totals, and sets a status when the file is missing or unreadable; returns false only
// when the run must stop.
bool StoreRun::check_file(Value& group, size_t i) {
  Value& files = files_of(group);
  Value file = files.arr()[i];
  const std::string dir = text_of(at(group, agr::Dir));
  const std::string base = std::string(alltrim(text_of(at(file, afe::Name))));
  const int kind = num(at(file, afe::Kind));
  const std::string sub = subdirectory_of(base);
  std::string name = dir + base;
  auto found = entries_of_member(dir, base);
  if (found.empty()) {
    if (kind == kArchivedOnly) {
      // A missing file of kind kArchivedOnly becomes nil: left out, not an error in the report.
      at_ref(file, afe::Status) = Value();
      return true;
    }
    const int a = ask(std::string("Brak zbioru: "_cp) + name + std::string(";Zbiór nie zostanie zaarchiwowany!"_cp),
                      {std::string("Pomiń zbiór"_cp), "Przerwij"});
    if (a == 1) {
      // Status 2 records a missing file the operator chose to skip; run counts it among the
      // errors.
      at_ref(file, afe::Status) = Value(2);
      return true;
    }
    c_.abort = true;
    return false;
  }
  // The stored name keeps the year prefix, since store_file opens group directory plus this name.
  at_ref(file, afe::Name) = Value(sub + found.front().name);
  // Further matches are inserted right after the entry, so the caller's loop, which re-reads the
  // array size, checks each of them next; their names are exact, so they do not expand again.
  // Example: "KONTA" with KONTA and KONTA.A present becomes KONTA followed by an inserted KONTA.A.
  for (size_t k = 1; k < found.size(); ++k) {
    Value copy = deep_copy(file);
    at_ref(copy, afe::Name) = Value(sub + found[k].name);
    files.arr().insert(files.arr().begin() + std::ptrdiff_t(i + k), copy);
  }
  name = dir + sub + found.front().name;
  bool left_out = false;
  int fd = open_file(name, kind, left_out);
  if (fd < 0) {
    if (aborted()) return false;
    at_ref(file, afe::Status) = left_out ? Value() : Value(dos_code(errno));
    return true;
  }
  struct stat st{};
  ::fstat(fd, &st);
  ::close(fd);
  at_ref(file, afe::Size) = Value(double(st.st_size));
  stamp(file, st.st_mtime);
  // The group's Total and Newest date are kept per group while total_ sums the whole run for the
  // progress box.
  at_ref(group, agr::Total) = Value(at(group, agr::Total).number() + double(st.st_size));
  const Date d = at(file, afe::Date).date();
  if (at(group, agr::Newest).date() < d) at_ref(group, agr::Newest) = Value(d);
  total_ += double(st.st_size);
  return true;
}

StoreRun::Held StoreRun::hold(const Value& group, const std::string& dir, int& err) {
  // A directory already in locks_ counts as held at once, without locking it a second time.
  while (!locks_.count(dir)) {
    Value lock;
    if (LOCKPATH(dir, lock)) {
      locks_[dir] = lock;
      break;
    }
    // EACCES stands in when the lock failed without setting errno, so the error text and DOS code
    // are never taken from zero.
    err = errno ? errno : EACCES;
    const Retry r = ask_retry(std::string("Brak dostępu do zbiorów grupy: "_cp) + text_of(at(group, agr::Name)) +
                                  ";w katalogu: " + dir + ";" + error_text(err),
                              c_.abort, true);
    if (r == Retry::Stop) return Held::Stop;
    if (r == Retry::Skip) return Held::Skipped;
  }
  return Held::Locked;
}

void StoreRun::skip_files(Value& group, const std::optional<std::string>& sub, int err) {
  // With sub empty the whole group is skipped; otherwise only the files of that year's
  // subdirectory. Files of kind kArchivedOnly are left out rather than given an error.
  for (Value& f : files_of(group).arr())
    if (to_store(f) && (!sub || subdirectory_of(text_of(at(f, afe::Name))) == *sub))
      at_ref(f, afe::Status) = num(at(f, afe::Kind)) == kArchivedOnly ? Value() : Value(dos_code(err));
}

bool StoreRun::lock_groups_and_check() {
  // Runs before any volume is opened: every directory is locked and every entry resolved first, so
  // total_ is known when writing begins.
  for (Value& group : at_ref(cat_, arc::Groups).arr()) {
    if (!group_to_store(group)) continue;
    // Newest and Total start over each run, since check_file accumulates into them.
    at_ref(group, agr::Newest) = Value(Date{});
    at_ref(group, agr::Total) = Value(0);
    const std::string dir = text_of(at(group, agr::Dir));
    if (!paths::find_existing(dir)) {
      make_empty(group);
      continue;
    }
    int err = 0;
    const Held held = hold(group, dir, err);
    if (held == Held::Stop) return false;
    if (held == Held::Skipped) {
      skip_files(group, {}, err);
      continue;
    }
    // Checked only after the lock is held, so the emptiness seen is that of the locked directory.
    if (!has_files(group)) {
      make_empty(group);
      continue;
    }
    Value& files = files_of(group);
    // A closed year's directory is held as its group's is: a workstation
    // opening that year waits until its files are copied.
    std::vector<std::string> years;
    for (const Value& f : files.arr()) {
      const std::string sub = subdirectory_of(text_of(at(f, afe::Name)));
      if (to_store(f) && !sub.empty() && std::find(years.begin(), years.end(), sub) == years.end()) years.push_back(sub);
    }
    // Files of a year whose directory was skipped get an error status here, so the check loop
    // below no longer treats them as to store.
    for (const auto& sub : years) {
      const Held year = hold(group, dir + sub, err);
      if (year == Held::Stop) return false;
      if (year == Held::Skipped) skip_files(group, sub, err);
    }
    // The bound is read each pass because check_file may insert entries.
    for (size_t i = 0; i < files.arr().size(); ++i)
      if (to_store(files.arr()[i]) && !check_file(group, i)) return false;
  }
  return true;
}

namespace {

// Writes the whole block, piece after piece when the drive takes less at
// a time: a write that stops short says why only when asked again. The
// bytes written; `err` the error that stopped it.
size_t write_whole(int fd, std::string_view block, int& err) {
  size_t done = 0;
  err = 0;
  while (done < block.size()) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 without an error is counted as ENOSPC, so the caller takes the
      // full-disk path.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  return done;
}

}  // namespace

bool StoreRun::open_next_volume() {
  // The part number rises before the volume opens, and the offset starts at 0 because offsets are
  // counted within one volume.
  ++c_.part;
  c_.offset = 0;
  if (!archive_volumes::open_new_volume(c_, std::string("ARCHIWACJA - faza "_cp) + std::to_string(c_.part), false)) {
    c_.abort = true;
    return false;
  }
  // Records which drive holds this part, for the closing message and the report.
  c_.volume_drives[c_.part] = c_.drive;
  return true;
}

// The drive is full: the operator learns why the next volume is asked for.
// A volume that took no whole block is erased and asked for again under
// its own number, on whatever drive the operator chooses next.
bool StoreRun::drive_full(int err) {
  // The phase text and volume name are taken before any erase changes the part number.
  const std::string phase = std::string("ARCHIWACJA - faza "_cp) + std::to_string(c_.part);
  const std::string volume = ARCHIVENAME(c_.drive, c_);
  const std::string drive = std::string(alltrim(c_.drive)) + ":";
  std::string what;
  // One that cannot be erased stays in the run's numbering: the restore
  // passes over a volume without a whole block.
  if (c_.offset == 0 && archive_volumes::erase_volume(c_)) {
    // The part number goes back by one so the next open_next_volume reuses the same number.
    c_.volume_drives.erase(c_.part);
    --c_.part;
    what = std::string("Zbiór archiwum "_cp) + volume + std::string(" nie został zapisany.;;Zapisz go na innym dysku;lub zwolnij miejsce na dysku "_cp) + drive + ".";
  } else {
    if (!archive_volumes::close_volume(c_)) {
      critical();
      return false;
    }
    char next[16];
    // The next volume's name is the archive name with the next part as three digits; part 2 gives
    // "<name>.003".
    std::snprintf(next, sizeof next, "%03d", c_.part + 1);
    const std::string following = std::string(alltrim(c_.name)) + "." + next;
    what = std::string("Zbiór archiwum "_cp) + volume + std::string(" jest pełny.;;"_cp) +
           (err == EFBIG ? std::string("Następna część ("_cp) + following + std::string(") zostanie zapisana w nowym zbiorze."_cp)
                         : std::string("Następną część ("_cp) + following +
                               std::string(") zapisz na innym dysku;lub zwolnij miejsce na dysku "_cp) + drive + ".");
  }
  tell(phase + ";;" + archive_volumes::full_drive_text(err, c_.drive) + ";" + what);
  return true;
}

bool StoreRun::write_block(std::string_view chunk) {
  // The block is built once and kept across passes, so a retry after a full disk writes exactly
  // the same bytes into the next volume.
  std::string block;
  for (;;) {
    if (c_.handle < 0 && !open_next_volume()) return false;
    // The compression is chosen in the dialog of the first volume.
    if (block.empty()) block = make_block(chunk, id_, c_.compression);
    int err = 0;
    if (write_whole(c_.handle, block, err) == block.size()) {
      // The offset advances only by whole blocks, so it always points at the start of the next
      // block in this volume.
      c_.offset += int64_t(block.size());
      return true;
    }
    // An empty text for the error means it is not a full drive.
    if (archive_volumes::full_drive_text(err, c_.drive).empty()) {
      // Not a full disk: the volume cannot be trusted, the operator is told.
      archive_volumes::close_volume(c_);
      critical();
      return false;
    }
    // The disk is full: the partial tail stays where it is, and the rest
    // of the stream goes to the next volume, this block again whole.
    if (!drive_full(err)) return false;
  }
}

bool StoreRun::store_file(Value& file, const std::string& name) {
  bool left_out = false;
  int fd = open_file(name, num(at(file, afe::Kind)), left_out);
  if (fd < 0) {
    if (!aborted()) at_ref(file, afe::Status) = left_out ? Value() : Value(dos_code(errno));
    return !aborted();
  }
  // Where the file starts: the open volume and its offset, or, when none is open, the next part at
  // offset 0, never below 1. Example: the first file of a run with part 0 and no volume open
  // records part 1, offset 0.
  at_ref(file, afe::Part) = Value(std::max(1, c_.handle < 0 ? c_.part + 1 : c_.part));
  at_ref(file, afe::Offset) = Value(double(c_.handle < 0 ? 0 : c_.offset));
  double stored = 0;
  int blocks = 0;
  std::string chunk(kChunkSize, '\0');
  const std::string base = text_of(at(file, afe::Name));
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), kChunkSize);
    if (n < 0) {
      const int err = errno;
      const Retry r = ask_retry(std::string("Błąd odczytu zbioru: "_cp) + name + ";" + error_text(err), c_.abort);
      // Skip keeps the bytes and blocks already written, so the report shows how far the file went
      // before the read error.
      if (r == Retry::Skip) {
        ::close(fd);
        at_ref(file, afe::Status) = Value(dos_code(err));
        at_ref(file, afe::Stored) = Value(stored);
        at_ref(file, afe::Blocks) = Value(blocks);
        return true;
      }
      if (r == Retry::Stop) {
        ::close(fd);
        return false;
      }
      // Any other answer reads again from where the file stands.
      continue;
    }
    if (n == 0) break;
    if (!write_block(std::string_view(chunk.data(), size_t(n)))) {
      ::close(fd);
      return false;
    }
    stored += double(n);
    done_ += double(n);
    ++blocks;
    // The progress box is redrawn on the first block and then every sixteenth, not after each
    // block.
    if (blocks == 1 || blocks % 16 == 0)
      ODOMETER1(std::string("Tworzenie zbioru archiwum: "_cp) + c_.name + ", faza: " + std::to_string(c_.part),
                std::string("Archiwacja zbioru: "_cp) + base, total_, done_);
  }
  ::close(fd);
  at_ref(file, afe::Stored) = Value(stored);
  at_ref(file, afe::Blocks) = Value(blocks);
  // Status 0 marks a file written to the end.
  at_ref(file, afe::Status) = Value(0);
  return true;
}

// The last volume reaches the disk before the catalogue names it; a big
// one takes seconds, and the box turns meanwhile.
bool StoreRun::flush_volume() {
  // Nothing is open when every file was skipped or the last volume was already closed.
  if (c_.handle < 0) return true;
  WorkProgress shown(std::string("Zbiór archiwum "_cp) + std::string(alltrim(c_.name)), std::string());
  const int fd = c_.handle;
  bool flushed = false;
  // A file that cannot be flushed at all (no such thing on its file
  // system) is written as far as its system writes it.
  shown.wait_for(std::string("zapisywanie na dysk"),
                 [&] { flushed = ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; });
  return flushed;
}

bool StoreRun::write_catalogue() {
  if (!archive_volumes::write_catalogue_volume(c_, std::string("ARCHIWACJA - zapis katalogu archiwum."_cp), true,
                                              catalogue_volume(cat_)))
    return false;
  // The catalogue volume is recorded as part 0, which where_stored labels as the catalogue.
  c_.volume_drives[0] = c_.drive;
  return true;
}

bool StoreRun::run() {
  bool any = false;
  for (Value& group : at_ref(cat_, arc::Groups).arr())
    for (const Value& f : files_of(group).arr()) any = any || !at(f, afe::Status).is_nil();
  if (!any) {
    tell(std::string("Brak zbiorów do archiwowania!"_cp));
    return false;
  }
  id_ = uint32_t(at(cat_, arc::Id).number());
  const Value screen = SSCREEN();
  // The control's run state starts over: no volume open, no part written, no drives recorded.
  c_.abort = false;
  c_.overwrite = false;
  c_.part = 0;
  c_.handle = -1;
  c_.volume_drives.clear();
  bool written = false;
  if (lock_groups_and_check()) {
    for (Value& group : at_ref(cat_, arc::Groups).arr()) {
      const std::string dir = text_of(at(group, agr::Dir));
      Value& files = files_of(group);
      // Files are written only when the check completed; the inner loop ends on the first abort,
      // and the outer loop ends right after it.
      for (size_t i = 0; i < files.arr().size() && !aborted(); ++i) {
        Value& f = files.arr()[i];
        if (to_store(f)) store_file(f, dir + text_of(at(f, afe::Name)));
      }
      if (aborted()) break;
    }
    if (!aborted() && !flush_volume()) critical();
    if (!aborted() && !archive_volumes::close_volume(c_)) critical();
    if (!aborted()) {
      // Volumes and description go into the catalogue only after the data volumes are closed, just
      // before the catalogue is written.
      at_ref(cat_, arc::Volumes) = Value(c_.part);
      at_ref(cat_, arc::Description) = Value(c_.description);
      written = write_catalogue();
    }
  }
  release();
  RSCREEN(screen);
  // An abort has already been reported to the operator, so nothing more is shown.
  if (aborted() && !written) return false;
  if (!written) {
    tell(std::string("Katalog archiwum nie został zapisany!;;Archiwację należy powtórzyć!"_cp));
    return false;
  }
  bool errors = false;
  for (Value& group : at_ref(cat_, arc::Groups).arr())
    for (const Value& f : files_of(group).arr()) {
      const Value& s = at(f, afe::Status);
      // Any numeric status other than 0 counts: skipped missing files (2) and recorded DOS codes
      // alike.
      errors = errors || (s.is_number() && num(s) != 0);
    }
  std::string done = errors ? std::string("Archiwum wykonane!;W czasie archiwowania wystąpiły błędy (patrz raport);Zaleca się powtórzenie archiwacji!"_cp)
                            : std::string("Archiwacja zakończona poprawnie!"_cp);
  for (const auto& l : where_stored(c_)) done += ";" + l;
  while (ask(done, {"Raport", "Koniec"}) == 1) ARCREPORT(c_, cat_);
  return true;
}

// The error text of a file's status, "" when it has none.
std::string status_text(const Value& file) {
  const Value& s = at(file, afe::Status);
  // Nil, 0 and -1 all mean no error to report.
  if (!s.is_number() || num(s) == 0 || num(s) == -1) return {};
  return report_error_text(num(s));
}

// The tree lines of the catalogue: branches, their data sets and groups.
void tree_lines(const Value& cat, std::vector<std::string>& out) {
  const Value& groups = at(cat, arc::Groups);
  // Finds the catalogue group with this type and number as a 1-based index, 0 when none matches;
  // its name then prints empty.
  auto group_index = [&](const Value& type, int number) {
    for (size_t i = 0; i < groups.arr().size(); ++i)
      if (num(at(groups.arr()[i], agr::Number)) == number && text_of(at(groups.arr()[i], agr::Type)) == text_of(type))
        return int(i) + 1;
    return 0;
  };
  if (!at(cat, arc::Tree).is_array()) return;
  // Branch entries keep their name at 1 and their data sets at 3; each set keeps its name at 1 and
  // its group references at 3, each a type at 1 and number at 2.
  for (const Value& b : at(cat, arc::Tree).arr()) {
    out.push_back(std::string("Oddział: "_cp) + std::string(alltrim(text_of(at(b, 1)))));
    const Value& sets = at(b, 3);
    if (!sets.is_array()) continue;
    for (size_t s = 0; s < sets.arr().size(); ++s) {
      const bool last_set = s + 1 == sets.arr().size();
      const Value& set = sets.arr()[s];
      out.push_back((last_set ? std::string("└─ "_cp) : std::string("├─ "_cp)) + "Zestaw danych: " + std::string(alltrim(text_of(at(set, 1)))));
      const Value& gs = at(set, 3);
      if (!gs.is_array()) continue;
      for (size_t g = 0; g < gs.arr().size(); ++g) {
        const Value& tg = gs.arr()[g];
        const int n = group_index(at(tg, 1), num(at(tg, 2)));
        const Value& group = n ? groups.arr()[size_t(n - 1)] : Value();
        // Under a set that is not the last, group lines carry the "│" guide so the tree's branches
        // join up.
        out.push_back((last_set ? std::string("   "_cp) : std::string("│  "_cp)) + (g + 1 == gs.arr().size() ? std::string("└─ "_cp) : std::string("├─ "_cp)) +
                      std::to_string(n) + ". Grupa danych: " + text_of(at(group, agr::Name)) + ", typu: " +
                      type_description(text_of(at(tg, 1))));
      }
    }
  }
}

}  // namespace

namespace archive_report {

std::string columns(const std::vector<std::string>& heads) {
  // Name 12, date 8, time 5 wide and left-aligned; each further column 10 wide and right-aligned,
  // matching file_row.
  std::string s = padr(heads[0], 12) + " " + padr(heads[1], 8) + " " + padr(heads[2], 5);
  for (size_t i = 3; i < heads.size(); ++i) s += " " + padl(heads[i], 10);
  return s;
}

std::string file_row(const Value& f, const std::vector<double>& numbers) {
  const std::string name = text_of(at(f, afe::Name));
  const auto year = year_member(name);
  // A year member shows only its file part, since year_heading puts the year above it.
  std::string s = padr(year ? year->file : name, 12) + " " + padr(dtoc(at(f, afe::Date).date(), "dd.mm.yy"), 8) +
                  " " + padr(text_of(at(f, afe::Time)).substr(0, 5), 5);
  for (double v : numbers) s += " " + whole_number(v, 10);
  return s;
}

std::optional<std::string> year_heading(const std::string& dir, const Value& file, std::string& year) {
  // `year` carries the last year shown across calls; it starts empty so the first year member gets
  // its heading, and a file without a year leaves it unchanged.
  const auto y = year_member(text_of(at(file, afe::Name)));
  if (!y || y->year == year) return std::nullopt;
  year = y->year;
  return std::string("Rok zamknięty: "_cp) + year + ", katalog: " + dir + year + "\\";
}

void headers(const std::string& title, const ArchiveControl& c, const Value& cat) {
  const std::string desc(alltrim(text_of(at(cat, arc::Description))));
  // TMPHEAD holds three texts: title with archive name, the description, and a line naming both.
  vars::set("TMPHEAD", make_array({Value(title + c.name), Value(desc), Value("Archiwum: " + c.name + ", " + desc)}));
}

void show(const std::string& title, const ArchiveControl& c, const Value& cat,
          const std::function<std::vector<std::string>()>& lines) {
  // The block captures copies, so the lines are built when the report runs it, not when show is
  // called.
  TMPREPORT(Value::block([title, c, cat, lines](std::span<Value>) -> Value {
    headers(title, c, cat);
    for (const auto& l : lines()) TMPADDLINE(Value(l));
    return Value(true);
  }));
}

std::vector<std::string> head_lines(const Value& cat) {
  return {"Z dnia: " + dtoc(at(cat, arc::Date).date()),
          std::string("Z modułu: "_cp) + SYSNAME(num(at(cat, arc::Module))),
          std::string("Użytkownik: "_cp) + std::string(alltrim(text_of(at(cat, arc::User)))),
          std::string("Ilość części: "_cp) + std::to_string(num(at(cat, arc::Volumes)))};
}

}  // namespace archive_report

bool ARCHMODULE(Value& catalogue, const Value& types) {
  // Candidates are the data set's groups whose type is wanted and has mode 0.
  const auto wanted = wanted_types(types);
  std::vector<SetGroup> candidates;
  std::vector<std::string> labels;
  for (const auto& g : set_groups()) {
    if (std::find(wanted.begin(), wanted.end(), g.type) == wanted.end() || !type_has_mode(g.type, 0)) continue;
    candidates.push_back(g);
    labels.push_back(group_label(g.type, g.name, 20));
  }
  if (candidates.empty()) {
    tell(std::string("Brak zbiorów do archiwowania!"_cp));
    return false;
  }
  const Value d = SETDRVRTAKE();
  const std::string branch_code(alltrim(text_of(at(d, dsd::BranchCode))));
  const std::string set_name(alltrim(text_of(at(d, dsd::SetName))));
  std::vector<size_t> chosen;
  for (;;) {
    const int a = ask("Archiwacja zestawu danych: " + branch_code + ", " + set_name,
                      {std::string("Całość"_cp), "Wybrane grupy danych"}, 2);
    if (a == 0) return false;
    if (a == 1) {
      for (size_t i = 0; i < candidates.size(); ++i) chosen.push_back(i);
      break;
    }
    Value entries = Value::array();
    for (size_t i = 0; i < labels.size(); ++i) MYALCHADD(entries, Value(labels[i]), Value(int(i) + 1));
    // The selector string gives four places per group plus four.
    Value selector(std::string(candidates.size() * 4 + 4, ' '));
    AlertArgs args;
    args.text = Value("Wybierz grupy danych do archiwowania");
    args.choices = entries;
    args.selector = &selector;
    args.help = Value("__ARCMCHGR");
    const int n = MYALERT(args);
    // Leaving the list returns to the first question.
    if (n == 0) continue;
    for (size_t i = 0; i < candidates.size(); ++i)
      if (CHOOSED(selector, Value(int(i) + 1))) chosen.push_back(i);
    // When nothing is marked, the highlighted group is taken alone.
    if (chosen.empty() && n >= 1 && size_t(n) <= candidates.size()) chosen.push_back(size_t(n) - 1);
    break;
  }
  catalogue = ARCCREATE();
  const int branch = num(at(d, dsd::Branch)), set = num(at(d, dsd::Set));
  // Branch and data set go into the catalogue first, since each group is linked to the set through
  // ARCADD_CLASS.
  ARCADD_GROUP(catalogue, Value(branch_code), branch);
  ARCADD_SET(catalogue, branch, Value(set_name), set);
  const Value screen = SSCREEN();
  double step = 0;
  for (size_t i : chosen) {
    const SetGroup& g = candidates[i];
    ODOMETER1(std::string("Tworzenie definicji archiwum."_cp), "Grupa danych: " + group_label(g.type, g.name, 0),
              double(chosen.size()), ++step);
    ARCADDGROUP(catalogue, Value(g.name), Value(g.directory), g.number, Value(g.type));
    ARCADD_CLASS(catalogue, set, Value(g.type), g.number);
    // The year archive takes the files of its closed years instead of its type's members;
    // add_closed_years needs this group to be the last one added.
    if (g.type == kYearArchiveType) {
      add_closed_years(catalogue, g.directory);
      continue;
    }
    const Value members = type_members(g.type);
    if (members.is_array())
      for (const Value& m : members.arr()) ARCADDXFILE(catalogue, m);
  }
  RSCREEN(screen);
  return true;
}

bool ARCHIVE(Value& catalogue, ArchiveControl& control) { return StoreRun(catalogue, control).run(); }

std::vector<std::string> archive_report_lines(const ArchiveControl& control, const Value& cat) {
  using namespace archive_report;
  std::vector<std::string> out;
  auto line = [&out](const std::string& s) { out.push_back(s); };
  for (const auto& l : head_lines(cat)) line(l);
  for (const auto& l : where_stored(control)) line(l);
  line(std::string(80, '='));
  tree_lines(cat, out);
  line(std::string(80, '='));
  std::vector<std::string> with_errors;
  const Value& groups = at(cat, arc::Groups);
  for (size_t gi = 0; gi < groups.arr().size(); ++gi) {
    const Value& g = groups.arr()[gi];
    bool stored = false, errors = false;
    for (const Value& f : at(g, agr::Files).arr()) {
      // A group is listed when any file has a status, or when it was emptied; groups whose files
      // were all left out are passed over.
      stored = stored || !at(f, afe::Status).is_nil();
      errors = errors || !status_text(f).empty();
    }
    const bool empty = at(g, agr::Files).arr().empty();
    if (!stored && !empty) continue;
    ODOMETER1(std::string("Tworzenie raportu z archiwacji."_cp), "Grupa danych: " + text_of(at(g, agr::Name)),
              double(groups.arr().size()), double(gi + 1));
    // The number is the group's 1-based place in the catalogue, as in the tree lines.
    const std::string heading = std::to_string(gi + 1) + ". Grupa danych: " + text_of(at(g, agr::Name)) +
                                ", typu: " + type_description(text_of(at(g, agr::Type)));
    if (errors) with_errors.push_back(heading);
    line(heading);
    line("Katalog grupy: " + text_of(at(g, agr::Dir)));
    if (empty) {
      line(std::string("Grupa danych jest pusta - brak zbiorów do archiwowania."_cp));
      line("");
      continue;
    }
    line(columns({std::string("Zbiór"_cp), "Data", "Czas", "Rozmiar", "Zachowane", "Dysk", "Offset"}));
    line(std::string(80, '-'));
    std::string year;
    for (const Value& f : at(g, agr::Files).arr()) {
      // Files left out carry nil and get no row.
      if (at(f, afe::Status).is_nil()) continue;
      if (auto heading = year_heading(text_of(at(g, agr::Dir)), f, year)) line(*heading);
      line(file_row(f, {at(f, afe::Size).number(), at(f, afe::Stored).number(), at(f, afe::Part).number(),
                        at(f, afe::Offset).number()}));
      const std::string e = status_text(f);
      // A report line opening with a blank names in its second character
      // the lines that must still fit on the page: one, then the text.
      if (!e.empty()) line(std::string(" \x01 UWAGA! - Błąd archiwacji: "_cp) + e);
    }
    line("");
  }
  if (!with_errors.empty()) {
    line(std::string(80, '='));
    line(std::string("UWAGA - błędy w czasie archiwacji!"_cp));
    for (const auto& h : with_errors) line(h);
  }
  line("");
  return out;
}

void ARCREPORT(const ArchiveControl& control, const Value& catalogue) {
  ArchiveControl c = control;
  // Copies are taken so the report block outlives the caller's objects.
  Value cat = catalogue;
  archive_report::show("Raport tworzenia archiwum: ", c, cat, [c, cat] { return archive_report_lines(c, cat); });
}

Value MINUSCLASSES(const Value& types) {
  // The user's module's set systems, minus every one whose text equals a text entry of types;
  // types that is not an array removes nothing.
  Value out = Value::array();
  const Value mine = VANTSETSYSTEMS(USER_SYSTEM());
  if (!mine.is_array()) return out;
  for (const Value& t : mine.arr()) {
    bool dropped = false;
    if (types.is_array())
      for (const Value& x : types.arr()) dropped = dropped || (x.is_text() && text_of(t) == x.text());
    if (!dropped) out.arr().push_back(t);
  }
  return out;
}

namespace {

// The name made from the module's name is a plain volume name: Polish
// letters given as their Latin ones, anything else left out.
std::string plain_archive_name(std::string_view text) {
  static const std::pair<std::string_view, char> polish[] = {
      {"Ą"_cp, 'A'}, {"Ć"_cp, 'C'}, {"Ę"_cp, 'E'}, {"Ł"_cp, 'L'}, {"Ń"_cp, 'N'},
      {"Ó"_cp, 'O'}, {"Ś"_cp, 'S'}, {"Ź"_cp, 'Z'}, {"Ż"_cp, 'Z'}};
  std::string out;
  // Each character is tested after upper852: one that plain_volume_name accepts stays; a
  // single-byte Polish capital from the table becomes its Latin letter; anything else is dropped.
  for (char c : upper852(text)) {
    if (plain_volume_name(std::string_view(&c, 1))) {
      out += c;
      continue;
    }
    for (const auto& [letter, latin] : polish)
      if (letter.size() == 1 && letter[0] == c) out += latin;
  }
  return out;
}

}  // namespace

bool MODULEARCHIVE(const Value& types, const std::string& name, const std::string& description,
                   const std::string& drive, Value* catalogue_out, ArchiveControl* control_out, const Value& check) {
  // An empty name becomes "ARC_" plus the module name made plain and cut to eight characters; an
  // empty description names the module.
  const std::string module_name = SYSNAME(USER_SYSTEM());
  std::string n = name;
  if (std::string(alltrim(n)).empty()) n = plain_archive_name("ARC_" + module_name).substr(0, 8);
  std::string d = description;
  if (std::string(alltrim(d)).empty()) d = std::string("Archiwacja danych modułu "_cp) + module_name;
  ArchiveControl control = ARCCONTROL(n, d, drive.empty() ? default_drive() : drive);
  Value catalogue;
  bool ok = false;
  // The store runs only when the catalogue was built and check, if given, answered non-empty for
  // it.
  if (ARCHMODULE(catalogue, types) && (check.is_nil() || !check(catalogue).empty()))
    ok = ARCHIVE(catalogue, control);
  // The catalogue and control go back to the caller whether or not the store succeeded.
  if (catalogue_out) *catalogue_out = catalogue;
  if (control_out) *control_out = control;
  return ok;
}

void register_archive_store_functions() {
  using functions::add;
  using Args = std::span<Value>;
  // Arguments are 1-based in arg: types, name, description, drive, then check at 7; the catalogue
  // goes back in the fifth argument and the control, as a value, in the sixth.
  add("MODULEARCHIVE", [](Args a) -> Value {
    Value cat;
    ArchiveControl c;
    const bool ok = MODULEARCHIVE(arg(a, 1), text_of(arg(a, 2)), text_of(arg(a, 3)), text_of(arg(a, 4)), &cat, &c,
                                  arg(a, 7));
    if (a.size() >= 5) a[4] = cat;
    if (a.size() >= 6) a[5] = c.to_value();
    return Value(ok);
  });
  add("MINUSCLASSES", [](Args a) { return MINUSCLASSES(arg(a, 1)); });
  add("GETDRIVE", [](Args a) -> Value {
    std::string d = text_of(arg(a, 1));
    const bool ok = GETDRIVE(d, text_of(arg(a, 2)));
    // The drive chosen goes back in the first argument only when GETDRIVE succeeded.
    if (ok && !a.empty()) a[0] = Value(d);
    return Value(ok);
  });
}

}  // namespace kpr
