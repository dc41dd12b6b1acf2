// The one way a table is opened: given a prepared table definition and
// mode letters, wait while the table's directory is locked, create a
// missing table, open it shared or exclusive (waiting while another
// workstation holds it), bring an older structure up to the definition in a
// new file with backup and rollback, rebuild missing or changed indexes and
// open them in definition order.
//
// Mode letters (any case, each independent): A create when missing,
// P no questions, E silent, X exclusive, H shared, O already-open shortcut,
// L no directory-lock test, S no structure check, T strict structure,
// R rewrite, I rebuild indexes, N no indexes, C close after. R and I imply X.
// I with O on a table this workstation holds alone already rebuilds its
// indexes in place, the table held throughout.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/table/dbf_file.h"

namespace kpr {

bool DBFOPEN(const Value& definition, std::string_view mode);
bool DBFOPENALL(const Value& definitions, std::string_view mode);

// While it lives, the question about a table another workstation holds
// names first what the operator knows the tables opened meanwhile as
// (`known_as`, e.g. "Paczka ZAK11"), then the file.
class HeldTablesKnownAs {
 public:
  explicit HeldTablesKnownAs(std::string known_as);
  ~HeldTablesKnownAs();
  HeldTablesKnownAs(const HeldTablesKnownAs&) = delete;
  HeldTablesKnownAs& operator=(const HeldTablesKnownAs&) = delete;

 private:
  std::string saved_;
};

// The directory lock "PATHLOCK.$$$": held (locked) by the archive while it
// works in a data-group directory.
bool ISPATHFREE(std::string_view directory);
// Creates and holds the lock; `lock` receives {handle, file name}.
bool LOCKPATH(std::string_view directory, Value& lock);
// Closes and erases a lock taken by LOCKPATH.
void UNLOCKPATH(Value& lock);

// The checked-file cache slot of a work area (1..254), nil otherwise.
Value ERRRETFILE(int area);
void ERASECHECKED();
// An index file some workstation (this one included) holds open.
bool index_in_use(const std::string& family_name);

// The target structure of a file against a definition's field list; the
// fills list receives {position in the target, fill} for the fields that
// are added or widened. Answers false with the error's description in
// `error` when the definition cannot be applied; `changed` tells whether
// the target differs from the file.
struct StructureCheck {
  std::vector<table::FieldDef> target;
  std::vector<std::pair<int, Value>> fills;
  bool changed = false;
  std::string error;
};
bool COMPARESTRU(const std::vector<table::FieldDef>& file, const Value& field_list, bool strict,
                 StructureCheck& out);

// Tests replace the renames of an upgrade to prove the rollback.
namespace opener_testing {
extern std::function<int(const std::string& from, const std::string& to)> rename_hook;
}

void register_table_opener_functions();

}  // namespace kpr
