// Where the ledger's tables and parameter file live: the current year's
// data directory, or the directory of a closed year in the year archive;
// opening the ledger tables there; the year list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The directory of a data-group type for the ledger: the chosen closed
// year's archive directory (whatever the type) while an archived year is in
// use, else the data set's directory of that type.
std::string SETARCH(std::string_view type);
// The ledger's data directory of the current year, whatever year is in use.
std::string current_year_directory();
// The ledger parameter file ("QevKPRme.mem") of the year in use.
std::string GETMEMFILE();

// Opens a table by number in the directory given, by default the year in
// use; answers whether it is open.
bool ARCHOPEN(int id, const Value& alias = {}, std::string_view mode = {}, const Value& renames = {},
              const Value& directory = {});
// Opens the tables together in the year's directory, offering to retry.
bool ARCHOPENALL(const std::vector<int>& ids, std::string_view mode = {});
// "I" rebuilds the table's indexes, "R" reorganises it.
bool INDREORG(std::string_view mode, int id);

// The year list: the current-year start first, then the closed years.
std::vector<std::string> GETARCHDIR();
// The choice of the year to work in; answers false.
bool WYBROK();
// The screen frame with a title.
void ARCRAMKA(const Value& title);

void register_archive_year_functions();

}  // namespace kpr
