#include "archive/archive_restore.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "archive/archive_dialogs.h"
#include "archive/archive_volumes.h"
#include "archive/restore_journal.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "data/upgrade_journal.h"
#include "framework/data_sets/data_sets.h"
#include "framework/data_sets/restore_marks.h"
#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "ledger/archive_years.h"
#include "ledger/closes/layout_journal.h"
#include "ledger/closes/period_close.h"
#include "ledger/ledger_parameters.h"
#include "ledger/posting/posting_journal.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/byte_locks.h"
#include "platform/table/index_hold.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"
#include "print/reports/output_menu.h"
#include "ui/forms.h"
#include "ui/lists/chooser_string.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {

using namespace archive_ui;

namespace {

constexpr int kCrcError = 23;       // the DOS code of a checksum error
constexpr int kDirectorySkipped = 3, kLockSkipped = 5;

int num(const Value& v) { return to_int(v.number()); }

bool marked(const Value& f) { return at(f, afe::Restore).is_array(); }
int restore_error(const Value& f) { return num(at(at(f, afe::Restore), 2)); }
void set_restore(Value& f, double bytes, int error) {
  at_ref(f, afe::Restore) = make_array({Value(bytes), Value(error)});
}

// Esc in any box of the restore is the operator giving up: here, "Tak".
bool ask_stop() {
  const int a = ask(std::string("ODTWARZANIE NIE JEST ZAKOŃCZONE!;;Przerwać odtwarzanie?"_cp), {"Nie", "Tak"});
  return a == 2 || a == 0;
}

// The question after a failed step of the restore: Esc gives up, as
// "Przerwij" does.
Retry retry(const std::string& text, bool& abort, bool whole_group = false) {
  return ask_retry(text, abort, whole_group, true);
}

// The first ready drive but the control's that holds the control's part:
// a backup that filled a drive went on on another, and its end named the
// drive of each part. "" when none does.
std::string drive_holding_part(const ArchiveControl& c) {
  for (const DriveEntry& d : drives()) {
    const std::string drive(1, d.letter);
    if (!d.readable || drive == upper852(c.drive.substr(0, 1))) continue;
    if (paths::find_existing(ARCHIVENAME(drive, c))) return drive;
  }
  return {};
}

// Opens the control's part for reading: directly unless a block of another
// archive was met, else through the diskette question, which names the
// drive holding the part when the control's does not.
bool open_volume(ArchiveControl& c) {
  bool direct = !c.foreign;
  c.foreign = false;
  for (;;) {
    const std::string name = ARCHIVENAME(c.drive, c);
    if (direct) {
      direct = false;
      const int fd = paths::open_inside(paths::to_host(name), O_RDONLY);
      if (fd >= 0) {
        c.handle = fd;
        return true;
      }
      if (errno == ENOENT) {
        if (const std::string elsewhere = drive_holding_part(c); !elsewhere.empty()) {
          c.drive = elsewhere;
          continue;
        }
      }
    }
    const std::string part = std::to_string(c.part);
    const int a = ask(std::string("ODTWARZANIE faza "_cp) + part + ";;Dyskietka: " + part + std::string(" z napędu: "_cp) + c.drive + ":",
                      {"Odtwarzaj", std::string("Zmień napęd"_cp), "Przerwij"});
    if (a == 1) {
      if (!drive_readable(c.drive.empty() ? 'A' : c.drive[0])) {
        tell(std::string("Napęd: "_cp) + c.drive + ": nie jest gotowy.");
        continue;
      }
      const int fd = paths::open_inside(paths::to_host(name), O_RDONLY);
      if (fd >= 0) {
        c.handle = fd;
        return true;
      }
      if (errno == ENOENT)
        tell(std::string("UWAGA - brak zbioru zbiór: "_cp) + name + std::string(" w napędzie: "_cp) + c.drive +
             std::string(";;Wybrałeś zły napęd lub użyłeś innej dyskietki"_cp));
      else
        tell(std::string("Błąd dostępu do zbioru archiwum!;"_cp) + error_text(errno));
      continue;
    }
    if (a == 2) {
      std::string d = c.drive;
      if (GETDRIVE(d, std::string("ODTWARZANIE faza "_cp) + part)) c.drive = d;
      continue;
    }
    if (ask_stop()) {
      c.abort = true;
      return false;
    }
  }
}

void leave_volume(ArchiveControl& c) { archive_volumes::close_volume(c); }

// Reads `n` bytes at `at`; the count read, -1 with errno on an error.
ssize_t read_at(int fd, char* buf, size_t n, int64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, buf + done, n - done, off_t(at + int64_t(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

// A block that does not hold what its header says, shown with its place;
// the read fails.
bool checksum_error(int64_t offset, int part, int* error) {
  tell(std::string("Błąd sumy kontrolnej!;Pozycja: "_cp) + whole_number(double(offset)) + ", dysk: " + std::to_string(part));
  if (error) *error = kCrcError;
  return false;
}

// One block at the control's position: the header and the stored data.
bool read_block(ArchiveControl& c, uint32_t id, BlockHeader& h, std::string& data, int* error) {
  for (;;) {
    if (c.handle < 0 && !open_volume(c)) {
      if (error) *error = kDirectorySkipped;
      return false;
    }
    char head[kBlockHeader];
    ssize_t n = read_at(c.handle, head, kBlockHeader, c.offset);
    if (n == ssize_t(kBlockHeader)) {
      h = read_block_header(std::string_view(head, kBlockHeader));
      if (h.id != id) {
        tell(std::string("Katalog archiwum niezgodny z zbiorem archiwum!;Prawdopodobne użycie złej dyskietki (z innej archiwacji)."_cp));
        leave_volume(c);
        c.foreign = true;
        continue;
      }
      // No chunk is longer than 4096 bytes before packing, nor its packed
      // form longer than the marks and a triple per byte.
      if (!block_lengths_possible(h)) {
        c.damaged = true;
        if (error) *error = kCrcError;
        return false;
      }
      data.assign(h.length, '\0');
      n = read_at(c.handle, data.data(), h.length, c.offset + int64_t(kBlockHeader));
      if (n == ssize_t(h.length)) {
        c.offset += int64_t(kBlockHeader + h.length);
        return true;
      }
    }
    if (n >= 0) {
      // The last volume the catalogue counts ends short: the archive is
      // damaged, no diskette holds the rest.
      if (c.volumes > 0 && c.part >= c.volumes) {
        c.damaged = true;
        if (error) *error = kCrcError;
        return false;
      }
      // The rest of the stream is in the next volume.
      leave_volume(c);
      ++c.part;
      c.offset = 0;
      continue;
    }
    const int err = errno;
    if (retry(std::string("Błąd odczytu archiwum:"_cp) + error_text(err), c.abort) != Retry::Again) {
      if (error) *error = dos_code(err);
      return false;
    }
  }
}

}  // namespace

bool READFROM(std::string& data, ArchiveControl& c, uint32_t id, int* error) {
  BlockHeader h;
  std::string stored;
  const int64_t offset = c.offset;
  if (!read_block(c, id, h, stored, error)) return false;
  if (h.method != kMethodPacked && h.method != kMethodStored) {
    c.damaged = true;
    if (error) *error = kCrcError;
    return false;
  }
  auto chunk = block_chunk(h, stored);
  if (!chunk) {
    c.damaged = true;
    return checksum_error(offset, c.part, error);
  }
  data = std::move(*chunk);
  return true;
}

bool RESTGETDIR(ArchiveControl& c, Value& catalogue, bool module_check) {
  c = ArchiveControl();
  // The list opens on the drive an archive last went to or came from,
  // else on the first ready one, as the store's does.
  c.drive = default_drive();
  for (;;) {
    std::string drive = c.drive;
    if (!GETDRIVE(drive, "Odtwarzanie zbioru archiwum.")) return false;
    c.drive = drive;
    if (!drive_readable(drive[0])) {
      tell(std::string("Napęd: "_cp) + drive + ": nie jest gotowy!");
      continue;
    }
    std::vector<std::string> labels;
    for (const auto& e : paths::list(drive + ":\\*.000")) {
      const std::string stem = e.name.substr(0, e.name.size() - 4);
      if (e.directory || e.name.size() < 5 || !plain_file_name(e.name) || stem.size() > 8) continue;
      std::tm tm{};
      ::localtime_r(&e.modified, &tm);
      labels.push_back(padr(stem, 9) + dtoc(make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)));
    }
    if (labels.empty()) {
      tell(std::string("Brak katalogu(ów) archiwum na napędzie: "_cp) + drive + ":");
      continue;
    }
    const int n = choose(std::string("Wybierz zbiór archiwum do odtwarzania:"_cp), labels, 1, Value("__RESFNAME"));
    if (n < 1 || size_t(n) > labels.size()) continue;
    c.name = std::string(alltrim(labels[size_t(n) - 1].substr(0, 8)));
    c.part = 0;
    CMT(Value(std::string("Odczytywanie katalogu archiwum, proszę czekać..."_cp)));
    std::string bytes;
    auto host = paths::find_existing(ARCHIVENAME(c.drive, c));
    // Read only from a plain file of the installation, and never more than
    // a catalogue can hold: a link to a device or a file made huge is
    // refused before it fills the memory.
    const int err = host ? paths::read_inside(*host, bytes, kMostCatalogueBytes) : ENOENT;
    CMT(Value());
    if (err == EFBIG) {
      tell(std::string("Błąd odczytu katalogu archiwum!"_cp));
      continue;
    }
    if (err) {
      tell(std::string("Błąd odczytu katalogu archiwum!;"_cp) + error_text(err));
      continue;
    }
    auto read = read_catalogue_volume(bytes);
    if (!read || !catalogue_well_formed(*read)) {
      tell(std::string("Błąd odczytu katalogu archiwum!"_cp));
      continue;
    }
    if (module_check) {
      const int module = num(at(*read, arc::Module));
      if (module != USER_SYSTEM()) {
        tell(std::string("Brak praw do odtwarzania!.;Archiwum może zostać odtworzone przez moduł: "_cp) + SYSNAME(module) +
             std::string(";lub moduł administracyjny."_cp));
        continue;
      }
    }
    catalogue = *read;
    remember_drive(c.drive);
    return true;
  }
}

namespace {

struct TreeSet {
  std::string branch_code;
  int branch = 0;
  std::string name;
  int number = 0;
  std::vector<std::pair<std::string, int>> groups;  // type, group number
};

std::vector<TreeSet> tree_sets(const Value& cat) {
  std::vector<TreeSet> out;
  for (const Value& b : at(cat, arc::Tree).arr())
    for (const Value& s : at(b, 3).arr()) {
      TreeSet t{std::string(alltrim(text_of(at(b, 1)))), num(at(b, 2)), std::string(alltrim(text_of(at(s, 1)))),
                num(at(s, 2)), {}};
      for (const Value& g : at(s, 3).arr()) t.groups.emplace_back(text_of(at(g, 1)), num(at(g, 2)));
      out.push_back(std::move(t));
    }
  return out;
}

bool has_type(const TreeSet& s, const std::string& type) {
  for (const auto& g : s.groups)
    if (g.first == type) return true;
  return false;
}

bool has_all(const TreeSet& s, const std::vector<std::string>& types) {
  for (const auto& t : types)
    if (!has_type(s, t)) return false;
  return true;
}

Value* catalogue_group(Value& cat, const std::string& type, int number) {
  for (Value& g : at_ref(cat, arc::Groups).arr())
    if (text_of(at(g, agr::Type)) == type && num(at(g, agr::Number)) == number) return &g;
  return nullptr;
}

// Marks a group's files for restoring into the current data set.
void mark_group(Value& group, std::vector<std::string>& missing) {
  std::string dir = SETDRVRPATH(text_of(at(group, agr::Type)));
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  at_ref(group, agr::Dir) = Value(dir);
  const bool years = text_of(at(group, agr::Type)) == kYearArchiveType;
  for (Value& f : at_ref(group, agr::Files).arr()) {
    at_ref(f, afe::Restore) = Value();
    const std::string name = text_of(at(f, afe::Name));
    const Value& status = at(f, afe::Status);
    const bool optional = num(at(f, afe::Kind)) == kArchivedOnly;
    if (!plain_file_name(name) && !(years && year_member(name))) {
      // A name with a directory part would write outside the group's
      // directory (a closed year's subdirectory of the year archive
      // aside): such an entry is never restored.
      tell(std::string("Niedozwolona nazwa zbioru w katalogu archiwum:;"_cp) + name + std::string(";Zbiór nie zostanie odtworzony."_cp));
      continue;
    }
    const bool error = status.is_number() && num(status) != 0;
    const bool nothing = at(f, afe::Stored).number() <= 0;
    if (status.is_nil() || (error && nothing)) {
      if (!optional) missing.push_back(dir + name);
      continue;
    }
    if (error) {
      if (ask(std::string("Nie zaleca się odtwarzania uszkodzonego zbioru:;"_cp) + dir + name + std::string(";Odtworzyć uszkodzony zbiór?"_cp),
              {"Nie", "Tak"}) == 2)
        set_restore(f, 0, 0);
      continue;
    }
    set_restore(f, 0, 0);
  }
}

// What a restore over the live data set costs, said before it is agreed
// to. The catalogue keeps only the day the archive was made: work of that
// same day after it goes too, so the words count from the archive, not
// from the day.
std::string replaced_after(const Value& cat) {
  return std::string(";Wszystko, co wprowadzono po wykonaniu archiwum ("_cp) + dtoc(at(cat, arc::Date).date()) +
         std::string("),;zostanie zastąpione danymi z archiwum."_cp);
}

}  // namespace

bool RESTMODULE(Value& cat, const Value& types) {
  for (Value& g : at_ref(cat, arc::Groups).arr())
    for (Value& f : at_ref(g, agr::Files).arr()) at_ref(f, afe::Restore) = Value();
  const std::string prefix = "Archiwum: " + std::string(alltrim(text_of(at(cat, arc::Description)))) + " (" +
                             dtoc(at(cat, arc::Date).date()) + ");;";
  std::vector<std::string> restorable;
  for (const auto& t : wanted_types(types))
    if (type_has_mode(t, kArchivedAndRestored)) restorable.push_back(t);
  const Value d = SETDRVRTAKE();
  const std::string branch_code(alltrim(text_of(at(d, dsd::BranchCode))));
  const std::string set_name(alltrim(text_of(at(d, dsd::SetName))));
  const int branch = num(at(d, dsd::Branch)), set = num(at(d, dsd::Set));
  const auto sets = tree_sets(cat);
  const TreeSet* chosen = nullptr;
  bool stop = false;
  for (const auto& s : sets)
    if (s.branch == branch && s.branch_code == branch_code && s.number == set && s.name == set_name &&
        has_all(s, restorable)) {
      const int a = ask(prefix + std::string("Odtworzyć bieżący zestaw danych?"_cp) + replaced_after(cat),
                        {"Tak", "Nie", "Przerwij"});
      if (a == 1) chosen = &s;
      stop = a == 0 || a == 3;
      break;
    }
  if (!chosen && !stop)
    for (const auto& s : sets)
      if (s.name == set_name && has_all(s, restorable)) {
        const int a = ask(prefix + std::string("Odtworzyć zestaw danych: "_cp) + s.name + std::string(";z oddziału: "_cp) + s.branch_code +
                              std::string(", do bieżącego oddziału: "_cp) + branch_code + " ?" + replaced_after(cat),
                          {"Tak", "Nie", "Przerwij"});
        if (a == 1) chosen = &s;
        stop = a == 0 || a == 3;
        break;
      }
  if (stop) return false;
  if (!chosen) {
    if (sets.empty()) {
      tell("Nie ma nic do odtwarzania!");
      return false;
    }
    std::vector<std::string> labels;
    for (const auto& s : sets) labels.push_back(s.branch_code + " " + s.name);
    // Whichever set is chosen goes into the current set's folders.
    const int n = choose(prefix + "Wybierz zestaw danych;do odtwarzania:" + replaced_after(cat), labels, 1,
                         Value("__RESMCHGR"));
    if (n < 1 || size_t(n) > sets.size()) return false;
    chosen = &sets[size_t(n) - 1];
  }
  std::vector<std::string> groups_to_mark;
  bool some = true;
  if (has_all(*chosen, restorable)) {
    const int a = ask(prefix + std::string("Czy chcesz odtwarzać tylko niektóre grupy danych?"_cp), {"Nie", "Tak", "Przerwij"});
    if (a == 0 || a == 3) return false;
    if (a == 1) {
      groups_to_mark = restorable;
      some = false;
    }
  }
  if (some) {
    Value entries = Value::array();
    for (size_t i = 0; i < restorable.size(); ++i) {
      std::string name;
      for (const auto& [type, number] : chosen->groups)
        if (type == restorable[i])
          if (Value* g = catalogue_group(cat, type, number)) name = text_of(at(*g, agr::Name));
      MYALCHADD(entries, Value(group_label(restorable[i], name, 22)),
                has_type(*chosen, restorable[i]) ? Value(int(i) + 1) : Value());
    }
    Value selector(std::string(restorable.size() * 4 + 4, ' '));
    AlertArgs args;
    args.text = Value(prefix + "Wybierz grupy danych do odtwarzania");
    args.choices = entries;
    args.selector = &selector;
    args.help = Value("__RESMCHGR");
    if (MYALERT(args) == 0) return false;
    for (size_t i = 0; i < restorable.size(); ++i)
      if (CHOOSED(selector, Value(int(i) + 1))) groups_to_mark.push_back(restorable[i]);
    if (groups_to_mark.empty()) return false;
  }
  std::vector<std::string> missing;
  for (const auto& [type, number] : chosen->groups)
    if (std::find(groups_to_mark.begin(), groups_to_mark.end(), type) != groups_to_mark.end())
      if (Value* g = catalogue_group(cat, type, number)) mark_group(*g, missing);
  while (!missing.empty()) {
    const int a = ask(std::string("Archiwum niepełne!;;Do odtwarzania wybrano zbiory;które nie zostały zaarchiwowane!"_cp),
                      {std::string("Pokaż braki"_cp), "Odtwarzaj", "Przerwij"});
    if (a == 1) {
      choose("Zbiory nie zaarchiwowane:", missing, 1, Value("__RESBRAKI"));
      continue;
    }
    if (a == 2) break;
    return false;
  }
  return true;
}

namespace {

// What the store puts into a group of a type: each member as ARCADDXFILE
// adds it (a table's data and memo files with its indexes, a name or a
// mask as it stands); the year archive holds the closed years' tables and
// parameter file, each in its year's subdirectory.
Value files_of_type(const std::string& type) {
  Value cat = ARCCREATE();
  ARCADDGROUP(cat, Value(""), Value(""), 1, Value(type));
  if (type == kYearArchiveType) {
    for (int id : year_directory_tables()) ARCADDXFILE(cat, make_array({Value(id), Value(0), Value(kArchivedAndRestored)}));
    ARCADDFILE(cat, Value(year_parameter_file()), kArchivedAndRestored);
  } else if (const Value members = type_members(type); members.is_array()) {
    for (const Value& m : members.arr()) ARCADDXFILE(cat, m);
  }
  return at(at(cat, arc::Groups).arr().front(), agr::Files);
}

// A stored name against a member's name or mask; a member without an
// extension stands for the name with or without one letter of it, as the
// store looks it up.
bool matches_member(const std::string& member, const std::string& name) {
  if (name_matches(member, name)) return true;
  return member.find('.') == std::string::npos && name_matches(member + ".?", name);
}

// A name as the store writes it, a file's own name on disk: nothing at
// either end that a reader might take away (a blank or a dot, which the
// family's systems drop from a name and this one keeps), so that the name
// checked is the name written.
bool spelled_as_stored(std::string_view name) {
  return !name.empty() && name.front() != ' ' && name.back() != ' ' && name.front() != '.' && name.back() != '.';
}

// Whether a catalogue's file entry is one the store would have put into a
// group of its type, its indexes the table's own, each name exactly as
// the member's (its case aside, and the one letter of extension a member
// without one stands for): a restore writes and erases nothing else in
// the group's directory (another group's table sharing it, the program's
// own files, a device name, a new file beside the table).
bool entry_of_type(const Value& expected, const std::string& type, const Value& f) {
  std::string name = text_of(at(f, afe::Name));
  if (type == kYearArchiveType) {
    const auto y = year_member(name);
    if (!y || year_member_name(y->year, y->file) != name) return false;
    name = y->file;
  }
  if (!spelled_as_stored(name) || !plain_file_name(name)) return false;
  for (const Value& e : expected.arr()) {
    if (!matches_member(std::string(alltrim(text_of(at(e, afe::Name)))), name)) continue;
    if (!at(f, afe::Indexes).is_array()) return true;
    bool all = true;
    for (const Value& i : at(f, afe::Indexes).arr()) {
      // A name leading out is dropped where the set is planned.
      if (!i.is_text() || !plain_file_name(i.text())) continue;
      bool own = false;
      if (at(e, afe::Indexes).is_array())
        for (const Value& t : at(e, afe::Indexes).arr()) own = own || paths::same_name(alltrim(text_of(t)), i.text());
      all = all && own;
    }
    if (all) return true;
  }
  return false;
}

// A file as a box shows it: in quotes when a blank at either end of its
// name would not show.
std::string shown_name(const std::string& dir, const std::string& name) {
  return name == alltrim(name) ? dir + name : "\"" + dir + name + "\"";
}

// The first file chosen for restoring that its group's type does not
// hold, as "group;directory + name"; "" when there is none.
std::string foreign_entry(const Value& cat) {
  std::map<std::string, Value> expected;
  for (const Value& g : at(cat, arc::Groups).arr()) {
    const std::string type = text_of(at(g, agr::Type));
    for (const Value& f : at(g, agr::Files).arr()) {
      if (!marked(f)) continue;
      auto it = expected.find(type);
      if (it == expected.end()) it = expected.emplace(type, files_of_type(type)).first;
      if (!entry_of_type(it->second, type, f))
        return text_of(at(g, agr::Name)) + ";" + shown_name(text_of(at(g, agr::Dir)), text_of(at(f, afe::Name)));
    }
  }
  return {};
}

// A file of the set being restored: its entries in the catalogue and in
// the journal.
struct SetFile {
  Value* group = nullptr;
  Value* file = nullptr;
  restore_journal::Entry entry;
  bool ready = false;     // rebuilt (whole, or in part as the operator chose) and on disk
  bool partial = false;   // rebuilt as far as its blocks go, short of its size: asked about later
  bool in_place = false;  // put in place of the old file
};

class RestoreRun {
 public:
  RestoreRun(ArchiveControl& c, Value& cat) : c_(c), cat_(cat) {}
  ~RestoreRun() { let_go(); }
  bool run();

 private:
  // What stands in the way of taking everything the set's writers take:
  // the question to ask, and what "Pomiń" leaves out.
  struct Refusal {
    std::string text;       // "" when nothing does
    Value* group = nullptr;
    Value* file = nullptr;  // a file skipped (else the whole group, or a year of it)
    std::string year;       // a closed year of the group
    int error = 0;
    bool whole_group = false;
  };

  bool directory_accessible(const std::string& dir);
  bool ask_directory(Value& group);
  bool prepare_group(Value& group);
  bool prepare_years(Value& group);
  bool take_all();
  Refusal try_to_take();
  int hold_alone(const std::string& family_name);
  std::string why_not_held(int err, const std::string& family_name) const;
  bool take_parameter_lock();
  void let_go();
  void mark_restored();
  void remove_empty_years();
  void plan();
  void rebuild(SetFile& s);
  bool erase_indexes(const paths::InsideDir& dir, const SetFile& s);
  bool rename_asking(const paths::InsideDir& dir, const std::string& from, const std::string& to, const std::string& target,
                     int& error);
  bool room_for_set();
  void settle_damage();
  std::string group_names(const std::set<const Value*>& groups) const;
  void put_in_place();
  void undo(const std::vector<SetFile*>& set);
  void drop_unplaced();
  void note_groups_left();
  std::string end_text() const;
  void tell_absent_parameters();
  std::vector<std::string> set_dirs() const;
  bool aborted() const { return c_.abort; }
  bool left(const Value* group) const { return left_.count(group) != 0; }
  Retry ask_again(const std::string& text, bool whole_group = false) { return retry(text, c_.abort, whole_group); }

  ArchiveControl& c_;
  Value& cat_;
  // Held from before the first file is rebuilt to the end of the run, so
  // that no other workstation writes into the set meanwhile: the directory
  // locks, and every file of the set that is there (the indexes erased
  // with it too) held alone, as an exclusive open holds a table; then, from
  // before the first file is replaced, each rebuilt file that takes an old
  // one's place, and the parameter-save lock.
  std::map<std::string, Value> locks_;
  std::vector<int> holds_;
  std::set<std::pair<dev_t, ino_t>> held_files_;
  std::unique_ptr<table::LockFileHold> parameters_;
  std::vector<std::string> made_;  // closed years' subdirectories this run made
  std::vector<SetFile> set_;
  restore_journal::Journal journal_;
  std::string stem_;  // "$" + the seconds since midnight
  // An old file could not be put back: the journal stays for the next
  // start to finish that.
  bool keep_journal_ = false;
  // A block or a volume does not hold what the catalogue says: the groups
  // of such files keep their old ones, and the others go in only when the
  // operator takes them so; when they do not, nothing is put in place.
  std::set<const Value*> damaged_groups_;
  std::string first_damaged_;  // the first such file, named in the box
  bool damaged_ = false;
  // The files of a data group fit together (the book, its register, its
  // definitions): a group one of whose files is not restored keeps all of
  // its old ones.
  std::set<const Value*> left_;
  double total_ = 0, done_ = 0;
};

// Whether a file can be made in a directory: the test file has no name
// where the file system allows (nothing can be left behind); one with a
// name that a killed run left goes here.
bool can_create_in(const std::string& host) {
  const paths::InsideDir dir(host);
  return dir.sweep("$", ".TST") >= 0 && files::can_create_in_at(dir.fd(), "$", ".TST");
}

bool RestoreRun::directory_accessible(const std::string& dir) {
  if (dir.empty() || paths::leaves_root(dir)) return false;
  const std::string host = paths::to_host(dir);
  if (paths::make_directories_inside(host) != 0 || !paths::inside_installation(host)) return false;
  return can_create_in(host);
}

bool RestoreRun::ask_directory(Value& group) {
  auto cell = std::make_shared<Value>(Value(padr(text_of(at(group, agr::Dir)), 40)));
  Value post = Value::block([this](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return Value(true);
    std::string d(alltrim(text_of(g->var_get())));
    if (!d.empty() && d.back() != '\\') d += '\\';
    g->var_put(Value(padr(d, 40)));
    g->update_buffer();
    if (!directory_accessible(d)) {
      tell(std::string("Brak dostępu do katalogu: "_cp) + d);
      return Value(false);
    }
    return Value(true);
  });
  Value gets = make_array({ALERTGET(cell_block(cell), "RESGPATH", "@!", {}, post, Value("Katalog: "), {},
                                    Value("__RESGPATH"), {}, 0, 0)});
  AlertArgs a;
  a.text = Value("Podaj katalog dla grupy: " + text_of(at(group, agr::Name)));
  a.choices = gets;
  if (MYALERT(a) != 1 || console().last_key() == key::Esc) return false;
  std::string d(alltrim(text_of(*cell)));
  if (!d.empty() && d.back() != '\\') d += '\\';
  at_ref(group, agr::Dir) = Value(d);
  return true;
}

// Before anything is taken: the group's directory (and its closed years')
// can be written in, and each file stored with an error is asked about.
// Nothing is held while the operator answers.
bool RestoreRun::prepare_group(Value& group) {
  auto skip_all = [&](int code) {
    for (Value& f : at_ref(group, agr::Files).arr())
      if (marked(f)) set_restore(f, 0, code);
  };
  while (!directory_accessible(text_of(at(group, agr::Dir)))) {
    const int a = ask(std::string("Brak dostępu do katalogu: "_cp) + text_of(at(group, agr::Dir)),
                      {std::string("Zmień katalog"_cp), std::string("Pomiń grupę"_cp), "Przerwij"});
    if (a == 3 || a == 0) {
      c_.abort = true;
      return false;
    }
    if (a == 2) {
      skip_all(kDirectorySkipped);
      return true;
    }
    if (!ask_directory(group) && !directory_accessible(text_of(at(group, agr::Dir)))) {
      skip_all(kDirectorySkipped);
      return true;
    }
  }
  if (!prepare_years(group)) return false;
  const std::string dir = text_of(at(group, agr::Dir));
  for (Value& f : at_ref(group, agr::Files).arr()) {
    if (!marked(f) || restore_error(f)) continue;
    const Value& status = at(f, afe::Status);
    if (!status.is_number() || num(status) == 0) continue;
    const std::string name = dir + text_of(at(f, afe::Name));
    const int a = ask(std::string("UWAGA!;W czasie archiwowania zbioru: "_cp) + name + std::string(";wystąpił błąd: "_cp) +
                          ERRDOSDESC(num(status)) + std::string(";Zaarchiwowane zostało: "_cp) +
                          whole_number(at(f, afe::Stored).number()) + "B z " + whole_number(at(f, afe::Size).number()) +
                          std::string("B;Odtworzyć?"_cp),
                      {"Nie", "Tak"});
    if (a != 2) at_ref(f, afe::Restore) = Value();
  }
  return true;
}

// The closed years of a group: each subdirectory made where it is
// missing, with the same checks as the group's directory (inside the
// installation, no link leading out, a file can be made in it). A year
// that cannot be is skipped, or ends the run, at the operator's choice.
bool RestoreRun::prepare_years(Value& group) {
  const std::string dir = text_of(at(group, agr::Dir));
  std::vector<std::string> years;
  for (const Value& f : at(group, agr::Files).arr()) {
    const auto y = year_member(text_of(at(f, afe::Name)));
    if (y && marked(f) && !restore_error(f) && std::find(years.begin(), years.end(), y->year) == years.end())
      years.push_back(y->year);
  }
  for (const auto& year : years) {
    const std::string sub = dir + year + "\\";
    const bool existed = !paths::leaves_root(sub) && paths::find_existing(sub).has_value();
    bool accessible = false;
    while (!(accessible = directory_accessible(sub))) {
      const Retry r = ask_again(std::string("Brak dostępu do katalogu: "_cp) + sub);
      if (r != Retry::Again) break;
    }
    if (!existed && !paths::leaves_root(sub) && paths::find_existing(sub)) made_.push_back(sub);
    if (c_.abort) return false;
    if (accessible) continue;
    for (Value& f : at_ref(group, agr::Files).arr()) {
      const auto y = year_member(text_of(at(f, afe::Name)));
      if (y && y->year == year && marked(f)) set_restore(f, 0, kDirectorySkipped);
    }
  }
  return true;
}

// Everything the writers of the set's files take, taken by the restore
// before it rebuilds any of them, in one order, without waiting: a wait
// that held what it has taken could be a wait on one that waits for it.
// Whatever stands in the way is asked about with nothing held (the
// workstation in the way can finish meanwhile), and after the answer all
// is taken again from the start.
bool RestoreRun::take_all() {
  for (;;) {
    // A posting, close or layout change that died with its journal is
    // finished or withdrawn first, as the next start would: its journal
    // names the files this restore replaces.
    const std::pair<std::string, const char*> journals[] = {
        {layout_journal_file(current_year_directory()), "KPRLAYRECOVER"}, {journal_file(), "KPRRECOVER"}};
    for (const auto& [journal, recovery] : journals)
      if (paths::find_existing(journal) && functions::exists(recovery)) functions::call(recovery);
    const Refusal r = try_to_take();
    if (r.text.empty()) return true;
    let_go();
    const Retry a = ask_again(r.text, r.whole_group);
    if (a == Retry::Stop) return false;
    if (a != Retry::Skip) continue;
    for (Value& f : at_ref(*r.group, agr::Files).arr()) {
      if (!marked(f) || restore_error(f)) continue;
      const auto y = year_member(text_of(at(f, afe::Name)));
      if (r.whole_group || (r.file == nullptr && y && y->year == r.year)) set_restore(f, 0, r.error);
    }
    if (r.file) set_restore(*r.file, 0, r.error);
  }
}

namespace {

// A reorganisation (or structure upgrade) of a table of the set that died
// half way is finished or withdrawn, under its journal's lock, before the
// table is held: left, its journal would put the old table back over the
// restored one at the next open. A table's data or memo file (`file` in
// the directory `dir`) answers for the table. Live: another workstation
// is reorganising it (only a lock proves that); Stuck: a dead one's could
// not be put right.
UpgradeLeft dead_reorganisation_settled(const std::string& dir, const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return UpgradeLeft::None;
  const std::string extension = upper852(file.substr(dot + 1));
  if (extension != "DBF" && extension != "DBT") return UpgradeLeft::None;
  const paths::InsideDir table_dir(paths::to_host(dir));
  // The opener names a table's journal after the table as it spells it,
  // in capitals.
  return table_dir.ok() ? recover_upgrade(table_dir, upper852(file.substr(0, dot)) + ".DBF") : UpgradeLeft::None;
}

}  // namespace

// The order every restore takes its locks in: the directory locks of its
// groups' directories and their closed years' subdirectories, by name;
// then, group by group as the catalogue lists them, each table's dead
// reorganisation finished or withdrawn and each file of the set that is
// there and each index erased with it held alone; then no
// journal of another operation on the set may be there (its writer lives,
// or it could not be finished). The parameter-save lock comes last, once
// the files are rebuilt (see take_parameter_lock).
RestoreRun::Refusal RestoreRun::try_to_take() {
  Refusal r;
  auto skipped = [this](const Value& g) {
    bool any = false, error = false;
    for (const Value& f : at(g, agr::Files).arr()) {
      any = any || marked(f);
      error = error || (marked(f) && restore_error(f));
    }
    // A file skipped leaves its whole group as it was: the rest of the
    // group is not taken, nor asked about.
    return !any || error;
  };
  struct Place {
    std::string dir, year;
    Value* group;
  };
  std::map<std::string, Place> dirs;
  for (Value& g : at_ref(cat_, arc::Groups).arr()) {
    if (skipped(g)) continue;
    const std::string dir = text_of(at(g, agr::Dir));
    dirs.emplace(paths::fold_name(dir), Place{dir, "", &g});
    for (const Value& f : at(g, agr::Files).arr())
      if (const auto y = year_member(text_of(at(f, afe::Name))); y && marked(f))
        dirs.emplace(paths::fold_name(dir + y->year + "\\"), Place{dir + y->year + "\\", y->year, &g});
  }
  for (const auto& [key, p] : dirs) {
    if (locks_.count(p.dir)) continue;
    Value lock;
    if (LOCKPATH(p.dir, lock)) {
      locks_[p.dir] = lock;
      continue;
    }
    const int err = errno ? errno : EACCES;
    r.group = p.group;
    r.error = kLockSkipped;
    if (p.year.empty()) {
      r.text = std::string("Brak dostępu do grupy: "_cp) + text_of(at(*p.group, agr::Name)) + ";" + error_text(err);
      r.whole_group = true;
    } else {
      r.text = std::string("Brak dostępu do grupy: "_cp) + text_of(at(*p.group, agr::Name)) + ";" + p.dir + ";" +
               error_text(err);
      r.year = p.year;
    }
    return r;
  }
  bool ledger = false;
  for (Value& g : at_ref(cat_, arc::Groups).arr()) {
    if (skipped(g)) continue;
    const std::string type = text_of(at(g, agr::Type));
    ledger = ledger || type == "15_KPR" || type == kYearArchiveType;
    const std::string dir = text_of(at(g, agr::Dir));
    for (Value& f : at_ref(g, agr::Files).arr()) {
      if (!marked(f) || restore_error(f)) continue;
      const std::string name = dir + text_of(at(f, afe::Name));
      std::string index_dir = dir;
      const auto year = year_member(text_of(at(f, afe::Name)));
      if (year) index_dir += year->year + "\\";
      std::vector<std::string> names{name};
      if (at(f, afe::Indexes).is_array())
        for (const Value& i : at(f, afe::Indexes).arr())
          if (i.is_text() && plain_file_name(i.text())) names.push_back(index_dir + i.text());
      const UpgradeLeft reorganised =
          dead_reorganisation_settled(index_dir, year ? year->file : text_of(at(f, afe::Name)));
      if (reorganised != UpgradeLeft::None) {
        r.group = &g;
        r.file = &f;
        r.error = dos_code(reorganised == UpgradeLeft::Live ? EBUSY : EACCES);
        r.text = std::string("Brak dostępu do zbioru: "_cp) + name + ";" +
                 (reorganised == UpgradeLeft::Live
                      ? std::string("Na innym stanowisku trwa reorganizacja zbioru.;Poczekaj, aż się zakończy, i wybierz \"Powtórz\"."_cp)
                      : std::string("Przerwanej reorganizacji zbioru nie udało się dokończyć ani wycofać.;Sprawdź dostęp do katalogu zbioru i wybierz \"Powtórz\"."_cp));
        return r;
      }
      for (const auto& n : names) {
        const int err = hold_alone(n);
        if (!err) continue;
        r.group = &g;
        r.file = &f;
        r.error = dos_code(err);
        r.text = std::string("Brak dostępu do zbioru: "_cp) + name + (n == name ? std::string() : std::string("!")) + ";" +
                 (n == name ? std::string() : std::string("Indeks: "_cp) + n + ";") + why_not_held(err, n);
        return r;
      }
    }
  }
  // The journals of a posting, a close and a layout change lie in the
  // directory of the year in use, and name the book, its register, its
  // parameters and the closed years.
  if (ledger) {
    Value* first = nullptr;
    for (Value& g : at_ref(cat_, arc::Groups).arr()) {
      const std::string type = text_of(at(g, agr::Type));
      if (!first && !skipped(g) && (type == "15_KPR" || type == kYearArchiveType)) first = &g;
    }
    for (const std::string& journal : {journal_file(), layout_journal_file(current_year_directory())}) {
      if (!paths::find_existing(journal)) continue;
      r.group = first;
      r.error = kLockSkipped;
      r.whole_group = true;
      r.text = std::string("Brak dostępu do grupy: "_cp) + text_of(at(*first, agr::Name)) +
               std::string(";Na innym stanowisku trwa księgowanie, zamknięcie okresu;lub zmiana długości kolumny (dziennik "_cp) +
               journal + std::string(").;Poczekaj, aż się zakończy, i wybierz \"Powtórz\"."_cp);
      return r;
    }
  }
  return r;
}

// A file of the set held alone (its open-mode byte exclusive, as an
// exclusive open of a table holds it) until the end of the run: no other
// workstation opens it meanwhile, nor the file put in its place. Answers
// 0 (held, or nothing there to hold) or why not (EBUSY: another
// workstation has it open).
int RestoreRun::hold_alone(const std::string& family_name) {
  const auto host = paths::find_existing(family_name);
  if (!host) return 0;
  struct stat st {};
  if (::lstat(host->c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode) && !paths::inside_installation(*host)) return EXDEV;
  // A file that stops standing under the name between the open and the
  // lock gave way to another: that one is held instead.
  for (int tries = 0; tries < 64; ++tries) {
    const int fd = paths::open_inside(*host, O_RDWR | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    // Held already under another name of the set: one hold is enough.
    struct stat file {};
    if (::fstat(fd, &file) != 0 || held_files_.count({file.st_dev, file.st_ino})) {
      ::close(fd);
      return 0;
    }
    if (!table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, true)) {
      ::close(fd);
      return EBUSY;
    }
    if (table::names_file(*host, fd)) {
      holds_.push_back(fd);
      held_files_.emplace(file.st_dev, file.st_ino);
      return 0;
    }
    ::close(fd);
  }
  return EBUSY;
}

// The reason a file of the set could not be held, as the operator can act
// on it.
std::string RestoreRun::why_not_held(int err, const std::string&) const {
  // A link put in the file's place is never written through; the operator
  // is told what it is, not a reason it is not.
  if (err == EXDEV) return std::string("Zbiór jest dowiązaniem prowadzącym poza katalog instalacji."_cp);
  if (err == EISDIR)
    return std::string("W miejscu zbioru jest katalog.;Usuń go lub zmień jego nazwę i wybierz \"Powtórz\"."_cp);
  if (err == EBUSY)
    return std::string("Zbiór jest otwarty na innym stanowisku.;Zamknij go tam (wyjdź z modułu) i wybierz \"Powtórz\"."_cp);
  return std::string("Błąd: "_cp) + error_text(err);
}

// The lock every writer of a parameter file takes: from here on no
// workstation saves parameters over the set about to be put in place, and
// one that saves after it learns that the set was restored. Its holder
// takes nothing else while it holds it, so the wait for it, with all the
// rest held, is never a wait on the restore.
bool RestoreRun::take_parameter_lock() {
  const std::string lock = parameter_save_lock_file();
  parameters_ = std::make_unique<table::LockFileHold>(paths::to_host(lock));
  if (parameters_->held()) return true;
  if (parameters_->open_error())
    tell(std::string("Brak dostępu do zbioru "_cp) + lock + ";" +
         ERRDOSDESC(files::dos_error_code(parameters_->open_error(), paths::to_host(lock))));
  parameters_.reset();
  c_.abort = true;
  return false;
}

// Everything taken is let go: the parameter-save lock, the files held and
// the directory locks.
void RestoreRun::let_go() {
  parameters_.reset();
  for (int fd : holds_) ::close(fd);
  holds_.clear();
  held_files_.clear();
  for (auto& [dir, lock] : locks_) UNLOCKPATH(lock);
  locks_.clear();
}

// Every workstation that read the set before learns that it was restored:
// each directory the set went into gets a new mark while the
// parameter-save lock is held.
void RestoreRun::mark_restored() {
  std::vector<std::string> dirs;
  for (const auto& s : set_)
    if (s.in_place && std::find(dirs.begin(), dirs.end(), s.entry.dir) == dirs.end()) dirs.push_back(s.entry.dir);
  if (dirs.empty() || restore_marks::renew(dirs)) return;
  tell(std::string("Inne stanowiska nie zostaną powiadomione o odtworzeniu zbiorów.;Uruchom na nich moduł ponownie."_cp));
}

// A closed year's subdirectory this run made and put nothing into goes:
// an empty year is no closed year.
void RestoreRun::remove_empty_years() {
  for (const auto& sub : made_)
    if (auto host = paths::find_existing(sub)) {
      std::string h = *host;
      while (h.size() > 1 && h.back() == '/') h.pop_back();
      paths::InsideDir(files::directory_of(h)).remove_empty_dir(files::file_name_of(h));
    }
}

// Every file to restore gets a temporary and a backup name of its own in
// its directory; the journal names them all before the first is made.
void RestoreRun::plan() {
  int n = 0;
  for (Value& g : at_ref(cat_, arc::Groups).arr()) {
    for (const Value& f : at(g, agr::Files).arr())
      if (marked(f) && restore_error(f)) left_.insert(&g);
    if (left(&g)) continue;
    for (Value& f : at_ref(g, agr::Files).arr()) {
      if (!marked(f)) continue;
      const std::string k = stem_ + "_" + std::to_string(++n);
      SetFile s;
      s.group = &g;
      s.file = &f;
      s.entry.dir = text_of(at(g, agr::Dir));
      s.entry.name = text_of(at(f, afe::Name));
      // A closed year's file goes into the year's subdirectory: the
      // journal names that directory with the plain name.
      if (const auto y = year_member(s.entry.name)) {
        s.entry.dir += y->year + "\\";
        s.entry.name = y->file;
      }
      s.entry.temp = k + ".$$$";
      s.entry.backup = k + ".BAK";
      if (at(f, afe::Indexes).is_array())
        for (const Value& i : at(f, afe::Indexes).arr())
          if (i.is_text() && plain_file_name(i.text())) s.entry.indexes.push_back(i.text());
      set_.push_back(std::move(s));
    }
  }
}

std::vector<std::string> RestoreRun::set_dirs() const {
  std::vector<std::string> dirs;
  for (const auto& s : set_)
    if (std::find(dirs.begin(), dirs.end(), s.entry.dir) == dirs.end()) dirs.push_back(s.entry.dir);
  return dirs;
}

// The file's blocks into its temporary file; ready when it is whole (or
// the operator takes the part there is) and on disk.
void RestoreRun::rebuild(SetFile& s) {
  Value& group = *s.group;
  Value& f = *s.file;
  const std::string name = s.entry.dir + s.entry.name;
  const std::string temp = s.entry.dir + s.entry.temp;
  int fd = -1;
  for (;;) {
    paths::remove_inside(paths::to_host(temp));
    fd = paths::open_inside(paths::to_host(temp), O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) break;
    const int err = errno;
    set_restore(f, 0, dos_code(err));
    const int a = ask(std::string("Błąd tworzenia zbioru tymczasowego!;"_cp) + error_text(err),
                      {"Przerwij", std::string("Powtórz"_cp), std::string("Pomiń zbiór"_cp)});
    if (a == 3) return;
    if (a != 2) {
      c_.abort = true;
      return;
    }
  }
  set_restore(f, 0, 0);
  const int part = std::max(1, num(at(f, afe::Part)));
  if (c_.part != part) leave_volume(c_);
  c_.part = part;
  c_.offset = int64_t(at(f, afe::Offset).number());
  const uint32_t id = uint32_t(at(cat_, arc::Id).number());
  const int blocks = num(at(f, afe::Blocks));
  const double stored = at(f, afe::Stored).number();
  double restored = 0;
  int error = 0;
  bool damaged = false;
  std::string chunk;
  for (int b = 0; b < blocks && !aborted(); ++b) {
    int read_error = 0;
    if (!READFROM(chunk, c_, id, &read_error)) {
      error = read_error ? read_error : kCrcError;
      damaged = c_.damaged;
      c_.damaged = false;
      break;
    }
    // The blocks never give more than the catalogue says was stored.
    if (restored + double(chunk.size()) > stored) {
      damaged = true;
      break;
    }
    size_t written = 0;
    bool end_file = false;
    while (written < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + written, chunk.size() - written);
      if (n > 0) {
        written += size_t(n);
        continue;
      }
      const int err = n < 0 ? errno : ENOSPC;
      error = dos_code(err);
      if (ask_again(std::string("Błąd zapisu zbioru: "_cp) + name + ";z grupy: " + text_of(at(group, agr::Name)) + ";" +
                    error_text(err)) != Retry::Again) {
        end_file = true;
        break;
      }
    }
    restored += double(written);
    done_ += double(written);
    set_restore(f, restored, error);
    if (b == 0 || b % 16 == 0)
      ODOMETER1(std::string("Odtwarzanie zbioru archiwum: "_cp) + c_.name + ", faza: " + std::to_string(c_.part),
                std::string("Odtwarzanie  zbioru: "_cp) + name, total_, done_);
    if (end_file) break;
  }
  // A file's blocks hold what they say; a stream shorter than the
  // catalogue's count is a part of the file, asked about once every volume
  // is checked. Otherwise the archive is damaged and nothing of the
  // file's group is put in place.
  if (aborted()) damaged = false;
  if (damaged) {
    error = kCrcError;
    if (first_damaged_.empty()) first_damaged_ = name;
    damaged_groups_.insert(&group);
    left_.insert(&group);
  }
  total_ -= stored - restored;
  // The stored date and time go back on the file.
  const Ymd ymd = split_date(at(f, afe::Date).date());
  if (ymd.y > 0) {
    std::tm tm{};
    tm.tm_year = ymd.y - 1900;
    tm.tm_mon = ymd.m - 1;
    tm.tm_mday = ymd.d;
    std::sscanf(text_of(at(f, afe::Time)).c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ::futimens(fd, times);
  }
  // Only a file that is on disk whole may take the old one's place.
  const bool synced = ::fsync(fd) == 0;
  if (!synced && !error) error = dos_code(errno);
  ::close(fd);
  set_restore(f, restored, error);
  if (!aborted() && synced && !damaged) {
    const double size = at(f, afe::Size).number();
    s.ready = restored == size && restored == stored && error == 0;
    s.partial = !s.ready;
  }
  if (!s.ready && !s.partial)
    paths::remove_inside(paths::to_host(temp));
}

// Before the first file is rebuilt: every disk the set goes to has room
// for all of its rebuilt files beside the old ones (the old files go only
// once the set is in), counted in the disk's own blocks from the sizes
// the catalogue gives. A disk filled half-way would stop every workstation
// on it; the operator learns what is missing, and where, and nothing is
// written.
bool RestoreRun::room_for_set() {
  struct Disk {
    std::string dirs;
    double need = 0, free = 0;
  };
  std::map<unsigned long, Disk> disks;
  std::map<std::string, std::pair<unsigned long, double>> seen;  // directory: its disk, its block
  for (const auto& s : set_) {
    auto it = seen.find(paths::fold_name(s.entry.dir));
    if (it == seen.end()) {
      const paths::InsideDir dir(paths::to_host(s.entry.dir));
      struct statvfs st {};
      struct stat where {};
      if (!dir.ok() || ::fstatvfs(dir.fd(), &st) != 0 || ::fstat(dir.fd(), &where) != 0) continue;
      const double block = double(st.f_frsize ? st.f_frsize : st.f_bsize);
      it = seen.emplace(paths::fold_name(s.entry.dir), std::make_pair((unsigned long)where.st_dev, block)).first;
      Disk& d = disks[where.st_dev];
      if (d.dirs.empty()) d.free = double(st.f_bavail) * block;
      d.dirs += ";" + s.entry.dir;
    }
    const auto [disk, block] = it->second;
    const double stored = std::max(0.0, at(*s.file, afe::Stored).number());
    disks[disk].need += std::ceil(stored / block) * block;
  }
  for (const auto& [id, d] : disks) {
    if (d.need <= d.free) continue;
    tell(std::string("Za mało miejsca na dysku!;Odtwarzane zbiory wymagają: "_cp) + whole_number(d.need) +
         std::string("B, wolne: "_cp) + whole_number(d.free) + "B;brakuje: " + whole_number(d.need - d.free) +
         std::string("B w katalogu:"_cp) + d.dirs + std::string(";;Żaden zbiór nie zostanie zmieniony."_cp));
    return false;
  }
  return true;
}

// The names of the groups, as many as a box holds.
std::string RestoreRun::group_names(const std::set<const Value*>& groups) const {
  constexpr size_t kNamesShown = 8;
  std::string text;
  size_t n = 0;
  for (const Value& g : at(cat_, arc::Groups).arr()) {
    if (!groups.count(&g)) continue;
    if (n++ == kNamesShown) return text + ";...";
    text += ";" + text_of(at(g, agr::Name));
  }
  return text;
}

// Once every volume is checked: the damaged groups keep their old files,
// and the intact ones go in whole only when the operator takes them so.
// A file rebuilt in part is asked about only where its group can go in
// whole; one not taken keeps its group as it was.
void RestoreRun::settle_damage() {
  if (!damaged_groups_.empty()) {
    bool intact = false;
    for (const auto& s : set_) intact = intact || ((s.ready || s.partial) && !left(s.group));
    const std::string head = std::string("Archiwum uszkodzone!;Zbiór: "_cp) + first_damaged_ +
                             std::string(";nie zgadza się z katalogiem archiwum.;;Uszkodzone grupy danych:"_cp) +
                             group_names(damaged_groups_);
    if (!intact) {
      tell(head + std::string(";;Żaden zbiór nie zostanie zmieniony."_cp));
      damaged_ = true;
    } else if (ask(head + std::string(";;Odtworzyć w całości pozostałe grupy danych?;Uszkodzone grupy pozostaną bez zmian."_cp),
                   {"Nie", "Tak"}) != 2) {
      damaged_ = true;
    }
  }
  for (auto& s : set_) {
    if (!s.partial) continue;
    if (!damaged_ && !aborted() && !left(s.group)) {
      Value& f = *s.file;
      const std::string name = s.entry.dir + s.entry.name;
      s.ready = ask(std::string("UWAGA!;Zbiór: "_cp) + name + ";z grupy: " + text_of(at(*s.group, agr::Name)) +
                        std::string(";nie został odtworzony w całości.;Odtworzyć część ("_cp) +
                        whole_number(at(at(f, afe::Restore), 1).number()) + "B z " +
                        whole_number(at(f, afe::Stored).number()) + "B) zbioru ?",
                    {"Nie", "Tak"}) == 2;
    }
    s.partial = false;
    if (!s.ready) {
      left_.insert(s.group);
      restore_journal::discard(s.entry);
    }
  }
}

// The table's indexes go (the opener rebuilds them), in its directory
// held open; each is held alone since the set was taken.
bool RestoreRun::erase_indexes(const paths::InsideDir& dir, const SetFile& s) {
  for (const auto& i : s.entry.indexes) {
    for (;;) {
      const std::string on_disk = dir.name_on_disk(i);
      const int err = !dir.ok() ? dir.error() : dir.exists(on_disk) ? dir.remove(on_disk) : 0;
      if (err == 0 || err == ENOENT) break;
      if (ask_again(std::string("Brak dostępu do zbioru: "_cp) + s.entry.dir + s.entry.name + "!;" + error_text(err)) !=
          Retry::Again)
        return false;
    }
    // So do the temporaries of a build of it that died with its process
    // (a reorganisation's, cut off after its swap); a build under way
    // holds its own.
    if (dir.ok()) dir.sweep(files::temporary_prefix(dir.name_on_disk(i)), ".tmp");
  }
  return true;
}

std::function<int(const std::string&, const std::string&)>& rename_hook() {
  static std::function<int(const std::string&, const std::string&)> hook;
  return hook;
}

// A rename of two names of a set directory held open.
bool RestoreRun::rename_asking(const paths::InsideDir& dir, const std::string& from, const std::string& to,
                               const std::string& target, int& error) {
  for (;;) {
    const std::string on_disk = dir.name_on_disk(from);
    int err = rename_hook() ? rename_hook()(from, to) : 0;
    if (!err)
      err = !dir.ok() ? dir.error() : dir.exists(on_disk) ? dir.rename_noreplace(on_disk, dir.name_on_disk(to)) : ENOENT;
    if (err == 0) return true;
    error = dos_code(err);
    if (ask_again(std::string("Brak dostępu do zbioru: "_cp) + target + "!;" + error_text(err)) != Retry::Again)
      return false;
  }
}

// The old files back in place of the set (the operator stopped while it
// was being put in place); the journal says so first, so that a crash
// meanwhile ends the same way.
void RestoreRun::undo(const std::vector<SetFile*>& set) {
  // Should the mark fail, the old files still go back now; only a crash
  // meanwhile would take the set forward instead, wholly.
  restore_journal::write_undoing(journal_);
  for (SetFile* s : set) {
    if (!restore_journal::back(s->entry)) keep_journal_ = true;
    s->in_place = false;
  }
  for (const auto& d : set_dirs()) restore_journal::sync_dir(d);
}

// BACKRENAME for every rebuilt file of the groups that go in whole, once
// all of them are complete: the journal names the set first, so that a
// crash from here on ends with all of it in place. A file that cannot be
// put in place even so (the operator stops or skips it) puts every old
// file back: the groups already in would otherwise stand beside half of
// one.
void RestoreRun::put_in_place() {
  std::vector<SetFile*> set;
  for (auto& s : set_)
    if (s.ready && !left(s.group)) set.push_back(&s);
  if (set.empty()) return;
  // Each rebuilt file is held alone before it takes its name: a
  // workstation whose open met the old file held tries again and meets the
  // new one held too, until the run ends.
  for (SetFile* s : set)
    if (const int err = hold_alone(s->entry.dir + s->entry.temp)) {
      tell(std::string("Brak dostępu do zbioru: "_cp) + s->entry.dir + s->entry.temp + ";" + error_text(err));
      set_restore(*s->file, 0, dos_code(err));
      c_.abort = true;
      return;
    }
  for (const auto& d : set_dirs()) restore_journal::sync_dir(d);
  journal_.stage = restore_journal::Stage::Replacing;
  journal_.entries.clear();
  for (SetFile* s : set) {
    s->entry.had_file = paths::find_existing(s->entry.dir + s->entry.name).has_value();
    journal_.entries.push_back(s->entry);
  }
  if (!restore_journal::write(journal_)) {
    tell(std::string("Błąd zapisu zbioru: "_cp) + restore_journal::journal_name(journal_));
    c_.abort = true;
    for (SetFile* s : set) restore_journal::discard(s->entry);
    return;
  }
  // Each directory of the set is opened once: the names renamed and
  // erased are the names in it, whatever its path leads to meanwhile.
  std::map<std::string, paths::InsideDir> held;
  for (const auto& d : set_dirs()) held.emplace(paths::fold_name(d), paths::InsideDir(paths::to_host(d)));
  for (SetFile* s : set) {
    const auto& e = s->entry;
    const paths::InsideDir& dir = held.at(paths::fold_name(e.dir));
    const std::string target = e.dir + e.name;
    int error = 0;
    bool ok = erase_indexes(dir, *s);
    if (ok && e.had_file) ok = rename_asking(dir, e.name, e.backup, target, error);
    if (ok) ok = rename_asking(dir, e.temp, e.name, target, error);
    if (ok) {
      s->in_place = true;
      continue;
    }
    set_restore(*s->file, 0, error ? error : dos_code(EACCES));
    for (SetFile* t : set) left_.insert(t->group);
    undo(set);
    return;
  }
  for (const auto& d : set_dirs()) restore_journal::sync_dir(d);
  for (SetFile* s : set) {
    const paths::InsideDir& dir = held.at(paths::fold_name(s->entry.dir));
    if (const std::string b = dir.name_on_disk(s->entry.backup); dir.exists(b)) dir.remove(b);
  }
  for (const auto& d : set_dirs()) restore_journal::sync_dir(d);
}

// A file that was rebuilt but not put in place was not restored: the
// report says nothing of it was.
void RestoreRun::drop_unplaced() {
  for (auto& s : set_) {
    if (s.in_place) continue;
    if (s.ready) restore_journal::discard(s.entry);
    if (marked(*s.file)) set_restore(*s.file, 0, restore_error(*s.file));
  }
}

// An archive made before the data group carried its parameter file
// restores the tables alone: the processing month stays as it was, and
// the operator is told so.
void RestoreRun::tell_absent_parameters() {
  for (const Value& g : at(cat_, arc::Groups).arr()) {
    bool restored = false;
    for (const auto& s : set_) restored = restored || (s.group == &g && s.in_place);
    if (!restored) continue;
    const Value members = type_members(text_of(at(g, agr::Type)));
    if (!members.is_array()) continue;
    for (const Value& m : members.arr()) {
      if (!at(m, 1).is_text() || to_int(at(m, 3).number()) != kArchivedAndRestored) continue;
      const std::string name = at(m, 1).text();
      if (name.size() < 4 || upper852(name.substr(name.size() - 4)) != ".MEM" ||
          name.find_first_of("*?") != std::string::npos)
        continue;
      bool archived = false;
      for (const Value& f : at(g, agr::Files).arr())
        archived = archived || paths::same_name(alltrim(text_of(at(f, afe::Name))), name);
      if (!archived)
        tell(std::string("Archiwum nie zawiera zbioru parametrów: "_cp) + text_of(at(g, agr::Dir)) + name +
             std::string(";Miesiąc przetwarzania nie był archiwowany;i pozostaje bez zmian."_cp));
    }
  }
}

bool RestoreRun::run() {
  stem_ = "$" + std::to_string(std::lround(seconds_since_midnight()));
  // Every file of the set is held open to the end of the run: a set of
  // thousands of closed years' files takes as many descriptors as the
  // system gives a process.
  if (struct rlimit files {}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  bool any = false;
  for (const Value& g : at(cat_, arc::Groups).arr())
    for (const Value& f : at(g, agr::Files).arr()) any = any || marked(f);
  if (!any) {
    tell(std::string("Brak zbiorów do odtwarzania!"_cp));
    return true;
  }
  // A catalogue naming what the store never puts into its group was not
  // made by the store: nothing of it is restored.
  if (const std::string foreign = foreign_entry(cat_); !foreign.empty()) {
    const size_t cut = foreign.find(';');
    tell(std::string("Archiwum uszkodzone!;Katalog archiwum wymienia zbiór: "_cp) + foreign.substr(cut + 1) +
         std::string(";który nie należy do grupy danych: "_cp) + foreign.substr(0, cut) +
         std::string(".;;Odtwarzanie przerwane, zbiory pozostały bez zmian."_cp));
    return false;
  }
  restore_journal::recover();
  const Value screen = SSCREEN();
  c_.abort = false;
  c_.handle = -1;
  c_.foreign = false;
  c_.damaged = false;
  c_.volumes = std::max(0, num(at(cat_, arc::Volumes)));
  for (Value& g : at_ref(cat_, arc::Groups).arr()) {
    bool has = false;
    for (const Value& f : at(g, agr::Files).arr()) has = has || marked(f);
    if (has && !prepare_group(g)) break;
  }
  if (!aborted() && take_all()) {
    // The bytes of the groups that go in whole, for the progress bar.
    for (const Value& g : at(cat_, arc::Groups).arr()) {
      double group_total = 0;
      bool skipped = false;
      for (const Value& f : at(g, agr::Files).arr()) {
        if (!marked(f)) continue;
        skipped = skipped || restore_error(f);
        group_total += at(f, afe::Stored).number();
      }
      if (!skipped) total_ += group_total;
    }
    plan();
    for (const auto& [dir, lock] : locks_) journal_.dirs.push_back(dir);
    for (const auto& s : set_) journal_.entries.push_back(s.entry);
    if (!set_.empty() && !restore_journal::fits(journal_)) {
      // The next start could not read back what it would have to finish.
      tell(std::string("Zbyt wiele zbiorów do odtwarzania naraz!;Dziennik odtwarzania nie zmieściłby ich nazw."_cp));
      c_.abort = true;
    } else if (!set_.empty() && !room_for_set()) {
      c_.abort = true;
    } else if (!set_.empty() && !restore_journal::write(journal_)) {
      tell(std::string("Błąd zapisu zbioru: "_cp) + restore_journal::journal_name(journal_));
      restore_journal::remove(journal_);
      c_.abort = true;
    } else if (!set_.empty()) {
      // Every file is rebuilt, and so every volume read and checked,
      // before the first is replaced.
      for (auto& s : set_) {
        if (aborted()) break;
        if (left(s.group)) continue;
        rebuild(s);
        if (!s.ready && !s.partial && !aborted()) left_.insert(s.group);
      }
      if (!aborted()) settle_damage();
      bool any_ready = false;
      for (const auto& s : set_) any_ready = any_ready || (s.ready && !left(s.group));
      if (!aborted() && !damaged_ && any_ready && take_parameter_lock()) put_in_place();
      mark_restored();
      drop_unplaced();
      if (!keep_journal_) restore_journal::remove(journal_);
    }
  }
  leave_volume(c_);
  let_go();
  if (!keep_journal_) remove_empty_years();
  RSCREEN(screen);
  if (!aborted() && !damaged_) tell_absent_parameters();
  note_groups_left();
  const std::string done = end_text();
  while (ask(done, {"Raport", "Koniec"}) == 1) RESTREPORT(c_, cat_);
  return !aborted() && !damaged_;
}

// The groups with files to restore of which one at least is not in
// place: each kept its old files (or, when the run stopped, all did).
void RestoreRun::note_groups_left() {
  c_.groups_left.clear();
  const auto& groups = at(cat_, arc::Groups).arr();
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    bool any = false, all = true;
    for (const Value& f : at(groups[gi], agr::Files).arr()) {
      if (!marked(f)) continue;
      any = true;
      bool in = false;
      for (const auto& s : set_) in = in || (s.file == &f && s.in_place);
      all = all && in;
    }
    if (any && !all) c_.groups_left.push_back(gi + 1);
  }
}

// The closing box: what was restored and what was not, never "poprawne"
// when a group kept its old files.
std::string RestoreRun::end_text() const {
  if (damaged_) return std::string("Archiwum uszkodzone!;;Odtwarzanie przerwane, zbiory pozostały bez zmian.;;Wydrukuj raport!"_cp);
  // An old file could not be put back: the next start finishes that.
  if (keep_journal_) return std::string("Odtwarzanie wykonane częściowo!;;Wydrukuj raport!"_cp);
  if (aborted()) return std::string("Odtwarzanie przerwane!;;Zbiory pozostały bez zmian."_cp);
  if (c_.groups_left.empty()) return "Odtwarzanie poprawne!";
  // A box holds a few names; the report names them all.
  constexpr size_t kNamesShown = 8;
  std::string text = std::string("Odtwarzanie niepełne!;;Nie zostały odtworzone grupy danych:"_cp);
  const auto& groups = at(cat_, arc::Groups).arr();
  for (size_t i = 0; i < c_.groups_left.size() && i < kNamesShown; ++i)
    text += ";" + text_of(at(groups[c_.groups_left[i] - 1], agr::Name));
  if (c_.groups_left.size() > kNamesShown) text += ";...";
  return text + std::string(";Ich zbiory pozostały bez zmian.;;Wydrukuj raport!"_cp);
}

}  // namespace

bool RESTORE(ArchiveControl& control, Value& catalogue) { return RestoreRun(control, catalogue).run(); }

std::string foreign_catalogue_entry(const Value& catalogue) { return foreign_entry(catalogue); }

std::vector<std::string> restore_report_lines(const ArchiveControl& c, const Value& cat) {
  using namespace archive_report;
  std::vector<std::string> out;
  auto line = [&out](const std::string& s) { out.push_back(s); };
  auto lines = head_lines(cat);
  lines.insert(lines.begin() + 3, std::string("Nazwa zbiorów: "_cp) + c.name);
  for (const auto& l : lines) line(l);
  line(std::string(80, '='));
  const Value& groups = at(cat, arc::Groups);
  for (size_t gi = 0; gi < groups.arr().size(); ++gi) {
    const Value& g = groups.arr()[gi];
    bool any = false;
    for (const Value& f : at(g, agr::Files).arr()) any = any || marked(f);
    if (!any) continue;
    ODOMETER1(std::string("Tworzenie raportu z odtwarzania."_cp), "Grupa danych: " + text_of(at(g, agr::Name)),
              double(groups.arr().size()), double(gi + 1));
    line("Grupa: " + text_of(at(g, agr::Name)) + ", typu: " + type_description(text_of(at(g, agr::Type))));
    line("Katalog grupy: " + text_of(at(g, agr::Dir)));
    line(columns({std::string("Zbiór"_cp), "Data", "Czas", "Rozmiar", "Zachowane", "Odtworzone"}));
    line(std::string(80, '-'));
    std::string year;
    for (const Value& f : at(g, agr::Files).arr()) {
      if (!marked(f)) continue;
      if (auto heading = year_heading(text_of(at(g, agr::Dir)), f, year)) line(*heading);
      line(file_row(f, {at(f, afe::Size).number(), at(f, afe::Stored).number(), at(at(f, afe::Restore), 1).number()}));
      // A report line opening with a blank names in its second character
      // the lines that must still fit on the page: one, then the text.
      if (restore_error(f)) line(std::string(" \x01 Błąd odtwarzania: "_cp) + report_error_text(restore_error(f)));
    }
    if (std::find(c.groups_left.begin(), c.groups_left.end(), gi + 1) != c.groups_left.end())
      line(std::string("UWAGA - grupa nie została odtworzona, jej zbiory pozostały bez zmian."_cp));
    line("");
  }
  line("");
  return out;
}

void RESTREPORT(const ArchiveControl& control, const Value& catalogue) {
  ArchiveControl c = control;
  Value cat = catalogue;
  archive_report::show("Raport odtwarzania archiwum: ", c, cat, [c, cat] { return restore_report_lines(c, cat); });
}

bool MODULERESTORE(const Value& types, Value* catalogue_out, ArchiveControl* control_out, const Value& check) {
  ArchiveControl control;
  Value catalogue;
  bool ok = false;
  if (RESTGETDIR(control, catalogue, false) && RESTMODULE(catalogue, types) &&
      (check.is_nil() || !check(catalogue).empty()))
    ok = RESTORE(control, catalogue);
  ERASECHECKED();
  if (catalogue_out) *catalogue_out = catalogue;
  if (control_out) *control_out = control;
  return ok;
}

bool ARCRECOVER() {
  const bool handled = restore_journal::recover();
  for (const auto& g : set_groups()) {
    if (g.directory.empty() || paths::leaves_root(g.directory)) continue;
    auto host = paths::find_existing(g.directory);
    if (!host) continue;
    // ISPATHFREE erases a directory lock nobody holds.
    ISPATHFREE(g.directory);
    // The group's directory is opened once: each year is looked at,
    // swept and removed in it, never through a link.
    const paths::InsideDir group(*host);
    group.sweep("$", ".TST");
    if (g.type != kYearArchiveType) continue;
    // The same in every closed year's subdirectory; one a killed restore
    // made and put nothing into goes.
    for (const auto& e : paths::list(g.directory + "*.*")) {
      const std::string sub = g.directory + e.name + "\\";
      if (!e.directory || !year_subdirectory_name(e.name) || !ISPATHFREE(sub)) continue;
      const std::string own = group.name_on_disk(e.name);
      const paths::InsideDir year = group.sub(own);
      if (!year.ok()) continue;
      year.sweep("$", ".TST");
      group.remove_empty_dir(own);
    }
  }
  return handled;
}

void set_restore_rename_hook_for_tests(std::function<int(const std::string&, const std::string&)> hook) {
  rename_hook() = std::move(hook);
}

void register_archive_restore_functions() {
  using functions::add;
  using Args = std::span<Value>;
  add("MODULERESTORE", [](Args a) -> Value {
    Value cat;
    ArchiveControl c;
    const bool ok = MODULERESTORE(arg(a, 1), &cat, &c, arg(a, 4));
    if (a.size() >= 2) a[1] = cat;
    if (a.size() >= 3) a[2] = c.to_value();
    return Value(ok);
  });
  add("ARCRECOVER", [](Args) -> Value { return Value(ARCRECOVER()); });
  // Before a menu item of a running workstation: only the journals.
  add("ARCJOURNALRECOVER", [](Args) -> Value { return Value(restore_journal::recover()); });
}

}  // namespace kpr
