#include "generator/batch_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "framework/data_sets/locking.h"
#include "framework/errors/error_texts.h"
#include "framework/settings/typed_value_text.h"
#include "framework/startup/startup.h"
#include "generator/batch_files.h"
#include "generator/batch_journal_text.h"
#include "ledger/posting/posting_journal.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/byte_locks.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/journal_hold.h"
#include "platform/text/paths.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using batch_journal_text::hex;
using batch_journal_text::Journal;
using batch_journal_text::same_text;
using batch_journal_text::work_number;

// The byte a job's work file is held at: past every lock the table engine
// takes on the same file (records, header, the open mode).
constexpr uint64_t kHoldByte = 4000000000ULL;
// A journal lists at most every record of an input as ranges.
constexpr size_t kMostJournal = size_t(64) << 20;

void say(std::string_view text) { ui_bridge::alert(text); }

bool hold_work(int fd) { return table::try_lock_range(fd, kHoldByte, 1, true); }

// Beside the journals: taking an output is done under its lock.
constexpr std::string_view kClaimLockFile = "PKJOBS.LCK";

// A host path that does not depend on the current directory.
std::string absolute_host(const std::string& host) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(host, ec);
  return ec ? host : p.lexically_normal().string();
}

std::string journal_dir_host() {
  std::string dir = paths::to_host(installation_directory());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// "PK" + number + ".$$$": the number, or "".
std::string journal_number(std::string_view name) {
  if (name.size() != 12 || !same_text(name.substr(0, 2), "PK") || name.substr(8) != ".$$$") return {};
  const std::string_view n = name.substr(2, 6);
  return hex(n) ? std::string(n) : std::string();
}

// A journal's temporary: "." + journal name + "." + six digits + ".tmp".
bool journal_temporary(std::string_view name) {
  return name.size() == 24 && name[0] == '.' && !journal_number(name.substr(1, 12)).empty() && name[13] == '.' &&
         hex(name.substr(14, 6)) && name.substr(20) == ".tmp";
}

std::string work_name(const std::string& id, char tag, std::string_view ext) {
  return ".PK" + id + std::string(1, tag) + std::string(ext);
}

// Removes a file unless somebody holds it (any lock on it: a job's hold,
// a table open elsewhere), in a directory held open, and only while its
// name still leads to the file held. With `empty_only` only an empty file
// goes.
void remove_unheld_in(const paths::InsideDir& dir, const std::string& name, bool empty_only = false) {
  const int fd = dir.open(name, O_RDWR);
  if (fd < 0) return;
  // The look at the hold is a lock for an instant: a batch another
  // workstation is about to open or erase is not looked at, or it would
  // find the batch in use.
  struct stat held {}, named {};
  const bool may_go = !empty_only || (::fstat(fd, &held) == 0 && held.st_size == 0);
  if (may_go && files::temporary_left(fd) && ::fstat(fd, &held) == 0 && (!empty_only || held.st_size == 0) &&
      dir.look(name, named) && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    dir.remove(name);
  ::close(fd);
}

// The same for a file of the installation named by its path.
void remove_unheld(const std::string& host, bool empty_only = false) {
  remove_unheld_in(paths::InsideDir(files::directory_of(host)), files::file_name_of(host), empty_only);
}

std::vector<std::pair<uint32_t, uint32_t>> ranges_of(std::vector<uint32_t> records) {
  std::sort(records.begin(), records.end());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t r : records) {
    if (!out.empty() && (r == out.back().second || r == out.back().second + 1))
      out.back().second = r;
    else
      out.emplace_back(r, r);
  }
  return out;
}

// A journal read through the descriptor it was found and held by.
std::optional<Journal> read_journal_file(int fd) {
  std::string bytes;
  if (::lseek(fd, 0, SEEK_SET) != 0 || files::read_fd(fd, bytes, kMostJournal) != 0) return std::nullopt;
  std::optional<Journal> j = batch_journal_text::from_text(bytes);
  if (j && !batch_journal_text::sound(*j)) return std::nullopt;
  return j;
}

bool exists(const std::string& host) { return !host.empty() && ::access(host.c_str(), F_OK) == 0; }

// The directories a journal names, each opened once: checked, and then
// everything recovery does in them is done there.
using Dirs = std::map<std::string, paths::InsideDir>;

const paths::InsideDir& dir_of(Dirs& dirs, const std::string& host_file_or_dir, bool is_dir = false) {
  const std::string d = is_dir ? host_file_or_dir : files::directory_of(host_file_or_dir);
  auto it = dirs.find(d);
  if (it == dirs.end()) it = dirs.emplace(d, paths::InsideDir(d)).first;
  return it->second;
}

// A job writes its output, its work files and the batch file beside them,
// and marks its input: never in the installation's own directory, whose
// files no job writes. A directory not there holds nothing to touch.
// `home` is the installation directory the journal was found in, held
// since: opened again by its name it could meanwhile be another
// directory, and the installation itself one the journal names.
bool places_ours(const Journal& j, const paths::InsideDir& home, Dirs& dirs) {
  if (!home.ok()) return false;
  auto ours = [&](const paths::InsideDir& d) { return d.ok() ? !d.is(home) : d.error() == ENOENT; };
  for (const auto& d : j.dirs)
    if (!ours(dir_of(dirs, d, true))) return false;
  for (const std::string* f : {&j.output, &j.header, &j.input, &j.finished, &j.header_work})
    if (!f->empty() && !ours(dir_of(dirs, *f))) return false;
  return true;
}

// The work files of a job in its directories.
void remove_work_files(const Journal& j, Dirs& dirs) {
  for (const auto& d : j.dirs) {
    const paths::InsideDir& dir = dir_of(dirs, d, true);
    for (const auto& n : dir.names())
      if (work_number(n) == j.id) remove_unheld_in(dir, n);
  }
}

// The booking months of a finished run written again into its input, in
// the directory checked when the journal was read: by its path the table
// could meanwhile be another directory's.
bool write_marks_again(const Journal& j, Dirs& dirs) {
  if (j.input.empty() || j.ranges.empty()) return true;
  const paths::InsideDir& input_dir = dir_of(dirs, j.input);
  if (!input_dir.ok()) return false;
  const int area = generator_area(2);
  if (table::area(area).used()) return false;
  table::Area& in = table::area(area);
  table::AreaScope scope(area);
  bool ok = false;
  // The journal names the table by its place on disk; the opener takes
  // the family's names.
  const ErrorRef failed = try_execute([&] {
    if (!in.open(j.input, "PKJDA", false, &input_dir)) return;
    const int pos = in.field_pos(j.field);
    if (pos <= 0 || in.structure()[size_t(pos - 1)].type != 'C' || !LOCKFILE(false)) return;
    const uint32_t count = in.reccount();
    for (const auto& [from, to] : j.ranges)
      for (uint32_t r = from; r <= to && r <= count; ++r) {
        in.go_to(r);
        in.put(pos, Value(j.month));
      }
    in.commit();
    flush_to_disk({area});
    ok = true;
  });
  in.unlock();
  in.close();
  return ok && !failed;
}

// Whether a file (host path or family name) is the lines of a batch of
// the ledger, which its editor, posting and deletion hold as the job does.
bool ledger_batch(const std::string& file) {
  const size_t cut = file.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  return paths::fold_name(paths::from_host_name(name)) == paths::fold_name("PACZKA.DBF");
}

enum class Outcome { Undone, Finished, Left };

// A journal nobody holds (`fd` holds it now): the job is undone or
// finished.
Outcome handle(const paths::InsideDir& home, const std::string& name, const Journal& j, Dirs& dirs) {
  const paths::InsideDir& out = dir_of(dirs, j.output);
  const std::string output = files::file_name_of(j.output);
  if (!j.committed) {
    remove_work_files(j, dirs);
    home.remove(name);
    return Outcome::Undone;
  }
  const paths::InsideDir& work = dir_of(dirs, j.finished.empty() ? j.output : j.finished);
  const std::string finished = files::file_name_of(j.finished);
  if (!j.finished.empty() && work.exists(finished)) {
    // The batch takes its name only where no file was made meanwhile.
    const int err = work.rename_noreplace(finished, out, output);
    if (err == EEXIST) {
      remove_work_files(j, dirs);
      home.remove(name);
      return Outcome::Undone;
    }
    if (err) return Outcome::Left;
    out.sync();
  }
  if (!j.header_work.empty()) {
    const paths::InsideDir& hw = dir_of(dirs, j.header_work);
    const std::string name = files::file_name_of(j.header_work);
    if (hw.exists(name)) {
      // The batch file lies beside the output; its work file too, else it
      // is left for the next start.
      if (!hw.is(dir_of(dirs, j.header)) || hw.rename_over(name, files::file_name_of(j.header)) != 0)
        return Outcome::Left;
      hw.sync();
    }
  }
  if (!write_marks_again(j, dirs)) return Outcome::Left;
  remove_work_files(j, dirs);
  home.remove(name);
  return Outcome::Finished;
}

// The journals in the installation directory held open: (name, held by
// us when dead) pairs go through `each`, the journal open as `fd`.
void each_journal(const paths::InsideDir& home,
                  const std::function<void(const std::string& name, const std::string& number, int fd, bool dead)>& each) {
  for (const auto& n : home.names()) {
    const std::string number = journal_number(n);
    if (number.empty()) continue;
    const int fd = home.open(n, O_RDWR);
    if (fd < 0) continue;
    // A living job replaces its journal and only then lets the old one
    // go: a journal found free but no longer under its name is that old
    // one, not a dead job's.
    const bool dead = files::temporary_left(fd);
    struct stat named {}, open {};
    const bool still_named = home.look(n, named) && ::fstat(fd, &open) == 0 && named.st_ino == open.st_ino &&
                             named.st_dev == open.st_dev;
    if (!dead || still_named) each(n, number, fd, dead);
    ::close(fd);
  }
}

bool recover_journals() {
  // The installation is opened once: the journals are listed and read in
  // it, and it is what the places they name are told from.
  const paths::InsideDir home = installation_held();
  if (!home.ok()) return false;
  for (const auto& n : home.names())
    if (journal_temporary(n)) remove_unheld_in(home, n);
  bool handled = false;
  for (const auto& name : home.names()) {
    if (journal_number(name).empty()) continue;
    // A job making a batch of the ledger held the batch before its
    // journal: so is the batch held here before the journal is taken, and
    // a batch another workstation holds is left to it (its job lives, or
    // its holder finishes the dead job's work when it took the batch).
    // What the journal names is read once now, unlocked, to know which
    // batch; it is checked again when read under the job's lock.
    BatchHold batch;
    std::string batch_output;
    {
      std::string bytes;
      const int fd = home.open(name, O_RDONLY);
      if (fd >= 0) {
        files::read_fd(fd, bytes, kMostJournal);
        ::close(fd);
      }
      const std::optional<Journal> peek = batch_journal_text::from_text(bytes);
      if (peek && batch_journal_text::sound(*peek) && ledger_batch(peek->output)) {
        batch_output = peek->output;
        batch = BatchHold::try_take(paths::InsideDir(files::directory_of(peek->output)), directory_of(peek->shown));
        if (!batch.held()) continue;
      }
    }
    // Only a journal whose job is dead, read under the job's lock, which
    // is held here until the journal is finished or undone.
    paths::TakenJournal taken = paths::take_journal(home, name, kMostJournal);
    // What is no plain file under the name is nobody's journal; a file
    // past the bound is a damaged one.
    const bool too_long =
        taken.state == paths::TakenJournal::State::Unreadable && taken.error == EFBIG;
    if (taken.state != paths::TakenJournal::State::Taken && !too_long) continue;
    std::optional<Journal> j;
    if (!too_long) j = batch_journal_text::from_text(taken.bytes);
    if (j && !batch_journal_text::sound(*j)) j.reset();
    // A batch's journal that changed since it was looked at is looked at
    // again by the next recovery, with its own batch held.
    if (j && ledger_batch(j->output) != !batch_output.empty()) continue;
    if (j && !batch_output.empty() && j->output != batch_output) continue;
    Dirs dirs;
    if (j && !places_ours(*j, home, dirs)) j.reset();
    const std::string host = journal_dir_host() + "/" + name;
    // A journal that cannot be trusted is never acted on, nor erased: it
    // may be the trace of a planted file someone has to look at.
    if (!j) {
      say(std::string("Dziennik ").append(paths::from_host_name(host)).append(
          " przerwanego tworzenia zbioru jest uszkodzony i nie został użyty."_cp));
      continue;
    }
    handled = true;
    const std::string what = std::string("Przerwane tworzenie zbioru "_cp) + j->shown;
    switch (handle(home, name, *j, dirs)) {
      case Outcome::Undone: say(what + std::string(";zostało wycofane."_cp)); break;
      case Outcome::Finished: say(what + std::string(";zostało dokończone."_cp)); break;
      case Outcome::Left:
        say(std::string("Nie udało się dokończyć tworzenia zbioru "_cp) + j->shown +
            std::string(".;Zostanie dokończone przy następnym uruchomieniu."_cp));
        break;
    }
  }
  return handled;
}

// What dead jobs and the old generator left beside an output.
// The directory is opened once: listed, looked at and cleared in it,
// whatever its name leads to meanwhile.
void sweep(const std::string& dir_host, const std::string& output_name, const std::string& header_name) {
  const paths::InsideDir dir(dir_host);
  if (!dir.ok()) return;
  const std::string journals = journal_dir_host();
  for (const auto& n : dir.names()) {
    if (const std::string number = work_number(n); !number.empty()) {
      if (!exists(journals + "/PK" + number + ".$$$")) remove_unheld_in(dir, n);
    } else if (same_text(n, "PKROB.DBF")) {
      remove_unheld_in(dir, n);
    } else if (same_text(n, output_name)) {
      remove_unheld_in(dir, n, true);
    }
  }
  if (!header_name.empty()) dir.sweep(files::temporary_prefix(header_name), ".tmp");
}

std::string batch_header_of(const std::string& output) {
  const std::string base = output.size() > 4 ? output.substr(0, output.size() - 4) : std::string();
  if (base.size() < 6 || upper852(base.substr(base.size() - 6)) != "PACZKA") return {};
  return base + ".mem";
}

std::string random_number() {
  static std::mt19937 gen{std::random_device{}() ^ unsigned(::getpid())};
  char n[8];
  std::snprintf(n, sizeof n, "%06X", unsigned(gen() & 0xFFFFFF));
  return n;
}

}  // namespace

