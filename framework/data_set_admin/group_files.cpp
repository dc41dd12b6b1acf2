// The files of a data group: which of them a directory lacks, and a new
// group made in a directory from a model group's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/errors/error_texts.h"
#include "framework/files/path_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/dbf_file.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

using namespace data_set_admin;

// True when the name holds a wildcard, so it must be listed rather than stat'ed: "*.NTX" is a
// pattern, "KPR.DBF" is not.
bool is_pattern(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The family path is resolved to an existing host path first; a missing path, a failed stat or a
// directory all give false.
bool regular_file(const std::string& family_path) {
  auto host = paths::find_existing(family_path);
  struct stat st {};
  return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A member is there when its file is (for a name pattern: any file it
// matches).
bool member_present(const std::string& dir, const std::string& file) {
  // A plain name needs a regular file, while a pattern needs at least one non-directory match, so
  // a pattern that matches only subdirectories counts as absent.
  if (!is_pattern(file)) return regular_file(dir + file);
  for (const auto& e : paths::list(dir + file))
    if (!e.directory) return true;
  return false;
}

// The files a member names in a directory: itself, or every match.
std::vector<std::string> member_files(const std::string& dir, const std::string& file) {
  // Matches come back as bare names without the directory, so callers can prefix either the model
  // or the target directory.
  if (!is_pattern(file)) return regular_file(dir + file) ? std::vector<std::string>{file} : std::vector<std::string>{};
  std::vector<std::string> r;
  for (const auto& e : paths::list(dir + file))
    if (!e.directory) r.push_back(e.name);
  return r;
}

// The errno value is mapped to a DOS-style code before its text is looked up for the alerts.
std::string os_text(int err) { return ERRDOSDESC(files::dos_error_code(err)); }

// The last extension is replaced by .DBT, or .DBT is appended when there is none: "KSI.DBF" and
// "KSI" both give "KSI.DBT".
std::string memo_name(const std::string& file) {
  size_t dot = file.find_last_of('.');
  return (dot == std::string::npos ? file : file.substr(0, dot)) + ".DBT";
}

// What one CREATEFILES call made, erased again when the call fails.
class CreatedFiles {
 public:
  // Notes the names that do not exist yet; after the attempt, those that
  // exist then are ours.
  void before(const std::vector<std::string>& names) {
    // Only names absent before the attempt are kept, so a file that already existed is never
    // erased by erase_all; each call drops the previous pending list, so after() must run before
    // the next before().
    pending_.clear();
    for (const auto& n : names)
      if (!paths::find_existing(n)) pending_.push_back(n);
  }
  void after() {
    // A pending name counts as made only if it now exists as a regular file, so a create that
    // failed without leaving a file is not recorded.
    for (const auto& n : pending_)
      if (regular_file(n)) made_.push_back(n);
    pending_.clear();
  }
  void erase_all() {
    // Pending names are settled first, so files from an attempt that failed mid-way are erased
    // too; made_ gathers every table and copy of one CREATEFILES call.
    after();
    for (const auto& n : made_)
      if (auto host = paths::find_existing(n)) paths::remove_inside(*host);
    made_.clear();
  }

 private:
  std::vector<std::string> pending_, made_;
};

// Closes a work area when it goes.
struct AreaCloser {
  int n;
  // Closing only a used area makes the destructor harmless after a return that came before the
  // area was opened.
  ~AreaCloser() {
    if (table::area(n).used()) table::area(n).close();
  }
};

// Two fixed work areas are shared by every create_table call, and both are closed again when it
// returns.
constexpr int kDestinArea = 251, kSourceArea = 252;

bool create_table(const std::string& from, const std::string& to, const std::string& file, bool with_records,
                  CreatedFiles& created) {
  // The closers are declared before anything opens, so both areas close on every return path.
  AreaCloser source_closer{kSourceArea}, destin_closer{kDestinArea};
  table::Area& source = table::area(kSourceArea);
  table::Area& destin = table::area(kDestinArea);
  bool opened = false;
  // An exception, a false return or an area left unused all count as no access to the model table.
  ErrorRef e = try_execute([&] { opened = source.open(from + file, "SOURCE", false); });
  if (e || !opened || !source.used()) {
    ui_bridge::alert(std::string("Brak dostępu;do zbioru źródłowego: "_cp) + from + file);
    return false;
  }
  // The new table takes the model's field structure; its memo name is noted too, since creating
  // the table may also make a .DBT beside it.
  std::vector<table::FieldDef> structure = source.structure();
  created.before({to + file, to + memo_name(file)});
  e = try_execute([&] {
    table::DbfFile::create(to + file, structure);
    // Without with_records (members other than level 5) the table stays empty; if DESTIN fails to
    // open, the check after the attempt reports the error.
    if (!destin.open(to + file, "DESTIN", true) || !with_records) return;
    const int fields = source.field_count();
    for (source.go_top(); !source.eof(); source.skip()) {
      // Deleted model records are skipped, so the copy holds only live rows.
      if (source.deleted()) continue;
      destin.append_blank();
      // Fields are copied by position from 1 to the count, which relies on both tables having the
      // same structure.
      for (int i = 1; i <= fields; ++i) destin.put(i, source.get(i));
    }
    destin.commit();
  });
  // This runs whether or not the attempt failed, so partly made files are recorded for erasure.
  created.after();
  if (e || !destin.used()) {
    ui_bridge::alert(std::string("Błąd tworzenia zbioru "_cp) + to + file);
    return false;
  }
  return true;
}

bool copy_file(const std::string& from, const std::string& to, const std::string& file, CreatedFiles& created) {
  auto src_host = paths::find_existing(from + file);
  // -1 stands for both a missing source and a failed open.
  int in = src_host ? paths::open_inside(*src_host, O_RDONLY) : -1;
  if (in < 0) {
    ui_bridge::alert(std::string("Brak dostępu;do zbioru źródłowego: "_cp) + from + file + ";" + os_text(errno));
    return false;
  }
  created.before({to + file});
  // O_EXCL refuses to overwrite a file already there, so an existing target makes the copy fail
  // rather than being clobbered.
  int out = paths::open_inside(paths::to_host(to + file), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    // errno is saved before close can change it.
    int err = errno;
    ::close(in);
    ui_bridge::alert(std::string("Brak dostępu;do zbioru docelowego: "_cp) + to + file + ";" + os_text(err));
    return false;
  }
  // The target now exists and is recorded as made before any byte is written, so a failed copy is
  // erased whole by the caller.
  created.after();
  char block[2048];
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      // Reads interrupted by a signal are retried; writes are retried the same way below.
      if (errno == EINTR) continue;
      ok = false, err = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, block + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns zero bytes is treated as a full disk.
        ok = false, err = w < 0 ? errno : ENOSPC;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // fsync and close errors count only when no earlier error was seen, so the first error is the
  // one reported.
  if (ok && ::fsync(out) != 0) ok = false, err = errno;
  if (::close(out) != 0 && ok) ok = false, err = errno;
  ::close(in);
  if (!ok) ui_bridge::alert(std::string("Błąd kopiowania zbioru: "_cp) + to + file + ";" + os_text(err));
  return ok;
}

}  // namespace

bool FINDFILES(std::string_view dir, const Value& members, Value* missing) {
  const std::string d = PATHSLASH(dir);
  bool all = true;
  Array lacking;
  for (const Member& m : members_of(members)) {
    // Members of level 1 and 2 are not checked.
    if (m.level < 3 || m.level > 5) continue;
    // An empty directory string counts every member as missing.
    if (d.empty() || !member_present(d, m.file)) {
      all = false;
      lacking.push_back(Value(d + m.file));
    }
  }
  // The array is always overwritten, and is empty when nothing is missing.
  if (missing) *missing = Value::array(std::move(lacking));
  return all;
}

bool CREATEFILES(std::string_view from_dir, std::string_view to_dir, const Value& members, std::string_view name) {
  const std::string from = PATHSLASH(from_dir), to = PATHSLASH(to_dir);
  const std::string title = std::string("Tworzenie grupy danych: "_cp) + std::string(name);
  std::vector<Member> list = members_of(members);
  CreatedFiles created;
  // The counter advances for every member, skipped ones included, so progress follows the position
  // in the list: the fourth of ten members shows 4 of 10.
  double done = 0;
  for (const Member& m : list) {
    ++done;
    // Level 3 members are never made here.
    if (m.level != 1 && m.level != 2 && m.level != 4 && m.level != 5) continue;
    if (m.table != 0) {
      // A table member is skipped when the target already has it or the model lacks it; only level
      // 5 tables are filled with the model's records.
      if (regular_file(to + m.file) || !regular_file(from + m.file)) continue;
      ui_bridge::progress(title, std::string("Tworzenie  zbioru: "_cp) + m.file, double(list.size()), done);
      if (!create_table(from, to, m.file, m.level == 5, created)) {
        // The first failure erases every file made so far in this call, including those made for
        // earlier members, and stops.
        created.erase_all();
        return false;
      }
      continue;
    }
    // Other members are copied file by file, and for a pattern each match the target lacks is
    // copied while files already there are left as they are.
    for (const std::string& file : member_files(from, m.file)) {
      if (regular_file(to + file)) continue;
      ui_bridge::progress(title, std::string("Kopiowanie zbioru: "_cp) + file, double(list.size()), done);
      if (!copy_file(from, to, file, created)) {
        created.erase_all();
        return false;
      }
    }
  }
  return true;
}

}  // namespace kpr
