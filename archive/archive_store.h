// Storing the data groups of the current data set into an archive.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "platform/core/value.h"

namespace kpr {

// MODULEARCHIVE: types (nil: the module's), name, description and drive
// (empty: the defaults); the catalogue and control built are handed back
// when asked for; check, when given, must answer non-empty to go on.
bool MODULEARCHIVE(const Value& types = {}, const std::string& name = {}, const std::string& description = {},
                   const std::string& drive = {}, Value* catalogue = nullptr, ArchiveControl* control = nullptr,
                   const Value& check = {});
bool ARCHMODULE(Value& catalogue, const Value& types);
bool ARCHIVE(Value& catalogue, ArchiveControl& control);
void ARCREPORT(const ArchiveControl& control, const Value& catalogue);
// The lines ARCREPORT puts into the temporary report.
std::vector<std::string> archive_report_lines(const ArchiveControl& control, const Value& catalogue);
// The current module's data-group types without the given ones.
Value MINUSCLASSES(const Value& types);

void register_archive_store_functions();

}  // namespace kpr