BatchJob::BatchJob() = default;

BatchJob::~BatchJob() { abandon(); }

void BatchJob::abandon() {
  for (Work& w : work_) {
    if (!w.host.empty()) paths::remove_inside(w.host);
    if (w.fd >= 0) ::close(w.fd);
  }
  work_.clear();
  header_work_.clear();
  if (journal_fd_ >= 0) {
    paths::remove_inside(journal_host_);
    ::close(journal_fd_);
    journal_fd_ = -1;
  }
}

bool BatchJob::write_journal(bool committed, const std::string& finished, const BookingMarks* marks) {
  Journal j;
  j.committed = committed;
  j.output = output_host_, j.shown = output_, j.id = id_, j.dirs = dirs_host_;
  if (!header_.empty()) j.header = absolute_host(paths::to_host(header_));
  auto host_of = [&](const std::string& family) {
    for (const Work& w : work_)
      if (w.family == family) return w.host;
    return std::string();
  };
  j.finished = host_of(finished);
  j.header_work = host_of(header_work_);
  if (marks && !marks->records.empty()) {
    j.input = absolute_host(paths::to_host(marks->input));
    j.field = upper852(marks->field), j.month = marks->month;
    j.ranges = ranges_of(marks->records);
  }
  if (batch_journal_text::items(j.dirs.size(), j.ranges.size()) > batch_journal_text::kMostItems) {
    say(std::string("Błąd zapisu dziennika tworzenia zbioru "_cp) + output_);
    return false;
  }
  const std::string dir = journal_dir_host();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const bool first = journal_fd_ < 0;
    if (first) {
      id_ = random_number();
      j.id = id_;
      journal_host_ = dir + "/PK" + id_ + ".$$$";
    }
    int fd = -1;
    const int err = paths::replace_inside(journal_host_, batch_journal_text::to_text(j), files::Flush::ToDisk, &fd, !first);
    if (err == EEXIST && first) continue;
    if (err) break;
    if (!first) ::close(journal_fd_);
    journal_fd_ = fd;
    return true;
  }
  say(std::string("Błąd zapisu dziennika tworzenia zbioru "_cp) + output_);
  return false;
}

