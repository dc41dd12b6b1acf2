// What the administration screens of the data-set registry share: the
// registry tables by alias, the data-group types of the dictionary (reached
// by name: the dictionary sits above the framework), the directory checks
// and the marks the verification leaves for the registers' rows.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/table/work_area.h"

namespace kpr::data_set_admin {

inline constexpr int kHeads = 20, kItems = 21, kClasses = 22, kGroups = 23, kDepts = 24;

// A function of the program by name; nil when it is not registered.
Value call(std::string_view name, std::initializer_list<Value> args = {});
// The message box with buttons; 0 on Esc or without a screen toolkit.
int ask(std::string_view text, const std::vector<std::string>& buttons = {});

// Opens tables 20 to 24 (created when missing, without questions when
// `quiet`); those it opened are closed again when the guard goes.
class RegistryTables {
 public:
  explicit RegistryTables(bool quiet = false);
  ~RegistryTables();
  RegistryTables(const RegistryTables&) = delete;
  RegistryTables& operator=(const RegistryTables&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<int> opened_;
  bool ok_ = true;
  int previous_area_ = 0;
};

table::Area* area_of(std::string_view alias);
table::Area& heads();
table::Area& items();
table::Area& classes();
table::Area& groups();
table::Area* depts();

int number_of(table::Area& a, const char* field);
std::string text_of(table::Area& a, const char* field);  // trimmed

// The first record (in record order, deleted ones left out) for which the
// test holds; the area stays on it. False (and at the end) when none.
bool find_row(table::Area& a, const std::function<bool()>& test);
bool find_number(table::Area& a, const char* field, int n);
// The record numbers for which the test holds, in record order.
std::vector<uint32_t> rows_where(table::Area& a, const std::function<bool()>& test);
// The highest value of a numeric field plus one.
int next_number(table::Area& a, const char* field);

// Appends a blank record, writes the fields, commits and unlocks.
bool append_row(table::Area& a, std::initializer_list<std::pair<const char*, Value>> fields);
// Appends a row numbered after the highest `field` of the table, with the
// other fields given: the look-up and the append under the table's file
// lock (held on when the caller holds it already), so that workstations
// adding at once never take one number twice. Answers the number, 0 when
// the lock or the append was refused.
int append_numbered(table::Area& a, const char* field, std::initializer_list<std::pair<const char*, Value>> fields);
// Under a record lock: writes the fields (or deletes when `remove`).
bool change_row(table::Area& a, std::initializer_list<std::pair<const char*, Value>> fields);
bool delete_row(table::Area& a);
// The file lock of a table with the lock wait's question; released by the
// guard.
class FileLock {
 public:
  explicit FileLock(table::Area& a);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return ok_; }

 private:
  table::Area& area_;
  bool ok_ = false;
  bool held_before_ = false;
};

// One member of a data-group type.
struct Member {
  int table = 0;          // table id, 0 for a file member
  std::string file;       // the data file of a table, or the file (pattern)
  int level = 0;
};
// One data-group type of the dictionary.
struct GroupType {
  std::string code, description, subdirectory;
  std::vector<Member> members;
  bool known = false;
  // A member of level 3 to 5: the group is incomplete without it.
  bool requires_files() const;
  // Every member optional (level 1): any class of the type will do.
  bool optional_members() const;
};
GroupType group_type(std::string_view code);
// The members of a type as the dictionary answers them ({id or file,
// level, archive mode} ...).
Value member_list(std::string_view code);
std::vector<Member> members_of(const Value& member_list);
// The data-group types of the modules a chooser string holds (1 to 17), in
// order, without repeats.
std::vector<std::string> wanted_types(const Value& modules);
bool module_chosen(const Value& chooser, int module);

// The directory as stored: trimmed, upper case, with a final "\".
std::string stored_directory(std::string_view dir);
// The host directory of a family path: missing, there but not usable
// (cannot be listed and written), or usable.
enum class DirectoryState { Missing, NoAccess, Usable };
DirectoryState directory_state(std::string_view dir);
// Creates every missing level; false when a level cannot be made.
bool make_directory(std::string_view dir);
// Two stored paths name the same directory.
bool same_directory(std::string_view a, std::string_view b);

// Marks of the last verification: branches, sets and classes.
struct Marks {
  std::set<int> branches, sets, classes;
  bool any() const { return !branches.empty() || !sets.empty() || !classes.empty(); }
};
Marks& marks();
// "!" for a marked row, " " otherwise.
std::string mark(const std::set<int>& list, int n);

// The ledger account of a bank department from the sales parameters
// ("sozmem.mem") in `sales_dir`: MEMKONTOKO for deliveries, MEMKONTOKL
// otherwise; "202" or "201" when the file gives none.
std::string bank_account(const std::string& sales_dir, bool deliveries);

// A new branch in the given directory through the branch form (the
// directory not editable), numbered after the highest; its code in `code`.
bool add_branch(std::string_view directory, std::string& code);

// The print of a set's data groups ("Wydrukuj" in its register): the
// title, the column heading and the rows, 110 wide, through the output menu.
void print_set_groups(const std::string& name, const std::string& head, const std::vector<std::string>& rows);

// The branch of a set's code: the first GROUP row of that code.
bool find_branch_of(std::string_view set_group);

}  // namespace kpr::data_set_admin
