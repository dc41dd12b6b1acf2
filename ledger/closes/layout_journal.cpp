#include "ledger/closes/layout_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/settings/typed_value_text.h"
#include "framework/startup/startup.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting_journal.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/journal_hold.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr std::string_view kJournalName = "KPRLAYJ.$$$";
// A few tables and the parameter file, two items each.
constexpr size_t kMostItems = 1000;

std::string host_of(const std::string& family) {
  auto existing = paths::find_existing(family);
  return existing ? *existing : paths::to_host(family);
}

// "KPRKSO.DBF" -> "KPRKSO.LY$".
std::string copy_name(const std::string& file) {
  const size_t dot = file.rfind('.');
  return (dot == std::string::npos ? file : file.substr(0, dot)) + ".LY$";
}

bool remove_file(const std::string& family) {
  auto host = paths::find_existing(family);
  return !host || paths::remove_inside(*host) == 0;
}

// The journal of the change this session makes, held from its first write
// to its removal.
paths::JournalHold& hold() {
  static paths::JournalHold h;
  return h;
}

bool write_journal(const LayoutJournal& j) {
  Value files = Value::array(), existed = Value::array();
  for (size_t i = 0; i < j.files.size(); ++i) {
    files.arr().push_back(Value(j.files[i]));
    const bool there = i < j.existed.size() && j.existed[i];
    existed.arr().emplace_back(there);
  }
  Value journal = Value::array();
  journal.arr().push_back(Value(std::string("LAYOUT")));
  journal.arr().push_back(Value(j.directory));
  journal.arr().push_back(files);
  journal.arr().push_back(existed);
  journal.arr().push_back(Value(j.done));
  const std::string text = A2S(journal);
  // A first write never takes the place of another workstation's journal.
  return hold().write(host_of(layout_journal_file(j.directory)), text) == 0;
}

std::optional<LayoutJournal> parse(const Value& v) {
  if (!v.is_array() || v.arr().size() != 5 || !at(v, 1).is_text() || at(v, 1).text() != "LAYOUT" ||
      !at(v, 2).is_text() || !at(v, 3).is_array() || !at(v, 4).is_array() || !at(v, 5).is_logical() ||
      at(v, 3).arr().size() != at(v, 4).arr().size())
    return std::nullopt;
  LayoutJournal j;
  j.directory = at(v, 2).text();
  for (size_t i = 0; i < at(v, 3).arr().size(); ++i) {
    const Value& f = at(v, 3).arr()[i];
    const Value& e = at(v, 4).arr()[i];
    // A name leading out of the directory is never one this journal wrote.
    if (!f.is_text() || !e.is_logical() || !paths::plain_name(f.text()) || f.text().find("..") != std::string::npos)
      return std::nullopt;
    j.files.push_back(f.text());
    j.existed.push_back(e.logical());
  }
  j.done = at(v, 5).logical();
  return j;
}

// The ledger table kept in a file, 0 for any other file.
int table_of(const std::string& file) {
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions}) {
    Value def = VANT_KPR(id);
    if (upper852(at(def, td::File).text()) == upper852(file)) return id;
  }
  return 0;
}

// The parameter file's name when it lies in the directory, else "".
std::string parameter_file_in(const std::string& dir) {
  const std::string mem = GETMEMFILE();
  const bool here = mem.size() > dir.size() && upper852(mem.substr(0, dir.size())) == upper852(dir);
  return here ? mem.substr(dir.size()) : std::string();
}

// A journal names only what a change copies: the three tables and the
// parameter file beside them, in a directory that is not the
// installation's own. Both directories are the ones held since the
// journal was read: opened again by name either could meanwhile be
// another, and the installation itself the journal's directory.
bool writers_files(const LayoutJournal& j, const paths::InsideDir& dir, const paths::InsideDir& home) {
  const std::string mem = parameter_file_in(j.directory);
  for (const auto& f : j.files)
    if (!table_of(f) && (mem.empty() || upper852(f) != upper852(mem))) return false;
  return dir.ok() && home.ok() && !dir.is(home);
}

// The copies of a change cut off before its journal was in place, and the
// temporaries of the writes of copies and journal: nothing reads them.
// Answers the files found (removed unless `remove` is false).
int strays(const std::string& dir, bool remove) {
  std::vector<std::string> names = {std::string(kJournalName)};
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions})
    names.push_back(copy_name(at(VANT_KPR(id), td::File).text()));
  const std::string mem = parameter_file_in(dir);
  const bool mem_here = !mem.empty();
  if (mem_here) names.push_back(copy_name(mem));
  int found = 0;
  for (const auto& n : names)
    if (n != kJournalName && paths::find_existing(dir + n)) {
      ++found;
      if (remove) remove_file(dir + n);
    }
  // The parameter file is written by the change too, and the tables by
  // the undo, which puts each copy back through a temporary. A temporary
  // still held by its writer stays.
  if (mem_here) names.push_back(mem);
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions})
    names.push_back(at(VANT_KPR(id), td::File).text());
  for (const auto& n : names)
    found += files::stray_temporaries_at(paths::InsideDir(paths::to_host(dir)).fd(), files::temporary_prefix(n), ".tmp",
                                         remove, files::temporary_left);
  return found;
}