bool BatchJob::take_output(const std::string& output) {
  // Before anything is deleted or written for it.
  if (!output_place_allowed(output)) return false;
  // A batch of the ledger is held from before the first look at its
  // files until the job ends: nobody posts, edits, deletes or makes it
  // meanwhile, and the job waits for one who does (the question says
  // who holds it). Taken before the job's journal, as every recovery
  // takes the two.
  // The batch of an earlier output of the job goes first: nobody waits
  // while holding what another workstation may wait for.
  hold_.let_go();
  if (ledger_batch(output)) {
    hold_ = BatchHold::take(directory_of(output));
    if (!hold_.held()) return false;
  }
  replace_ = false;
  erase_.clear();
  recover_journals();
  output_ = output;
  output_host_ = absolute_host(paths::to_host(output));
  dir_ = directory_of(output);
  dir_host_ = files::directory_of(output_host_);
  if (std::find(dirs_host_.begin(), dirs_host_.end(), dir_host_) == dirs_host_.end()) dirs_host_.push_back(dir_host_);
  const std::string header = batch_header_of(output);
  sweep(dir_host_, files::file_name_of(output_host_),
        header.empty() ? std::string() : files::file_name_of(paths::to_host(header)));
  // Writing our journal and looking for another's are one step: two jobs
  // starting at once would each find the other's journal and both give
  // way. The lock is held for an instant, so it is waited for (with the
  // box when its holder hangs; given up, the job does not start).
  const std::string claim_host = journal_dir_host() + "/" + std::string(kClaimLockFile);
  table::LockFileHold claim(claim_host);
  if (!claim.held()) {
    if (claim.open_error())
      say(std::string("Brak dostępu do zbioru "_cp) + installation_directory() + std::string(kClaimLockFile) + ";" +
          ERRDOSDESC(files::dos_error_code(claim.open_error(), claim_host)));
    return false;
  }
  if (!write_journal(false, {}, nullptr)) return false;
  // Another job making the same file (alive, or dead and not finished):
  // this one does not start.
  bool taken = false;
  const std::string mine = paths::fold_name(paths::from_host_name(output_host_));
  each_journal(installation_held(), [&](const std::string&, const std::string& number, int fd, bool) {
    if (number == id_ || taken) return;
    const std::optional<Journal> j = read_journal_file(fd);
    taken = j && paths::fold_name(paths::from_host_name(j->output)) == mine;
  });
  if (taken) {
    say(std::string("Zbiór "_cp) + output + std::string(" jest tworzony na innym stanowisku.;Spróbuj ponownie później."_cp));
    abandon();
    return false;
  }
  return true;
}

