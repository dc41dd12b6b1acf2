// framework/files/: file and directory helpers, the family's text files and code-page conversions.
//
// Small file and directory helpers of the framework. Names are as the
// program spells them (code page 852, the family's paths).
#pragma once

#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// True when the directory exists; false for a name that is not text.
bool DIREXIST(const Value& dir);
// Erases the file; true when it no longer exists.
bool KILLFILE(std::string_view file);
// Renames; never replaces an existing file. True on success.
bool QEVFRENAME(std::string_view from, std::string_view to);
// Erases every file the listing of the directory (ending with "\") gives;
// true when all erasures succeeded.
bool CLEARDIR(std::string_view dir);
// The first work area from 1 with no table open; 250 when all below it
// are in use.
int MWORKAREA();
// The twelve months as {name, number}: {"styczeń", "01"} ... {"grudzień", "12"}.
Value MSCARRAY();

}  // namespace kpr
