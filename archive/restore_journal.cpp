#include "archive/restore_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <optional>

#include "archive/archive_format.h"
#include "data/table_opener.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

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

// The journals in the installation directory: this release's, one a run,
// and the one name of earlier releases.
constexpr std::string_view kPrefix = "ARCJ", kExtension = ".$$$", kEarlierName = "ARCJOUR.$$$";

std::vector<std::string> journal_names(const paths::InsideDir& home) {
  std::vector<std::string> out;
  for (const auto& on_disk : home.names()) {
    const std::string name = paths::from_host_name(on_disk);
    const std::string folded = paths::fold_name(name);
    if (folded.size() < kPrefix.size() + kExtension.size() || folded.substr(0, kPrefix.size()) != kPrefix ||
        folded.substr(folded.size() - kExtension.size()) != kExtension)
      continue;
    struct stat st {};
    if (!home.look(on_disk, st) || S_ISDIR(st.st_mode)) continue;
    const bool earlier = folded == kEarlierName;
    const bool ours = name.size() == kPrefix.size() + 6 + kExtension.size() &&
                      std::all_of(name.begin() + long(kPrefix.size()), name.begin() + long(kPrefix.size()) + 6,
                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (earlier || ours) out.push_back(name);
  }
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

// Finishes or undoes one journal; false when there was nothing to do or
// it is live.
// The journal is read from, and erased in, the installation directory
// held open since the journals were listed, and what it names is told from
// that directory: opened again by its name it could meanwhile be another,
// and the installation itself one the journal names.
bool recover_one(const paths::InsideDir& home, const std::string& name) {
  const std::string dir = paths::to_host(installation_directory());
  const std::string own = home.name_on_disk(name);
  // What a crash between writing and renaming the journal left; one still
  // being written (held by its writer) stays.
  home.sweep(files::temporary_prefix(name), ".tmp");
  auto read = [&](std::string& out) {
    const int fd = home.open(own, O_RDONLY);
    if (fd < 0) return errno;
    const int err = files::read_fd(fd, out, paths::kMostTextSettings);
    ::close(fd);
    return err;
  };
  auto damaged = [&] {
    ui_bridge::alert(std::string("Dziennik przerwanego odtwarzania "_cp) + installation_directory() +
                     paths::from_host_name(own) + std::string(";jest uszkodzony. Zbiorów nie sprawdzono."_cp));
    return false;
  };
  std::string bytes;
  // Gone meanwhile, it was a run that ended; anything else under its name
  // that cannot be read as a journal (a FIFO, a directory, a link, a file
  // past the bound) is a damaged one, left for someone to look at.
  if (const int err = read(bytes)) return err == ENOENT ? false : damaged();
  // A run takes its journal's name before it writes anything under it:
  // an empty journal names nothing begun.
  if (bytes.empty()) {
    home.remove(own);
    return false;
  }
  Journal j;
  Places places;
  if (!parse(bytes, j) || !sound(j, home, places)) return damaged();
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
  // Read again under the locks: a run that ended meanwhile has erased its
  // journal, one that goes on has rewritten it; either is not ours to
  // finish.
  std::string again;
  const bool ours = !live && read(again) == 0 && again == bytes;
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
  for (auto& l : locks) UNLOCKPATH(l);
  return ours;
}

}  // namespace

void sync_dir(const std::string& family_dir) { files::sync_dir(paths::to_host(family_dir)); }

bool write(Journal& j) {
  if (j.file.empty()) {
    // The run's own name, taken before anything is written under it.
    files::TempFile t =
        files::create_exclusive_temp(paths::to_host(installation_directory()), kPrefix, kExtension);
    if (t.fd < 0) return false;
    ::close(t.fd);
    j.file = t.path;
  }
  size_t items = 4 + j.dirs.size();
  for (const auto& e : j.entries) items += 8 + e.indexes.size();
  if (items > kMostItems) return false;
  Value entries = Value::array();
  for (const auto& e : j.entries) entries.arr().push_back(entry_value(e));
  const int stage = j.stage == Stage::Replacing ? 1 : j.stage == Stage::Undoing ? 2 : 0;
  const Value v = make_array({Value(stage), texts(j.dirs), entries});
  return files::atomic_write(j.file, A2S(v)) == 0;
}

bool remove(Journal& j) {
  if (j.file.empty()) return true;
  if (::unlink(j.file.c_str()) != 0 && errno != ENOENT) return false;
  files::sync_dir(j.file.substr(0, j.file.rfind('/') + 1));
  j.file.clear();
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
