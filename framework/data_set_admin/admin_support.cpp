/*
 * Gives the registry administration screens a common base: calls into program functions by name, a
 * guard that opens registry tables 20 to 24, scans over a table in record order that skip deleted
 * rows, and writers that append, change or delete rows under locks. When the table's file lock is
 * already held, the writers neither take nor release whole-table locks; they release only the new
 * record. FileLock releases only a lock it took itself, so nested guards leave release to the
 * outermost. Group types and their members come from the dictionary's answers to VANTSETFILES and
 * VANTFILE. The verification marks live in one process-wide Marks instance.
 */
#include "framework/data_set_admin/admin_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "framework/data_sets/locking.h"
#include "framework/files/path_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/paths.h"

namespace kpr::data_set_admin {

Value call(std::string_view name, std::initializer_list<Value> args) {
  if (!functions::exists(name)) return {};
  // The arguments are copied into a vector because functions::call takes a mutable span.
  std::vector<Value> a(args);
  return functions::call(name, std::span<Value>(a));
}

int ask(std::string_view text, const std::vector<std::string>& buttons) { return ui_bridge::alert(text, buttons); }

// Tables already in use are skipped and not recorded, so the destructor closes only what this
// guard opened. The first failure stops the loop with ok_ false; tables opened before it stay
// recorded and are still closed.
RegistryTables::RegistryTables(bool quiet) : previous_area_(table::current_area()) {
  for (int id : {kHeads, kItems, kClasses, kGroups, kDepts}) {
    if (table::area(id).used()) continue;
    // Success needs both a logical true from VANTOPEN and the area actually in use afterwards.
    if (!call("VANTOPEN", {Value(id), Value(), Value(quiet ? "AP" : "A")}).logical() || !table::area(id).used()) {
      ok_ = false;
      return;
    }
    opened_.push_back(id);
  }
}

RegistryTables::~RegistryTables() {
  for (int id : opened_) call("VANTCLOSE", {Value(id)});
  table::select(previous_area_);
}

table::Area* area_of(std::string_view alias) {
  int n = table::area_of(alias);
  // Null when the alias has no area, i.e. the area number is 0 or less.
  return n > 0 ? &table::area(n) : nullptr;
}

table::Area& heads() { return table::area(kHeads); }
table::Area& items() { return table::area(kItems); }
table::Area& classes() { return table::area(kClasses); }
table::Area& groups() { return table::area(kGroups); }
// Table 24 is optional: null when it is not open.
table::Area* depts() { return table::area(kDepts).used() ? &table::area(kDepts) : nullptr; }

int number_of(table::Area& a, const char* field) {
  Value v = a.get(field);
  // A missing or non-numeric field counts as 0.
  return v.is_number() ? to_int(v.number()) : 0;
}

std::string text_of(table::Area& a, const char* field) {
  Value v = a.get(field);
  return v.is_text() ? std::string(alltrim(v.text())) : std::string();
}

bool find_row(table::Area& a, const std::function<bool()>& test) {
  // The index order is dropped, so records are visited by record number; when no row matches, the
  // area is left at eof.
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip())
    if (!a.deleted() && test()) return true;
  return false;
}

bool find_number(table::Area& a, const char* field, int n) {
  return find_row(a, [&] { return number_of(a, field) == n; });
}

std::vector<uint32_t> rows_where(table::Area& a, const std::function<bool()>& test) {
  // All numbers are collected before any write. Callers such as move_sets and Kas_GROUP then go_to
  // each one and change or delete it without disturbing the scan.
  std::vector<uint32_t> r;
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip())
    if (!a.deleted() && test()) r.push_back(a.recno());
  return r;
}

// Example: SET values 3 and 7 plus a deleted 9 give 8; an empty table gives 1.
int next_number(table::Area& a, const char* field) {
  int top = 0;
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip())
    if (!a.deleted()) top = std::max(top, number_of(a, field));
  return top + 1;
}

// Under a file lock of the table the rows are written without record
// locks of their own: releasing those would release the file lock too.
bool append_row(table::Area& a, std::initializer_list<std::pair<const char*, Value>> fields) {
  // The area is selected for the duration, for ADDREC and the lock calls that follow.
  table::AreaScope scope(a.number());
  const bool held = a.file_locked();
  if (!ADDREC(true, held)) return false;
  for (const auto& [name, v] : fields) a.put(name, v);
  a.commit();
  // Under a held file lock only the new record's lock is released; otherwise the area is unlocked
  // entirely.
  if (held)
    a.unlock_record(a.recno());
  else
    a.unlock();
  return true;
}

// The number look-up and the append run under one FileLock. The numbered field is written as a
// 6-wide number without decimals, and 0 is returned when either step is refused.
int append_numbered(table::Area& a, const char* field, std::initializer_list<std::pair<const char*, Value>> fields) {
  FileLock lock(a);
  if (!lock.ok()) return 0;
  const int n = next_number(a, field);
  table::AreaScope scope(a.number());
  if (!ADDREC(true, true)) return 0;
  a.put(field, Value::num(n, 0, 6));
  for (const auto& [name, v] : fields) a.put(name, v);
  a.commit();
  a.unlock_record(a.recno());
  return n;
}

