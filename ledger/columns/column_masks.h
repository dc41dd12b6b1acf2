// The structure masks of the column definitions and the group masks of the
// printouts: how a definition's mask is checked and shown, and which codes
// a group mask takes.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// RYS_PICT: the display picture of a structure mask: "@R " + the mask with
// its blanks removed (trimmed) or the mask padded with blanks to
// length + 4 characters.
std::string RYS_PICT(std::string_view mask, bool trimmed, int length);

// SPRDL: the check of a mask entered after the fixed "##-". The entry loses
// its blanks and trailing "-"; `count` receives its number of "#" with the
// fixed two. Fewer than two or more than MEMDLK: "Za długa kolumna." and
// false. Otherwise, for a code of at least two characters, "#" are added
// up to MEMDLK; `mask_text` receives the mask without "##-".
bool SPRDL(std::string& mask_text, int& count, std::string_view code);
// The same without the box: the refusal as an empty answer.
bool check_structure_mask(std::string& mask_text, int& count, std::string_view code, int code_length);

// The row display of a definition's code: the code in its own mask with
// the unused positions as dots ("07-..." for 07 under ##-###).
std::string definition_code_display(std::string_view code, std::string_view mask);

// A group mask: "?" stands for any one character; every other character
// must stand at its position in the code. Trailing blanks are the field's
// padding and take nothing; an empty mask takes every code.
bool group_mask_matches(std::string_view mask, std::string_view code);
// The condition text of an index over `field` ("FIELD->Konto"): a call of
// the registered pure check with the mask as a literal, ".T." for an empty
// mask. No character of the mask becomes expression text.
std::string group_mask_condition(std::string_view mask, std::string_view field);

void register_column_mask_functions();

}  // namespace kpr