std::string BatchJob::work_file() {
  for (; next_tag_ < 36; ++next_tag_) {
    const char tag = next_tag_ < 10 ? char('0' + next_tag_) : char('A' + next_tag_ - 10);
    if (tag == 'H') continue;
    const std::string name = work_name(id_, tag, ".DBF");
    const std::string host = dir_host_ + "/" + name;
    const int fd = paths::open_inside(host, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    hold_work(fd);
    ++next_tag_;
    work_.push_back({dir_ + name, host, fd});
    return dir_ + name;
  }
  say("Błąd tworzenia zbioru roboczego."_cp);
  return {};
}

bool BatchJob::drop(const std::string& work) {
  for (auto it = work_.begin(); it != work_.end(); ++it) {
    if (it->family != work) continue;
    const bool gone = paths::remove_inside(it->host) == 0;
    ::close(it->fd);
    work_.erase(it);
    if (work == header_work_) header_work_.clear();
    return gone;
  }
  return !file_exists(work);
}

bool BatchJob::copy_into(const std::string& from, const std::string& work) {
  auto source = paths::find_existing(from);
  const auto it = std::find_if(work_.begin(), work_.end(), [&](const Work& w) { return w.family == work; });
  if (!source || it == work_.end()) return false;
  // A batch may be large: copied in pieces, never read whole.
  const int in = paths::open_inside(*source, O_RDONLY);
  if (in < 0) return false;
  bool ok = ::ftruncate(it->fd, 0) == 0;
  std::vector<char> piece(size_t(1) << 16);
  uint64_t at = 0;
  while (ok) {
    const ssize_t n = files::read_up_to(in, piece.data(), piece.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = files::write_pieces(it->fd, std::array{iovec{piece.data(), size_t(n)}}, at) == 0;
    at += uint64_t(n);
  }
  ::close(in);
  return ok;
}

bool BatchJob::set_header(const std::string& header, const std::vector<mem::Variable>& variables) {
  std::string image;
  if (!mem::serialize(variables, image)) return false;
  if (header_work_.empty()) {
    const std::string name = work_name(id_, 'H', ".MEM");
    const std::string host = dir_host_ + "/" + name;
    const int fd = paths::open_inside(host, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    hold_work(fd);
    work_.push_back({dir_ + name, host, fd});
    header_work_ = dir_ + name;
  }
  const Work& w = *std::find_if(work_.begin(), work_.end(), [&](const Work& x) { return x.family == header_work_; });
  if (::ftruncate(w.fd, 0) != 0 ||
      files::write_pieces(w.fd, std::array{iovec{image.data(), image.size()}}, 0) != 0 || ::fsync(w.fd) != 0)
    return false;
  if (!header.empty()) header_ = header;
  header_variables_ = variables;
  return true;
}

bool BatchJob::clear_old_output() {
  if (hold_.held()) {
    // Every file of the old batch goes, the lines first, all or nothing
    // across a crash (batch_hold.h). With the lines gone the new batch
    // takes their place; whatever else stayed goes when the batch is next
    // taken (its identity no longer the new files').
    const BatchErase erased = hold_.erase();
    if (!erased.lines_gone) {
      say(std::string("Błąd kasowania zbioru;"_cp) + dir_ + erased.left);
      return false;
    }
    return true;
  }
  if (replace_ && !erase_file(output_)) {
    say(std::string("Błąd kasowania zbioru;"_cp) + output_);
    return false;
  }
  for (const std::string& f : erase_) erase_file(f);
  return true;
}

bool BatchJob::commit(const std::string& finished, const BookingMarks* marks, const std::function<bool()>& write_marks) {
  auto it = std::find_if(work_.begin(), work_.end(), [&](const Work& w) { return w.family == finished; });
  if (it == work_.end() || ::fsync(it->fd) != 0) return false;
  if (!replace_ && file_exists(output_)) {
    // Made meanwhile, never agreed to: it stays.
    say(std::string("Zbiór "_cp) + output_ + std::string(" nie może zostać zapisany."_cp));
    return false;
  }
  for (const std::string& f : erase_)
    if (file_exists(f)) UWAGA("Kasowanie zbioru " + f);
  if (!write_journal(true, finished, marks)) return false;
  // The old output goes only now, with the new one complete and its
  // journal on disk: a job given up at any of its questions, or failed,
  // leaves it as it was, and one cut off from here on is finished by the
  // next start, or undone while the old one still stands whole.
  if (!clear_old_output()) return false;
  // From here on the job is finished even when it is cut off.
  if (paths::rename_inside(it->host, output_host_) != 0) {
    say(std::string("Zbiór "_cp) + output_ + std::string(" nie może zostać zapisany."_cp));
    return false;
  }
  files::sync_dir(dir_host_);
  it->host.clear();
  if (!header_work_.empty()) {
    auto h = std::find_if(work_.begin(), work_.end(), [&](const Work& w) { return w.family == header_work_; });
    const std::string header_host = absolute_host(paths::to_host(header_));
    if (paths::rename_over_inside(h->host, header_host) == 0) {
      h->host.clear();
      files::sync_dir(files::directory_of(header_host));
    }
  }
  const bool marked = !marks || marks->records.empty() || !write_marks || write_marks();
  if (!marked) {
    // The next start writes them: the journal stays, nobody holding it.
    say(std::string("Miesiąc księgowania nie został zapisany w zbiorze "_cp) + (marks ? marks->input : std::string()) +
        std::string(".;Zostanie zapisany przy następnym uruchomieniu."_cp));
    ::close(journal_fd_);
    journal_fd_ = -1;
  }
  abandon();
  return true;
}

bool batch_journal_sound(std::string_view bytes) {
  const std::optional<Journal> j = batch_journal_text::from_text(bytes);
  return j && batch_journal_text::sound(*j);
}

bool recover_batch_jobs() {
  const bool handled = recover_journals();
  // The old generator's stand-alone compensation worked in the current
  // directory.
  for (const char* n : {"fktmp0.$$$", "fktmp1.$$$", "fktmp2.$$$"})
    if (auto host = paths::find_existing(n)) remove_unheld(*host);
  return handled;
}

void register_batch_journal_functions() {
  functions::add("PKRECOVER", [](std::span<Value>) -> Value { return Value(recover_batch_jobs()); });
}

}  // namespace kpr
