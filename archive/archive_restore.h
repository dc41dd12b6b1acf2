// Bringing data groups back from an archive into the current data set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "platform/core/value.h"

namespace kpr {

// MODULERESTORE: types (nil: the module's); the catalogue and control read
// are handed back when asked for; check, when given, must answer non-empty
// to go on.
bool MODULERESTORE(const Value& types = {}, Value* catalogue = nullptr, ArchiveControl* control = nullptr,
                   const Value& check = {});
bool RESTGETDIR(ArchiveControl& control, Value& catalogue, bool module_check = false);
bool RESTMODULE(Value& catalogue, const Value& types);
bool RESTORE(ArchiveControl& control, Value& catalogue);
// The next block of the archive, unpacked and checked; false when it could
// not be read (`error` the DOS code to record).
bool READFROM(std::string& data, ArchiveControl& control, uint32_t id, int* error = nullptr);
void RESTREPORT(const ArchiveControl& control, const Value& catalogue);
// The lines RESTREPORT puts into the temporary report.
std::vector<std::string> restore_report_lines(const ArchiveControl& control, const Value& catalogue);

// The first file marked for restoring that its group's type does not hold
// exactly as the catalogue names it (blanks, dots and all; case aside), as
// "group;the file as a box shows it"; "" when the store would have put
// every one of them into its group. A restore of a catalogue naming one
// writes nothing.
std::string foreign_catalogue_entry(const Value& catalogue);

// At the start, before anything opens the data: a restore cut off is
// finished or undone, and what a killed store or restore left in the
// current data set's directories (a directory lock, a test file) goes,
// unless someone holds it. Answers whether a journal was handled.
bool ARCRECOVER();

// For the tests only: asked before each rename that puts a file of the
// set in place or aside (from, to: names in its directory); a non-zero
// answer is the error that rename fails with.
void set_restore_rename_hook_for_tests(std::function<int(const std::string& from, const std::string& to)> hook);

void register_archive_restore_functions();

}  // namespace kpr
