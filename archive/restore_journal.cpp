#include "archive/restore_journal.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

void sync_dir(const std::string& family_dir) { files::sync_dir(paths::to_host(family_dir)); }

std::string journal_file() { return installation_directory() + "ARCJOUR.$$$"; }

bool write(const Journal& j) {
  Value v = make_array({texts(j.dirs), Value(j.temp), Value(j.backup), Value(j.dir), Value(j.name),
                        texts(j.indexes)});
  return files::atomic_write(paths::to_host(journal_file()), A2S(v)) == 0;
}

bool remove() {
  auto h = paths::find_existing(journal_file());
  if (!h) return true;
  if (::unlink(h->c_str()) != 0) return false;
  sync_dir(installation_directory());
  return true;
}

bool recover() {
  // What a crash between writing and renaming the journal left; one still
  // being written (held by its writer) stays.
  files::stray_temporaries(paths::to_host(installation_directory()), files::temporary_prefix("ARCJOUR.$$$"), ".tmp",
                           true, files::temporary_left);
  auto host = paths::find_existing(journal_file());
  if (!host) return false;
  std::string bytes;
  Value v;
  Journal j;
  if (paths::read_inside(*host, bytes) == 0) {
    std::string_view view(bytes);
    if (S2A_front(view, v) && v.is_array()) {
      j.dirs = texts_of(at(v, 1));
      j.temp = text_of(at(v, 2));
      j.backup = text_of(at(v, 3));
      j.dir = text_of(at(v, 4));
      j.name = text_of(at(v, 5));
      j.indexes = texts_of(at(v, 6));
    }
  }
  // Names are checked as on the way in: nothing outside the directories
  // named is touched, whatever the journal holds.
  const bool names_ok = (j.temp.empty() || plain_file_name(j.temp)) && (j.backup.empty() || plain_file_name(j.backup)) &&
                        (j.name.empty() || plain_file_name(j.name));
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
  if (!live && names_ok) {
    if (!j.name.empty() && !j.dir.empty()) {
      const std::string target = j.dir + j.name, temp = j.dir + j.temp, backup = j.dir + j.backup;
      for (const auto& i : j.indexes)
        if (plain_file_name(i)) erase(j.dir + i);
      if (exists(temp)) {
        // The rebuilt file was complete: put it in place.
        if (exists(target) && !exists(backup)) rename(target, backup);
        if (!exists(target)) rename(temp, target);
      } else if (!exists(target) && exists(backup)) {
        rename(backup, target);
      }
      if (exists(target)) erase(backup);
      sync_dir(j.dir);
    }
    for (const auto& d : j.dirs) {
      if (!j.temp.empty()) erase(d + j.temp);
      sync_dir(d);
    }
    remove();
  }
  for (auto& l : locks) UNLOCKPATH(l);
  return !live;
}

}  // namespace kpr::restore_journal
