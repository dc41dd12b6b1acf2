// Opening and closing tables by number and by name.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Opens a table id (dictionary, preparation, opener) with the mode letters.
bool VANTOPEN(int id, const Value& alias = {}, std::string_view mode = {}, const Value& renames = {},
              const Value& path = {});
// Opens a list of ids together, offering to retry the whole list.
bool VANTOPENALL(const Value& ids, std::string_view mode = {});
// Closes the area given by number, or the area of an alias given as text.
void VANTCLOSE(const Value& table);
void VANTCLOSEALL(const Value& list);
// Closes every area but 1 (help texts) and 3 (users).
void DBCLOSEANY();
// File names of an unprepared definition.
Value VANTDBF(int id);
Value VANTDBT(int id);
Value VANTNTX(int id);

// The framework's tables by name: work area, or 0.
int QEVOPEN(std::string_view name, std::string_view mode = {});
int QEVFOPEN(const Value& definition, std::string_view mode = {});
void QEVCLOSE(std::string_view name);

// Recreates a rights-registry table empty (its file erased, then opened by
// name with "AP" and closed); false when the erase or the open fails or the
// name is unknown. SYSFILEEXIST: whether its file exists.
bool SYSFILEINIT(std::string_view name);
bool SYSFILEEXIST(std::string_view name);

// The alias registry of the by-name tables.
void ALWORKINIT();
void ALWORKPUT(std::string_view alias, int area);
int ALWORKSCAN(std::string_view alias);
void ALWORKREMOVE(std::string_view alias);

void register_table_access_functions();

}  // namespace kpr
