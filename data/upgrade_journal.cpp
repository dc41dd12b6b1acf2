#include "data/upgrade_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/table/byte_locks.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr std::string_view kKind = "UPGRADE";
// Five short lines: anything longer is no journal of ours.
constexpr size_t kMostBytes = 512;

std::function<void(const std::string&)>& step_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::string stem_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// "$" + up to five digits, and "_" + up to four digits when the second of
// several tries.
bool base_name(std::string_view b) {
  if (b.size() < 2 || b[0] != '$') return false;
  size_t i = 1, digits = 0;
  while (i < b.size() && std::isdigit(static_cast<unsigned char>(b[i]))) ++i, ++digits;
  if (digits == 0 || digits > 5) return false;
  if (i == b.size()) return true;
  if (b[i] != '_') return false;
  const size_t rest = b.size() - i - 1;
  if (rest == 0 || rest > 4) return false;
  for (++i; i < b.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string text_of(const UpgradeFiles& f, bool done) {
  return std::string(kKind) + "\n" + f.base + "\n" + f.table + "\n" + f.memo + "\n" + (f.had_memo ? "1" : "0") +
         "\n" + (done ? "1" : "0") + "\n";
}

// The journal's files, when its text is one an upgrade of this table
// writes: its table is the one named (case aside), its memo the table's.
bool parse(const std::string& text, std::string_view table852, UpgradeFiles& f, bool& done) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.size() != 6 || lines[0] != kKind) return false;
  f.base = lines[1];
  f.table = lines[2];
  f.memo = lines[3];
  if (!base_name(f.base) || !paths::plain_name(f.table) || !paths::plain_name(f.memo)) return false;
  if (paths::fold_name(paths::from_host_name(f.table)) != paths::fold_name(table852)) return false;
  if (paths::fold_name(stem_of(paths::from_host_name(f.memo))) != paths::fold_name(stem_of(table852)) ||
      paths::fold_name(extension_of(f.memo)) != "DBT")
    return false;
  if ((lines[4] != "0" && lines[4] != "1") || (lines[5] != "0" && lines[5] != "1")) return false;
  f.had_memo = lines[4] == "1";
  done = lines[5] == "1";
  return true;
}

// Removes the journal held at fd when its name still bears that file.
bool remove_held(const paths::InsideDir& dir, const std::string& name, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || !dir.look(name, named) || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return false;
  return dir.remove(name) == 0;
}

// Removes a file when it is there; false when it stays.
bool gone(const paths::InsideDir& dir, const std::string& name) {
  const int err = dir.remove(name);
  return err == 0 || err == ENOENT;
}

// The backups back under the table's names: the new files standing there
// go first. The table's backup is held alone meanwhile, so that no
// workstation opens the table half put back.
bool put_back(const paths::InsideDir& dir, const UpgradeFiles& f) {
  const int held = dir.open(f.backup(), O_RDWR);
  if (held < 0) return false;
  bool ok = table::try_lock_range(held, table::lock_offsets::kOpenMode, 1, true);
  ok = ok && gone(dir, f.table) && dir.rename_noreplace(f.backup(), f.table) == 0;
  if (ok) {
    if (dir.exists(f.memo_backup()))
      ok = gone(dir, f.memo) && dir.rename_noreplace(f.memo_backup(), f.memo) == 0;
    else if (!f.had_memo)
      ok = gone(dir, f.memo);
  }
  ::close(held);
  return ok;
}

}  // namespace

std::string upgrade_journal_name(std::string_view table852) {
  return cp::to_utf8(stem_of(table852) + ".RG$", cp::Controls::Keep);
}

int UpgradeJournal::write(const std::string& host_path, const UpgradeFiles& files, bool done) {
  return hold_.write(host_path, text_of(files, done));
}

UpgradeLeft recover_upgrade(const paths::InsideDir& dir, std::string_view table852) {
  const std::string name = upgrade_journal_name(table852);
  if (!dir.ok()) return UpgradeLeft::None;
  // The temporaries of the journal's writes that ended with their writer
  // (cut off before the first took the journal's name, too).
  dir.sweep(files::temporary_prefix(name), ".tmp");
  if (!dir.exists(name)) return UpgradeLeft::None;
  paths::TakenJournal taken = paths::take_journal(dir, name, kMostBytes);
  if (taken.state == paths::TakenJournal::State::Absent) return UpgradeLeft::None;
  if (taken.state == paths::TakenJournal::State::Live) return UpgradeLeft::Live;
  if (taken.state != paths::TakenJournal::State::Taken) return UpgradeLeft::Stuck;
  UpgradeFiles f;
  bool done = false;
  // A journal naming other files than this table's is nobody's upgrade:
  // nothing it says is done.
  if (!parse(taken.bytes, table852, f, done))
    return remove_held(dir, name, taken.fd) ? UpgradeLeft::None : UpgradeLeft::Stuck;
  bool ok = true;
  if (!done) {
    // Cut off before its end: the table as it was. Its backup is there
    // once the first rename was made; before that the table never left
    // its names.
    if (dir.exists(f.backup()))
      ok = put_back(dir, f);
    else if (dir.exists(f.memo_backup()) && !dir.exists(f.memo))
      ok = dir.rename_noreplace(f.memo_backup(), f.memo) == 0;
    ok = ok && gone(dir, f.copy()) && gone(dir, f.memo_copy());
  } else {
    // Ended: the new table stands under its names; the backups go.
    ok = gone(dir, f.backup()) && gone(dir, f.memo_backup()) && gone(dir, f.copy()) && gone(dir, f.memo_copy());
  }
  if (!ok) return UpgradeLeft::Stuck;
  dir.sync();
  return remove_held(dir, name, taken.fd) ? UpgradeLeft::None : UpgradeLeft::Stuck;
}

void set_upgrade_step_hook_for_tests(std::function<void(const std::string&)> hook) { step_hook() = std::move(hook); }

void upgrade_step(const std::string& step) {
  if (step_hook()) step_hook()(step);
}

}  // namespace kpr
