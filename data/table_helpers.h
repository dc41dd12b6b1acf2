// Helpers around open tables: work-area snapshots, seeks on a given order,
// indexes added to an open table, file-name and file-handle checks, empty
// values by type, the cursor shape and the error signal.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// {area, record, order} of the current area.
Value SAREA();
// Goes back to a snapshot's record and order, in its area, without making
// that area current.
void RAREA(const Value& snapshot);
bool SOFTSEEK(const Value& order, const Value& key);
bool HARDSEEK(const Value& order, const Value& key);

Value INFOIND();
int LASTINDEX();
bool RESTIND(const Value& list);
void DELINDEX(std::string_view name);
// Erases a file (a missing one counts as erased), but not an index some
// workstation holds open; false with the errno in err otherwise.
bool erase_unless_in_use(const std::string& family_name, int* err);
// for_block: a condition given as a block rather than as text (stored as
// no condition in the file: for a temporary index). stretches: an array of
// {seek key, while block}, the only stretches of the controlling order the
// build walks (see table::IndexSpec).
bool CRTINDEX(const std::string& file, const std::string& key, const std::string& while_text = {},
              const std::string& for_text = {}, long next = 0, bool rest = false, bool descend = false,
              bool unique = false, const Value& for_block = {}, const Value& stretches = {});
bool ADDINDEX(const std::string& file, const std::string& key, const std::string& while_text = {},
              const std::string& for_text = {}, long next = 0, bool rest = false, bool descend = false,
              bool unique = false);

// Whether a file of that name can be made, an existing one (nobody holds)
// erased to make room; with `keep` an existing one stays, to be replaced
// later, and only the directory is asked whether it takes new files.
bool CAN_CREATE(const std::string& name, bool show = false, bool keep = false);
// EXTENSION, then whether the file exists.
bool IS_FILE(std::string& name, std::string_view extension = "DBF");
bool CAN_OPEN(int n);
int FILES();
Value PUSTE(const Value& v);
// Sets the cursor shape (0 off, 1 normal, 2 insert) and answers the
// previous one.
int CURSOR(int shape);
// The error signal: bell, pause, and BLAD := 1.
void BLAD();

void register_table_helper_functions();

}  // namespace kpr