// Removes the copies, then the journal.
bool clear(const LayoutJournal& j) {
  if (!hold().held()) {
    // A journal this session does not hold goes only when its writer is
    // dead, and this session then holds it until it is gone.
    const paths::InsideDir dir(paths::to_host(j.directory));
    paths::TakenJournal taken = paths::take_journal(dir, dir.name_on_disk(kJournalName), paths::kMostTextSettings);
    if (taken.state == paths::TakenJournal::State::Taken)
      hold().adopt(taken, host_of(layout_journal_file(j.directory)));
    else if (taken.state != paths::TakenJournal::State::Absent)
      return false;
  }
  // The journal goes last, marked done first: while it stands no other
  // change begins (and copies files under the names swept here), and cut
  // off in between, the copies are only swept again, never needed.
  if (hold().held() && !j.done) {
    LayoutJournal done = j;
    done.done = true;
    if (!write_journal(done)) return false;
  }
  for (const auto& f : j.files) remove_file(j.directory + copy_name(f));
  strays(j.directory, true);
  return !hold().held() || hold().remove() == 0;
}

// The three tables held exclusively, without their indexes, for as long
// as it lives; !held() when another workstation has one of them.
class TablesHeld {
 public:
  explicit TablesHeld(const std::string& dir) {
    PrivateScope no_wait;
    no_wait.declare("PRNTF", Value(0));
    for (int id : kIds) {
      if (table::area(id).used()) VANTCLOSE(Value(id));
      if (!VANTOPEN(id, {}, "XENS", {}, Value(dir))) return;
    }
    held_ = true;
  }
  ~TablesHeld() {
    for (int id : kIds) VANTCLOSE(Value(id));
  }
  TablesHeld(const TablesHeld&) = delete;
  TablesHeld& operator=(const TablesHeld&) = delete;
  bool held() const { return held_; }

 private:
  static constexpr int kIds[] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};
  bool held_ = false;
};

}  // namespace

std::string layout_journal_file(const std::string& directory) { return directory + std::string(kJournalName); }

