// Directory helpers of the directory fields and the archive. Paths are the
// family's ("C:\KPR\DANE\", "\TQ\", "dane"); they reach the disk through the
// installation's path mapping.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// The path trimmed, with "\" appended unless it is empty or already ends
// with "\" or ":". SPRSCIEZKA is the same.
std::string PATHSLASH(std::string_view path);
std::string SPRSCIEZKA(std::string_view path);
// True when the directory exists; false for an empty path.
bool PATHEXIST(std::string_view path);
// True when a file can be created and erased in the directory. PATH_EXIST
// is the same.
bool PATHACCESIBLE(std::string_view dir);
bool PATH_EXIST(std::string_view dir);
// Creates every missing level of the path; false at the first level that
// neither exists nor can be created.
bool PATHPREPARE(std::string_view path);
// The check of a directory field: the text becomes PATHSLASH of itself
// padded to the field's width; with `check`, a directory that fails
// PATHACCESIBLE shows "Brak dostępu do katalogu: " + directory and the
// field is refused (false).
bool directory_field_check(std::string& text, size_t width, bool check);
bool ISWRITEABLE(const Value& drive);
// True when the drive (the first letter, upper case; the current drive
// when that is not a letter) is above B and its directory can be entered.
bool ISREADABLE(const Value& drive);

void register_path_functions();

}  // namespace kpr