bool change_row(table::Area& a, std::initializer_list<std::pair<const char*, Value>> fields) {
  table::AreaScope scope(a.number());
  const bool held = a.file_locked();
  // A record lock is taken only when the file is not locked, and only that lock is released
  // afterwards.
  if (!held && !LOCKREC(true)) return false;
  for (const auto& [name, v] : fields) a.put(name, v);
  a.commit();
  if (!held) a.unlock();
  return true;
}

bool delete_row(table::Area& a) {
  table::AreaScope scope(a.number());
  const bool held = a.file_locked();
  if (!held && !LOCKREC(true)) return false;
  // The row is only marked deleted; find_row, rows_where and next_number then skip it.
  a.delete_record();
  a.commit();
  if (!held) a.unlock();
  return true;
}

FileLock::FileLock(table::Area& a) : area_(a) {
  table::AreaScope scope(a.number());
  // A lock held further out stays with its holder.
  held_before_ = a.file_locked();
  // A lock held before counts as success without locking again.
  ok_ = held_before_ || LOCKFILE(true);
}

FileLock::~FileLock() {
  // Only a lock taken by this guard is released.
  if (ok_ && !held_before_) area_.unlock();
}

// --- Data-group types --------------------------------------------------------

bool GroupType::requires_files() const {
  return std::any_of(members.begin(), members.end(), [](const Member& m) { return m.level >= 3 && m.level <= 5; });
}

bool GroupType::optional_members() const {
  // An empty member list is not "optional".
  return !members.empty() &&
         std::all_of(members.begin(), members.end(), [](const Member& m) { return m.level == 1; });
}

Value member_list(std::string_view code) {
  Value t = call("VANTSETFILES", {Value(std::string(code))});
  // Element 5 of the dictionary's answer; an empty array when the type is unknown.
  return t.is_array() ? at(t, 5) : Value::array();
}

std::vector<Member> members_of(const Value& list) {
  std::vector<Member> r;
  if (!list.is_array()) return r;
  for (const Value& m : list.arr()) {
    Member x;
    const Value& what = at(m, 1);
    // A non-numeric level counts as 0.
    x.level = at(m, 2).is_number() ? to_int(at(m, 2).number()) : 0;
    if (what.is_number()) {
      // A numeric entry is a table id whose file is element 5 of VANTFILE's answer; a table
      // without a file name is dropped. A text entry is a file member with table 0, and anything
      // else is dropped.
      x.table = to_int(what.number());
      Value def = call("VANTFILE", {Value(x.table)});
      if (def.is_array() && at(def, 5).is_text()) x.file = at(def, 5).text();
      if (x.file.empty()) continue;
    } else if (what.is_text()) {
      x.file = what.text();
    } else {
      continue;
    }
    r.push_back(std::move(x));
  }
  return r;
}

GroupType group_type(std::string_view code) {
  GroupType g;
  g.code = std::string(code);
  Value t = call("VANTSETFILES", {Value(g.code)});
  // With no array from the dictionary, `known` stays false and only the code is set.
  if (!t.is_array()) return g;
  g.known = true;
  g.description = text_of(at(t, 2));
  g.subdirectory = text_of(at(t, 3));
  g.members = members_of(at(t, 5));
  return g;
}

bool module_chosen(const Value& chooser, int module) { return call("CHOOSED", {chooser, Value(module)}).logical(); }

std::vector<std::string> wanted_types(const Value& modules) {
  std::vector<std::string> r;
  // Modules 1 to 17 are tested through CHOOSED; codes keep their first-seen order, and repeats
  // from later modules are dropped.
  for (int m = 1; m <= 17; ++m) {
    if (!module_chosen(modules, m)) continue;
    Value codes = call("VANTSETSYSTEMS", {Value(m)});
    if (!codes.is_array()) continue;
    for (const Value& c : codes.arr())
      if (c.is_text() && std::find(r.begin(), r.end(), c.text()) == r.end()) r.push_back(c.text());
  }
  return r;
}

// --- Directories -------------------------------------------------------------

std::string stored_directory(std::string_view dir) {
  // Example: " tq\firma " becomes "TQ\FIRMA\".
  std::string d = PATHSLASH(upper852(std::string(alltrim(dir))));
  return d;
}

DirectoryState directory_state(std::string_view dir) {
  auto host = paths::find_existing(PATHSLASH(dir));
  struct stat st {};
  // A path that is missing, is a file, or cannot be stat'ed counts as Missing.
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DirectoryState::Missing;
  // Listed and written: the data group's files are created and found there.
  return ::access(host->c_str(), W_OK | X_OK | R_OK) == 0 ? DirectoryState::Usable : DirectoryState::NoAccess;
}

bool make_directory(std::string_view dir) {
  // Also true for a directory that exists but is not usable; SPR__PATH tests for Usable
  // separately.
  return PATHPREPARE(dir) && directory_state(dir) != DirectoryState::Missing;
}

bool same_directory(std::string_view a, std::string_view b) {
  // The stored forms are compared, so surrounding spaces, case and the final slash do not matter.
  return paths::same_name(stored_directory(a), stored_directory(b));
}

// --- Marks -----------------------------------------------------------------------

Marks& marks() {
  static Marks m;
  return m;
}

std::string mark(const std::set<int>& list, int n) { return list.count(n) ? "!" : " "; }

bool find_branch_of(std::string_view set_group) {
  table::Area& g = groups();
  const std::string code(alltrim(set_group));
  // The trimmed codes are compared; on success the groups area stays on that row.
  return find_row(g, [&] { return text_of(g, "SETGROUP") == code; });
}

}  // namespace kpr::data_set_admin
