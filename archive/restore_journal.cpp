#include "archive/restore_journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "archive/archive_format.h"
#include "data/table_opener.h"
#include "framework/data_sets/restore_marks.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"
#include "ledger/ledger_parameters.h"
#include "platform/table/byte_locks.h"

namespace kpr::restore_journal {

namespace {

Value texts(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (const auto& s : v) a.arr().push_back(Value(s));
  return a;
}

// One directory of the set held open: every look and every change to its
// files is made in that directory, never by its name again. The names on
// disk, folded, are read once, when a name is first not found as spelled,
// and kept up to date by what is done here: a set of thousands of files
// is not read through again for each.
struct Place {
  paths::InsideDir dir;
  mutable std::optional<std::map<std::string, std::string>> folded;

  std::string disk(const std::string& name) const {
    const std::string spelled = cp::to_utf8(name, cp::Controls::Keep);
    if (dir.exists(spelled)) return spelled;
    if (!folded) {
      folded.emplace();
      for (const std::string& n : dir.names()) {
        auto [it, added] = folded->emplace(paths::fold_name(paths::from_host_name(n)), n);
        if (!added && n < it->second) it->second = n;
      }
    }
    const auto it = folded->find(paths::fold_name(name));
    return it != folded->end() && dir.exists(it->second) ? it->second : spelled;
  }
  bool exists(const std::string& name) const { return dir.exists(disk(name)); }
  void erase(const std::string& name) const {
    const std::string n = disk(name);
    if (dir.exists(n) && dir.remove(n) == 0 && folded) folded->erase(paths::fold_name(name));
  }
  int rename(const std::string& from, const std::string& to) const {
    const std::string f = disk(from), t = disk(to);
    if (!dir.exists(f)) return ENOENT;
    const int err = dir.rename_noreplace(f, t);
    if (!err && folded) {
      folded->erase(paths::fold_name(from));
      (*folded)[paths::fold_name(to)] = t;
    }
    return err;
  }
  bool same(const std::string& a, const std::string& b) const { return dir.same_file(disk(a), disk(b)); }
};

Place place_of(const std::string& family_dir) { return {paths::InsideDir(paths::to_host(family_dir)), std::nullopt}; }

// A rename made as a link and an unlink (file systems without the
// no-replace rename) and cut between the two leaves the file under both
// names: the rename is finished, so that the entry stands as a rename
// leaves it, before or after. Taken forward the old file goes to its
// backup name and the rebuilt one to the file's name; taken back the old
// one from the backup name to the file's. Either way the second name of
// a file that stands under two is dropped.
void finish_cut_renames(const Place& p, const Entry& e) {
  if (e.name.empty()) return;
  if (!e.backup.empty() && p.same(e.name, e.backup)) p.erase(e.name);
  if (p.same(e.temp, e.name)) p.erase(e.temp);
}

bool ends_with(const std::string& name, std::string_view end) {
  return name.size() > end.size() && paths::same_name(name.substr(name.size() - end.size()), end);
}

// Names are checked as on the way in: nothing outside the directories
// named is touched, whatever the journal holds. A restore's own names are
// a temporary ("...$$$") and a backup ("...BAK") of each file, and the
// indexes erased with it.
bool names_plain(const Entry& e) {
  auto ok = [](const std::string& n) { return n.empty() || plain_file_name(n); };
  if (!ok(e.name) || !ok(e.temp) || !ok(e.backup) || e.temp.empty()) return false;
  if (!ends_with(e.temp, ".$$$") || (!e.backup.empty() && !ends_with(e.backup, ".BAK"))) return false;
  for (const auto& i : e.indexes)
    if (!plain_file_name(i)) return false;
  return true;
}

// A data set's directory as the journal names it, or one below it (a
// closed year's), never by a climb.
bool set_directory(const Journal& j, const std::string& dir) {
  for (size_t i = 0; i < dir.size(); i = dir.find_first_of("\\/", i) + 1) {
    const size_t end = dir.find_first_of("\\/", i);
    if (dir.substr(i, end == std::string::npos ? std::string::npos : end - i) == "..") return false;
    if (end == std::string::npos) break;
  }
  for (const auto& d : j.dirs)
    if (dir.size() >= d.size() && paths::same_name(dir.substr(0, d.size()), d)) return true;
  return false;
}

// The directories of a journal, each opened once for its check and for
// everything recovery does in it.
using Places = std::map<std::string, Place>;

// Every directory the journal names (a data set's group directories, a
// closed year's below them) lies inside the installation, no link leading
// out, and is not the installation's own directory; every entry lies in
// one of them and every name in them is a file's own, of the kind a
// restore writes: a journal that names anything else was not written by a
// restore and is left as it is.
bool sound(const Journal& j, const paths::InsideDir& home, Places& places) {
  auto open = [&](const std::string& d) {
    if (!paths::directory_inside(d)) return false;
    const std::string key = paths::fold_name(d);
    auto it = places.find(key);
    if (it == places.end()) it = places.emplace(key, place_of(d)).first;
    const paths::InsideDir& dir = it->second.dir;
    // A directory not there yet names nothing to touch; one that cannot
    // be opened without a link is not the set's.
    if (!dir.ok()) return dir.error() == ENOENT;
    return !dir.is(home);
  };
  for (const auto& d : j.dirs)
    if (!open(d)) return false;
  for (const auto& e : j.entries)
    if (!names_plain(e) || !set_directory(j, e.dir) || !open(e.dir)) return false;
  return true;
}

Value entry_value(const Entry& e) {
  return make_array({Value(e.dir), Value(e.name), Value(e.temp), Value(e.backup), texts(e.indexes), Value(e.had_file)});
}

// The journals in the installation directory: this release's, one a run
// ("ARCJ" + six hexadecimal digits, its id), and the one name of earlier
// releases. A run the operator stopped while it put its set in place
// renames its journal to the undo name (".UND") before anything else.
constexpr std::string_view kPrefix = "ARCJ", kExtension = ".$$$", kUndoExtension = ".UND",
                           kEarlierName = "ARCJOUR.$$$";
// Each run's lock: the byte of its id in this file of the installation.
constexpr std::string_view kLockName = "KPRARC.LCK";
constexpr int kIdDigits = 6;

// The id of a journal of this release's name, -1 for any other name.
long journal_id(const std::string& name) {
  const std::string folded = paths::fold_name(name);
  if (folded.size() != kPrefix.size() + kIdDigits + kExtension.size() || folded.substr(0, kPrefix.size()) != kPrefix)
    return -1;
  const std::string end = folded.substr(kPrefix.size() + kIdDigits);
  if (end != kExtension && end != kUndoExtension) return -1;
  const std::string digits = name.substr(kPrefix.size(), kIdDigits);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return -1;
  return std::stol(digits, nullptr, 16);
}

bool undo_name(const std::string& name) {
  return journal_id(name) >= 0 && paths::fold_name(name).ends_with(kUndoExtension);
}

std::string name_of(long id, std::string_view extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06lX", id);
  return std::string(kPrefix) + digits + std::string(extension);
}

// A run's lock taken without waiting; nothing when another holds it (a
// live run) or it cannot be taken.
std::shared_ptr<void> take_lock(const paths::InsideDir& home, long id) {
  const int fd = home.open(cp::to_utf8(std::string(kLockName), cp::Controls::Keep), O_RDWR | O_CREAT | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  if (!table::try_lock_range(fd, uint64_t(id), 1, true)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<void>(new int(fd), [](void* p) {
    ::close(*static_cast<int*>(p));
    delete static_cast<int*>(p);
  });
}

std::vector<std::string> journal_names(const paths::InsideDir& home) {
  std::vector<std::string> out;
  for (const auto& on_disk : home.names()) {
    const std::string name = paths::from_host_name(on_disk);
    const bool earlier = paths::fold_name(name) == kEarlierName;
    if (!earlier && journal_id(name) < 0) continue;
    struct stat st {};
    if (!home.look(on_disk, st) || S_ISDIR(st.st_mode)) continue;
    out.push_back(name);
  }
  // The undo names first: the journal of a run whose rename to it was
  // cut (made as a link and an unlink) stands under both.
  std::stable_partition(out.begin(), out.end(), undo_name);
  return out;
}

bool forward_in(const Place& p, const Entry& e) {
  if (e.name.empty()) {
    p.erase(e.temp);
    return true;
  }
  finish_cut_renames(p, e);
  for (const auto& i : e.indexes) p.erase(i);
  if (p.exists(e.temp)) {
    if (e.had_file && p.exists(e.name) && !p.exists(e.backup) && p.rename(e.name, e.backup) != 0) return false;
    if (!p.exists(e.name) && p.rename(e.temp, e.name) != 0) return false;
  } else if (!p.exists(e.name) && p.exists(e.backup)) {
    // Nothing rebuilt is left to put in place: the old file comes back.
    p.rename(e.backup, e.name);
  }
  return p.exists(e.name) && !p.exists(e.temp);
}

bool back_in(const Place& p, const Entry& e) {
  finish_cut_renames(p, e);
  if (!e.name.empty()) {
    if (p.exists(e.backup)) {
      // The rebuilt file stands in the old one's place: it goes, and the
      // old one comes back.
      if (p.exists(e.name) && !p.exists(e.temp)) p.erase(e.name);
      if (!p.exists(e.name)) p.rename(e.backup, e.name);
    } else if (!e.had_file && !p.exists(e.temp)) {
      // A file the data set did not have was put in: it goes.
      p.erase(e.name);
    }
    if (p.exists(e.backup)) return false;
  }
  p.erase(e.temp);
  return !p.exists(e.temp);
}

// Every file an entry names that is there (the file, its rebuilt file and
// its backup) held alone, in its directory held open, as an exclusive open
// holds a table; false when another workstation has one of them open.
bool hold_entries(const Journal& j, const Places& places, std::vector<int>& holds) {
  std::set<std::pair<dev_t, ino_t>> held_files;
  for (const auto& e : j.entries) {
    const Place& p = places.at(paths::fold_name(e.dir));
    if (!p.dir.ok()) continue;
    for (const std::string* n : {&e.name, &e.temp, &e.backup}) {
      if (n->empty() || !p.exists(*n)) continue;
      const int fd = p.dir.open(p.disk(*n), O_RDWR | O_NOFOLLOW);
      if (fd < 0) continue;
      // A file under two names (a rename made as a link and an unlink,
      // cut) is held once.
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !held_files.emplace(st.st_dev, st.st_ino).second) {
        ::close(fd);
        continue;
      }
      if (!table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, true)) {
        ::close(fd);
        return false;
      }
      holds.push_back(fd);
    }
  }
  return true;
}

// Finishes or undoes one journal; false when there was nothing to do or
// it is live.
// The journal is read from, and erased in, the installation directory
// held open since the journals were listed, and what it names is told from
// that directory: opened again by its name it could meanwhile be another,
// and the installation itself one the journal names.
bool recover_one(const paths::InsideDir& home, const std::string& name) {
  const std::string own = home.name_on_disk(name);
  // Only a dead run's journal is ours: its own lock is free. It stays
  // ours while held here; a journal of earlier releases has none and
  // counts on its directories' locks alone.
  const long id = journal_id(name);
  std::shared_ptr<void> lock;
  if (id >= 0 && !(lock = take_lock(home, id))) return false;
  // What a crash between writing and renaming the journal left; one still
  // being written (held by its writer) stays.
  home.sweep(files::temporary_prefix(name), ".tmp");
  auto read = [&](std::string& out, struct stat& st) {
    const int fd = home.open(own, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return errno;
    const int err = ::fstat(fd, &st) != 0 ? errno : files::read_fd(fd, out, kMostBytes);
    ::close(fd);
    return err;
  };
  // The run that was stopped while it put its set in place: the old files
  // go back, whatever stage the text still says.
  if (undo_name(name)) {
    // Its journal under both names (a rename made as a link and an unlink,
    // cut): the undo name holds.
    const std::string twin = name_of(id, kExtension);
    if (home.same_file(own, home.name_on_disk(twin))) home.remove(home.name_on_disk(twin));
  } else if (id >= 0 && home.exists(home.name_on_disk(name_of(id, kUndoExtension)))) {
    return false;
  }
  auto damaged = [&] {
    ui_bridge::alert(std::string("Dziennik przerwanego odtwarzania "_cp) + installation_directory() +
                     paths::from_host_name(own) + std::string(";jest uszkodzony. Zbiorów nie sprawdzono."_cp));
    return false;
  };
  std::string bytes;
  struct stat first {};
  // Gone meanwhile, it was a run that ended; anything else under its name
  // that cannot be read as a journal (a FIFO, a directory, a link, a file
  // past the bound) is a damaged one, left for someone to look at.
  if (const int err = read(bytes, first)) return err == ENOENT ? false : damaged();
  // A run takes its journal's name before it writes anything under it:
  // an empty journal names nothing begun.
  if (bytes.empty()) {
    home.remove(own);
    return false;
  }
  Journal j;
  Places places;
  if (!parse(bytes, j) || !sound(j, home, places)) return damaged();
  if (undo_name(name)) j.stage = Stage::Undoing;
  std::vector<Value> locks;
  bool live = false;
  for (const auto& d : j.dirs) {
    Value lock;
    if (!places.at(paths::fold_name(d)).dir.ok()) continue;
    if (!LOCKPATH(d, lock)) {
      live = true;
      break;
    }
    locks.push_back(lock);
  }
  // The recovery replaces the files as the restore would have: each held
  // alone, the parameter-save lock held, or nothing is done this time (a
  // workstation has one of them open, or saves its parameters).
  std::vector<int> holds;
  std::unique_ptr<table::LockFileHold> parameters;
  if (!live) live = !hold_entries(j, places, holds);
  if (!live) {
    parameters = std::make_unique<table::LockFileHold>(paths::to_host(parameter_save_lock_file()));
    live = !parameters->held();
  }
  // Read again under the locks: a run that ended meanwhile has erased its
  // journal, one that goes on has rewritten it; either is not ours to
  // finish.
  std::string again;
  struct stat second {};
  const bool ours = !live && read(again, second) == 0 && again == bytes && second.st_dev == first.st_dev &&
                    second.st_ino == first.st_ino;
  if (ours) {
    std::vector<const Place*> touched;
    bool all = true;
    for (const auto& e : j.entries) {
      const Place& p = places.at(paths::fold_name(e.dir));
      if (j.stage == Stage::Replacing)
        all = forward_in(p, e) && all;
      else if (j.stage == Stage::Undoing)
        all = back_in(p, e) && all;
      else
        p.erase(e.temp);
      if (std::find(touched.begin(), touched.end(), &p) == touched.end()) touched.push_back(&p);
    }
    for (const Place* p : touched) p->dir.sync();
    if (j.stage == Stage::Replacing && all) {
      // Every file of the set is in: the old ones go.
      for (const auto& e : j.entries) {
        if (e.name.empty()) continue;
        const Place& p = places.at(paths::fold_name(e.dir));
        p.erase(e.backup);
        p.erase(e.temp);
      }
      for (const Place* p : touched) p->dir.sync();
    }
    // A file that could not be put in place (or back) keeps the journal,
    // and with it every backup and rebuilt file, for the next start: the
    // set is never left part old and part new.
    if (all) {
      // Every workstation that read the set before learns that it is the
      // archived one now, before the journal that would finish it goes.
      if (j.stage == Stage::Replacing) {
        std::vector<std::string> dirs;
        for (const auto& e : j.entries)
          if (std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
        restore_marks::renew(dirs);
      }
      home.remove(own);
      // The operator learns which data he now has: a set half-way in is
      // finished, anything earlier is the set as it was before.
      ui_bridge::alert(j.stage == Stage::Replacing
                           ? std::string("Przerwane odtwarzanie zbiorów z archiwum zostało dokończone.;"
                                         "Zbiory są takie jak w archiwum."_cp)
                           : std::string("Przerwane odtwarzanie zbiorów z archiwum zostało wycofane.;"
                                         "Zbiory są takie jak przed odtwarzaniem."_cp));
    } else {
      ui_bridge::alert(std::string("Nie udało się dokończyć przerwanego odtwarzania zbiorów.;Zostanie dokończone przy następnym uruchomieniu."_cp));
    }
  }
  parameters.reset();
  for (int fd : holds) ::close(fd);
  for (auto& l : locks) UNLOCKPATH(l);
  return ours;
}

// The journal's text as written.
std::string text_of(const Journal& j) {
  Value entries = Value::array();
  for (const auto& e : j.entries) entries.arr().push_back(entry_value(e));
  const int stage = j.stage == Stage::Replacing ? 1 : j.stage == Stage::Undoing ? 2 : 0;
  return A2S(make_array({Value(stage), texts(j.dirs), entries}));
}

// Whether recovery would read the text back: the writer keeps to the
// reader's own bounds, never to a count of its own.
bool read_back(const std::string& text) {
  Journal j;
  return text.size() <= kMostBytes && parse(text, j);
}

}  // namespace

void sync_dir(const std::string& family_dir) { files::sync_dir(paths::to_host(family_dir)); }

bool write(Journal& j) {
  const std::string text = text_of(j);
  if (!read_back(text)) return false;
  if (j.file.empty()) {
    // The run's own name, taken under its own lock before anything is
    // written under it: no recovery takes a name still being written.
    const paths::InsideDir home = installation_held();
    if (!home.ok()) return false;
    uint32_t seed = 0;
    (void)!::getrandom(&seed, sizeof seed, GRND_NONBLOCK);
    seed ^= uint32_t(::getpid()) * 2654435761u;
    for (int tries = 0; tries < 64 && j.file.empty(); ++tries) {
      const long id = long((seed + uint32_t(tries) * 40503u) & 0xFFFFFFu);
      std::shared_ptr<void> lock = take_lock(home, id);
      if (!lock) continue;
      const std::string name = name_of(id, kExtension);
      if (home.exists(home.name_on_disk(name_of(id, kUndoExtension)))) continue;
      const int fd = home.open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
      if (fd < 0) continue;
      ::close(fd);
      j.file = paths::to_host(installation_directory() + name);
      j.hold = std::move(lock);
    }
    if (j.file.empty()) return false;
  }
  const paths::InsideDir home = installation_held();
  return home.ok() && files::atomic_write_at(home.fd(), files::file_name_of(j.file), text) == 0;
}

bool write_undoing(Journal& j) {
  j.stage = Stage::Undoing;
  if (j.file.empty()) return false;
  const size_t slash = j.file.rfind('/');
  const std::string name = paths::from_host_name(j.file.substr(slash + 1));
  const long id = journal_id(name);
  if (id >= 0 && !undo_name(name)) {
    const paths::InsideDir home = installation_held();
    const std::string to = name_of(id, kUndoExtension);
    if (!home.ok() || home.rename_noreplace(home.name_on_disk(name), to) != 0) return false;
    home.sync();
    j.file = j.file.substr(0, slash + 1) + to;
  }
  return write(j);
}

bool fits(const Journal& j) {
  // The stages and the old files' marks are written in as many bytes
  // each: the journal of the whole set is the longest of the run.
  return read_back(text_of(j));
}

bool remove(Journal& j) {
  if (j.file.empty()) return true;
  const paths::InsideDir home = installation_held();
  if (!home.ok()) return false;
  const int err = home.remove(files::file_name_of(j.file));
  if (err != 0 && err != ENOENT) return false;
  j.file.clear();
  j.hold.reset();
  return true;
}

std::string journal_name(const Journal& j) {
  const size_t slash = j.file.rfind('/');
  return installation_directory() + (j.file.empty() ? std::string() : paths::from_host_name(j.file.substr(slash + 1)));
}

bool forward(const Entry& e) {
  const Place p = place_of(e.dir);
  return p.dir.ok() && forward_in(p, e);
}

void discard(const Entry& e) { place_of(e.dir).erase(e.temp); }

bool back(const Entry& e) {
  // A directory that is not there holds nothing to take back.
  const Place p = place_of(e.dir);
  return (p.dir.ok() || p.dir.error() == ENOENT) && back_in(p, e);
}

bool recover() {
  const paths::InsideDir home = installation_held();
  if (!home.ok()) return false;
  bool any = false;
  for (const auto& name : journal_names(home)) any = recover_one(home, name) || any;
  return any;
}

}  // namespace kpr::restore_journal
