#include "archive/restore_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "archive/archive_format.h"
#include "data/table_opener.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/files.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/paths.h"

namespace kpr::restore_journal {

namespace {

Value texts(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (const auto& s : v) a.arr().push_back(Value(s));
  return a;
}

bool exists(const std::string& name) { return paths::find_existing(name).has_value(); }

void erase(const std::string& name) {
  if (auto h = paths::find_existing(name)) paths::remove_inside(*h);
}

int rename(const std::string& from, const std::string& to) {
  auto h = paths::find_existing(from);
  if (!h) return ENOENT;
  return paths::rename_inside(*h, paths::to_host(to));
}

bool same(const std::string& a, const std::string& b) {
  auto x = paths::find_existing(a), y = paths::find_existing(b);
  return x && y && files::same_file(*x, *y);
}

// A rename made as a link and an unlink (file systems without the
// no-replace rename) and cut between the two leaves the file under both
// names: the rename is finished, so that the entry stands as a rename
// leaves it, before or after. Taken forward the old file goes to its
// backup name and the rebuilt one to the file's name; taken back the old
// one from the backup name to the file's. Either way the second name of
// a file that stands under two is dropped.
void finish_cut_renames(const Entry& e) {
  if (e.name.empty()) return;
  const std::string target = e.dir + e.name, backup = e.dir + e.backup, temp = e.dir + e.temp;
  if (!e.backup.empty() && same(target, backup)) erase(target);
  if (same(temp, target)) erase(temp);
}

// Names are checked as on the way in: nothing outside the directories
// named is touched, whatever the journal holds.
bool names_plain(const Entry& e) {
  auto ok = [](const std::string& n) { return n.empty() || plain_file_name(n); };
  if (!ok(e.name) || !ok(e.temp) || !ok(e.backup) || e.temp.empty()) return false;
  for (const auto& i : e.indexes)
    if (!plain_file_name(i)) return false;
  return true;
}

// Every directory the journal names (a data set's group directories, a
// closed year's below them) lies inside the installation, no link leading
// out, and every name in them is a file's own: a journal that names
// anything else was not written by a restore and is left as it is.
bool sound(const Journal& j) {
  for (const auto& d : j.dirs)
    if (!paths::directory_inside(d)) return false;
  for (const auto& e : j.entries)
    if (!names_plain(e) || !paths::directory_inside(e.dir)) return false;
  return true;
}

Value entry_value(const Entry& e) {
  return make_array({Value(e.dir), Value(e.name), Value(e.temp), Value(e.backup), texts(e.indexes), Value(e.had_file)});
}

// The journals in the installation directory: this release's, one a run,
// and the one name of earlier releases.
constexpr std::string_view kPrefix = "ARCJ", kExtension = ".$$$", kEarlierName = "ARCJOUR.$$$";

std::vector<std::string> journal_names() {
  std::vector<std::string> out;
  for (const auto& e : paths::list(installation_directory() + std::string(kPrefix) + "*" + std::string(kExtension))) {
    if (e.directory) continue;
    const std::string folded = paths::fold_name(e.name);
    const bool earlier = folded == kEarlierName;
    const bool ours = e.name.size() == kPrefix.size() + 6 + kExtension.size() &&
                      std::all_of(e.name.begin() + long(kPrefix.size()), e.name.begin() + long(kPrefix.size()) + 6,
                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (earlier || ours) out.push_back(e.name);
  }
  return out;
}

// Finishes or undoes one journal; false when there was nothing to do or
// it is live.
bool recover_one(const std::string& name) {
  const std::string dir = paths::to_host(installation_directory());
  const std::string host = (dir.back() == '/' ? dir : dir + "/") + name;
  // What a crash between writing and renaming the journal left; one still
  // being written (held by its writer) stays.
  files::stray_temporaries(dir, files::temporary_prefix(name), ".tmp", true, files::temporary_left);
  std::string bytes;
  if (paths::read_inside(host, bytes, paths::kMostTextSettings) != 0) return false;
  // A run takes its journal's name before it writes anything under it:
  // an empty journal names nothing begun.
  if (bytes.empty()) {
    files::remove_to_disk(host);
    return false;
  }
  Journal j;
  if (!parse(bytes, j) || !sound(j)) {
    ui_bridge::alert(std::string("Dziennik przerwanego odtwarzania "_cp) + installation_directory() +
                     paths::from_host_name(name) + std::string(";jest uszkodzony. Zbiorów nie sprawdzono."_cp));
    return false;
  }
  std::vector<Value> locks;
  bool live = false;
  for (const auto& d : j.dirs) {
    Value lock;
    if (!exists(d)) continue;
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
  const bool ours = !live && paths::read_inside(host, again, paths::kMostTextSettings) == 0 && again == bytes;
  if (ours) {
    std::vector<std::string> dirs;
    bool all = true;
    for (const auto& e : j.entries) {
      if (j.stage == Stage::Replacing)
        all = forward(e) && all;
      else if (j.stage == Stage::Undoing)
        all = back(e) && all;
      else
        discard(e);
      if (std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
    }
    for (const auto& d : dirs) sync_dir(d);
    if (j.stage == Stage::Replacing && all) {
      // Every file of the set is in: the old ones go.
      for (const auto& e : j.entries) {
        if (e.name.empty()) continue;
        erase(e.dir + e.backup);
        erase(e.dir + e.temp);
      }
      for (const auto& d : dirs) sync_dir(d);
    }
    // A file that could not be put in place (or back) keeps the journal,
    // and with it every backup and rebuilt file, for the next start: the
    // set is never left part old and part new.
    if (all) files::remove_to_disk(host);
    else
      ui_bridge::alert(std::string("Nie udało się dokończyć przerwanego odtwarzania zbiorów.;Zostanie dokończone przy następnym uruchomieniu."_cp));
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
  const std::string temp = e.dir + e.temp;
  if (e.name.empty()) {
    erase(temp);
    return true;
  }
  finish_cut_renames(e);
  const std::string target = e.dir + e.name, backup = e.dir + e.backup;
  for (const auto& i : e.indexes) erase(e.dir + i);
  if (exists(temp)) {
    if (e.had_file && exists(target) && !exists(backup) && rename(target, backup) != 0) return false;
    if (!exists(target) && rename(temp, target) != 0) return false;
  } else if (!exists(target) && exists(backup)) {
    // Nothing rebuilt is left to put in place: the old file comes back.
    rename(backup, target);
  }
  return exists(target) && !exists(temp);
}

void discard(const Entry& e) { erase(e.dir + e.temp); }

bool back(const Entry& e) {
  const std::string temp = e.dir + e.temp;
  finish_cut_renames(e);
  if (!e.name.empty()) {
    const std::string target = e.dir + e.name, backup = e.dir + e.backup;
    if (exists(backup)) {
      // The rebuilt file stands in the old one's place: it goes, and the
      // old one comes back.
      if (exists(target) && !exists(temp)) erase(target);
      if (!exists(target)) rename(backup, target);
    } else if (!e.had_file && !exists(temp)) {
      // A file the data set did not have was put in: it goes.
      erase(target);
    }
    if (exists(backup)) return false;
  }
  erase(temp);
  return !exists(temp);
}

bool recover() {
  bool any = false;
  for (const auto& name : journal_names()) any = recover_one(name) || any;
  return any;
}

}  // namespace kpr::restore_journal
