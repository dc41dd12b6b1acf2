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
#include "platform/text/paths.h"

namespace kpr::restore_journal {

namespace {

Value texts(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (const auto& s : v) a.arr().push_back(Value(s));
  return a;
}

std::vector<std::string> texts_of(const Value& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const Value& s : v.arr())
      if (s.is_text()) out.push_back(s.text());
  return out;
}

bool exists(const std::string& name) { return paths::find_existing(name).has_value(); }

void erase(const std::string& name) {
  if (auto h = paths::find_existing(name)) ::unlink(h->c_str());
}

int rename(const std::string& from, const std::string& to) {
  auto h = paths::find_existing(from);
  if (!h) return ENOENT;
  return files::rename_noreplace(*h, paths::to_host(to));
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

Value entry_value(const Entry& e) {
  return make_array({Value(e.dir), Value(e.name), Value(e.temp), Value(e.backup), texts(e.indexes), Value(e.had_file)});
}

Entry entry_of(const Value& v) {
  Entry e;
  e.dir = text_of(at(v, 1));
  e.name = text_of(at(v, 2));
  e.temp = text_of(at(v, 3));
  e.backup = text_of(at(v, 4));
  e.indexes = texts_of(at(v, 5));
  e.had_file = at(v, 6).is_logical() && at(v, 6).logical();
  return e;
}

// A journal of the earlier layout {directories, temporary, backup,
// directory, name, indexes} named one temporary name for every directory
// and the one file whose renames were under way; its rebuilt file was
// complete before they began.
Journal earlier_layout(const Value& v) {
  Journal j;
  j.stage = Stage::Replacing;
  j.dirs = texts_of(at(v, 1));
  const std::string temp = text_of(at(v, 2)), backup = text_of(at(v, 3));
  // The file under way first: its temporary is the rebuilt file to put
  // in place; what the name leaves in the other directories goes after.
  Entry e{text_of(at(v, 4)), text_of(at(v, 5)), temp, backup, texts_of(at(v, 6)), true};
  if (!e.name.empty() && !e.dir.empty()) j.entries.push_back(e);
  for (const auto& d : j.dirs) j.entries.push_back({d, "", temp, "", {}, false});
  return j;
}

bool parse(std::string_view bytes, Journal& j) {
  Value v;
  if (!S2A_front(bytes, v) || !v.is_array()) return false;
  if (at(v, 1).is_array()) {
    j = earlier_layout(v);
    return true;
  }
  const int stage = to_int(at(v, 1).number());
  j.stage = stage == 1 ? Stage::Replacing : stage == 2 ? Stage::Undoing : Stage::Building;
  j.dirs = texts_of(at(v, 2));
  if (at(v, 3).is_array())
    for (const Value& e : at(v, 3).arr()) j.entries.push_back(entry_of(e));
  return true;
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
  Journal j;
  parse(bytes, j);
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
    for (const auto& e : j.entries) {
      if (!names_plain(e)) continue;
      if (j.stage == Stage::Replacing)
        forward(e);
      else if (j.stage == Stage::Undoing)
        back(e);
      else
        discard(e);
      if (std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
    }
    for (const auto& d : dirs) sync_dir(d);
    if (j.stage == Stage::Replacing) {
      // Every file of the set is in: the old ones go. A file that could
      // not be put in keeps the old one.
      for (const auto& e : j.entries) {
        if (!names_plain(e) || e.name.empty()) continue;
        const std::string target = e.dir + e.name, backup = e.dir + e.backup;
        if (!exists(target) && exists(backup)) rename(backup, target);
        if (exists(target)) {
          erase(backup);
          erase(e.dir + e.temp);
        }
      }
      for (const auto& d : dirs) sync_dir(d);
    }
    files::remove_to_disk(host);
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
  const std::string target = e.dir + e.name, backup = e.dir + e.backup;
  for (const auto& i : e.indexes) erase(e.dir + i);
  if (exists(temp)) {
    if (e.had_file && exists(target) && !exists(backup) && rename(target, backup) != 0) return false;
    if (!exists(target) && rename(temp, target) != 0) return false;
  }
  return exists(target) && !exists(temp);
}

void discard(const Entry& e) { erase(e.dir + e.temp); }

bool back(const Entry& e) {
  const std::string temp = e.dir + e.temp;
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