namespace {

// A journal's text as the writer writes it, naming only what a change of
// that directory copies.
std::optional<LayoutJournal> journal_of(const std::string& text, const std::string& directory,
                                        const paths::InsideDir& dir, const paths::InsideDir& home) {
  std::optional<LayoutJournal> j = parse(S2A(text, {}, kMostItems));
  if (j && (upper852(j->directory) != upper852(directory) || !paths::directory_inside(j->directory) ||
            !writers_files(*j, dir, home)))
    j.reset();
  return j;
}

// The journal read in its directory held open and checked against the
// installation held open.
std::optional<LayoutJournal> read_in(const std::string& directory, const paths::InsideDir& dir,
                                     const paths::InsideDir& home, bool* damaged) {
  if (damaged) *damaged = false;
  if (!dir.ok()) {
    // A journal seen in a directory that cannot be opened without a link
    // leading out is none a change wrote there.
    if (damaged && dir.error() != ENOENT && paths::find_existing(layout_journal_file(directory))) *damaged = true;
    return std::nullopt;
  }
  const std::string name = dir.name_on_disk(kJournalName);
  if (!dir.exists(name)) return std::nullopt;
  std::string text;
  std::optional<LayoutJournal> j;
  // A journal names a directory and a few file names: a longer one is no
  // journal of ours.
  if (const int fd = dir.open(name, O_RDONLY); fd >= 0) {
    if (files::read_fd(fd, text, paths::kMostTextSettings) == 0) j = journal_of(text, directory, dir, home);
    ::close(fd);
  }
  if (!j && damaged) *damaged = true;
  return j;
}

// A table put back from its copy through the area that holds it alone:
// the change rewrites codes (and marks records deleted) in place and never
// adds or removes a record, so each record's bytes and its deleted mark go
// back where they were, and no other workstation ever finds the file
// replaced under its hold. False when the copy cannot be read or is not
// the table's own shape (the file itself is put back then).
bool put_back_records(int id, const paths::InsideDir& dir, const std::string& file) {
  table::Area& a = table::area(id);
  if (!a.used() || !a.exclusive()) return false;
  const int copy = dir.open(dir.name_on_disk(copy_name(file)), O_RDONLY);
  if (copy < 0) return false;
  const int now = dir.open(dir.name_on_disk(file), O_RDONLY);
  struct Close {
    int a, b;
    ~Close() {
      ::close(a);
      if (b >= 0) ::close(b);
    }
  } close_both{copy, now};
  if (now < 0) return false;
  unsigned char head[32];
  if (::pread(copy, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
  const uint32_t count = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
  const size_t header = size_t(head[8]) | size_t(head[9]) << 8;
  const size_t length = size_t(head[10]) | size_t(head[11]) << 8;
  if (header < 33 || length < 2 || count != a.reccount()) return false;
  // The same fields, in the same places.
  std::string fields(header - 32, '\0'), fields_now(header - 32, '\0');
  if (::pread(copy, fields.data(), fields.size(), 32) != ssize_t(fields.size()) ||
      ::pread(now, fields_now.data(), fields_now.size(), 32) != ssize_t(fields_now.size()) || fields != fields_now)
    return false;
  a.clear_orders();
  std::string record(length, ' ');
  for (uint32_t r = 1; r <= count; ++r) {
    const off_t at = off_t(header) + off_t(r - 1) * off_t(length);
    if (::pread(copy, record.data(), length, at) != ssize_t(length)) return false;
    a.go_to(r);
    const std::string_view bytes(record.data() + 1, length - 1);
    if (a.stored_record().size() != bytes.size()) return false;
    if (a.stored_record() != bytes) a.put_stored_record(bytes);
    const bool deleted = record[0] == '*';
    if (a.deleted() != deleted) {
      if (deleted)
        a.delete_record();
      else
        a.recall();
    }
  }
  a.commit();
  return true;
}

// A file put back by its name in the directory held open (removed when the
// change found none), whatever its name leads to meanwhile.
bool put_back_file(const paths::InsideDir& dir, const std::string& file, bool existed) {
  const std::string target = dir.name_on_disk(file);
  if (!existed) return !dir.exists(target) || dir.remove(target) == 0;
  const int copy = dir.open(dir.name_on_disk(copy_name(file)), O_RDONLY);
  if (copy < 0) return false;
  const int err = dir.replace_from(copy, target);
  ::close(copy);
  return err == 0;
}

// A table of the year held alone in its area, without its indexes.
bool hold_table(int id, const std::string& directory) {
  PrivateScope no_wait;
  no_wait.declare("PRNTF", Value(0));
  return VANTOPEN(id, {}, "XENS", {}, Value(directory));
}

// Every copied file put back, the indexes built again and the copies and
// the journal cleared, with the journal, the three tables (alone, in their
// areas, opened in the journal's directory) and the parameter-save lock
// held by this session: no other workstation sees a file half put back,
// nor writes one meanwhile.
bool undo_held(const paths::InsideDir& dir, const LayoutJournal& j) {
  if (!dir.ok()) return false;
  std::vector<int> tables;
  for (size_t i = 0; i < j.files.size(); ++i) {
    const std::string& f = j.files[i];
    const int id = table_of(f);
    if (id && j.existed[i] && put_back_records(id, dir, f)) {
      tables.push_back(id);
      continue;
    }
    // The file itself goes back, the table let go for it.
    if (id) VANTCLOSE(Value(id));
    if (!put_back_file(dir, f, j.existed[i])) return false;
    if (id && j.existed[i]) {
      if (!hold_table(id, j.directory)) return false;
      tables.push_back(id);
    }
  }
  flush_to_disk(tables);
  // The parameters in use come back with their file, before the indexes:
  // the book's printed-column order follows them.
  if (vars::exists("MEMDLK")) restore_parameter_file(GETMEMFILE());
  // Index entries written before the cut may point anywhere.
  for (int id : tables)
    if (!VANTOPEN(id, {}, "OIE", {}, Value(j.directory))) return false;
  return clear(j);
}

}  // namespace

std::optional<LayoutJournal> read_layout_journal(const std::string& directory, bool* damaged) {
  const paths::InsideDir home = installation_held();
  return read_in(directory, paths::InsideDir(paths::to_host(directory)), home, damaged);
}

bool begin_layout_change(const std::string& directory, const std::vector<std::string>& names) {
  LayoutJournal j;
  j.directory = directory;
  // The copies of a journal still there are what its change is undone
  // from: never copied over.
  if (paths::find_existing(layout_journal_file(directory))) return false;
  // Nor under a posting's or a close's journal this session does not
  // hold: its recovery would work on the files this change rewrites.
  if (!journal_held_here() && paths::find_existing(directory + "KPRJOUR.$$$")) return false;
  bool ok = true;
  for (const auto& f : names) {
    auto host = paths::find_existing(directory + f);
    const bool there = host.has_value();
    if (there && paths::copy_inside(*host, host_of(directory + copy_name(f))) != 0) ok = false;
    j.files.push_back(f);
    j.existed.push_back(there);
    if (!ok) break;
  }
  if (ok) ok = write_journal(j);
  if (!ok) {
    // Only what this change made goes: a journal written meanwhile by
    // another workstation, and its copies, stay.
    if (hold().held() || !paths::find_existing(layout_journal_file(directory)))
      clear(j);
  }
  return ok;
}

void let_go_of_layout_journal() { hold().let_go(); }

bool end_layout_change(const std::string& directory) {
  std::optional<LayoutJournal> j = read_layout_journal(directory);
  if (!j) return false;
  j->done = true;
  if (!write_journal(*j)) return false;
  // Marked done, the change stands: what is not cleared now, the next
  // start clears.
  if (!clear(*j)) hold().let_go();
  return true;
}

bool undo_held_layout_change(const std::string& directory) {
  if (!hold().held()) return false;
  const paths::InsideDir home = installation_held(), held(paths::to_host(directory));
  const std::optional<LayoutJournal> j = read_in(directory, held, home, nullptr);
  const bool undone = j && undo_held(held, *j);
  // Left for the next start.
  if (!undone) hold().let_go();
  return undone;
}

bool recover_layout_change(const std::string& directory) {
  const std::string dir = directory.empty() ? SETARCH("15_KPR") : directory;
  if (dir.empty()) return false;
  // This session's own journal belongs to its change, still running.
  if (hold().held()) return false;
  // The journal taken over is let go however the recovery ends; removed
  // before, it is gone.
  struct LetGo {
    ~LetGo() { hold().let_go(); }
  } let_go;
  // The directory and the installation are opened once: the journal is
  // read and checked in them, and undone in the directory it was read in.
  const paths::InsideDir home = installation_held(), held(paths::to_host(dir));
  const int selected = table::current_area();
  auto damaged = [&] {
    ui_bridge::alert(std::string("Dziennik przerwanej zmiany kolumn księgi "_cp) + layout_journal_file(dir) +
                     std::string(" jest uszkodzony.;Zbiorów nie sprawdzono."_cp));
    return false;
  };
  if (!held.ok()) {
    // A journal seen in a directory that cannot be opened without a link
    // leading out is none a change wrote there.
    if (held.error() != ENOENT && paths::find_existing(layout_journal_file(dir))) return damaged();
    return false;
  }
  // Only a journal whose writer is dead is acted on, as read under the
  // writer's lock, which this session then holds; then the three tables
  // and the parameter-save lock are taken without waiting. Whatever
  // another workstation holds is waited for holding nothing, and all is
  // taken again.
  for (int round = 0; round < 3; ++round) {
    paths::TakenJournal taken = paths::take_journal(held, held.name_on_disk(kJournalName), paths::kMostTextSettings);
    switch (taken.state) {
      case paths::TakenJournal::State::Live: return false;
      case paths::TakenJournal::State::Unreadable: return damaged();
      case paths::TakenJournal::State::Absent:
        // The copies a change makes before its journal are swept only with
        // the tables held: a change begins only while it holds them.
        if (strays(dir, false)) {
          TablesHeld tables(dir);
          if (tables.held() && !paths::find_existing(layout_journal_file(dir))) strays(dir, true);
        }
        table::select(selected);
        return false;
      case paths::TakenJournal::State::Taken: break;
    }
    std::optional<LayoutJournal> j = journal_of(taken.bytes, dir, held, home);
    if (!j) return damaged();
    hold().adopt(taken, host_of(layout_journal_file(dir)));
    if (j->done) return clear(*j);
    enum class Undo { Done, Failed, SavesBusy } undo;
    {
      // A workstation still holding a table keeps the files from being
      // put back now; the next start does it.
      TablesHeld tables(dir);
      if (!tables.held()) {
        table::select(selected);
        return false;
      }
      // A lock nobody can have keeps no save out: the undo goes on.
      const ParameterSaveHold saves;
      undo = saves.busy() ? Undo::SavesBusy : undo_held(held, *j) ? Undo::Done : Undo::Failed;
    }
    table::select(selected);
    if (undo == Undo::SavesBusy) {
      // Another workstation's save under way: waited for holding nothing.
      hold().let_go();
      if (!wait_for_parameter_saves()) return false;
      continue;
    }
    if (undo == Undo::Failed) {
      ui_bridge::alert(std::string("Nie udało się wycofać przerwanej zmiany kolumn księgi."_cp));
      return false;
    }
    ui_bridge::alert(std::string("Przerwana zmiana kolumn księgi została wycofana.;"
                                 "Zbiory i parametry są takie jak przed zmianą."_cp));
    return true;
  }
  return false;
}

void register_layout_journal_functions() {
  functions::add("KPRLAYRECOVER", [](std::span<Value>) -> Value { return recover_layout_change(); });
}

}  // namespace kpr
