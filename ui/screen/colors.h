// The workstation's colour scheme: eight colour roles kept in "COLOR.CFG"
// in the current directory, combined into the public colour strings C_S,
// C_1, C_I, C_I1, C_R, C_R1, C_K and C_H that every screen draws with.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kpr {

// The roles in file order.
enum ColourRole : size_t {
  RoleNormal,        // normal text
  RoleHighlighted,   // highlighted text
  RoleCurrentField,  // current data field
  RoleOtherFields,   // other data fields
  RoleMessages,      // messages
  RoleHints,         // hints
  RoleActiveMenu,    // active menu
  RoleInactiveMenu,  // inactive menu
  kColourRoles
};
using ColourRoles = std::array<std::string, kColourRoles>;

const ColourRoles& default_colour_roles();
// The roles in force for this run (the defaults until a file is read).
ColourRoles& colour_roles();

// Reads roles from the text of a "COLOR.CFG" into `roles`: comment lines
// (";") are skipped, the last line of exactly eight comma-separated fields
// is taken, an empty field keeps the role. Answers whether a line was taken.
bool parse_color_cfg(std::string_view text, ColourRoles& roles);
// The file's text for a set of roles: one line, each role followed by ", ",
// ended by CR LF.
std::string color_cfg_text(const ColourRoles& roles);

// Reads "COLOR.CFG" from the directory into the roles in force; a missing or
// unreadable file leaves them.
void read_color_cfg();
// Writes the roles in force to "COLOR.CFG"; false when the write failed
// (the old file is then untouched).
bool write_color_cfg();

// Sets the public colour strings from the roles in force.
void build_colour_strings();
// UST_KOLORC: reads "COLOR.CFG", rebuilds the strings, sets the normal
// colour.
void UST_KOLORC();

// COLORGET: other-fields role + ", " + current-field role.
std::string COLORGET();

// The setters: each makes its public colour string the current colour and
// answers the previous colour.
std::string KOLORS();     // C_S, also COLSTANDARD
std::string KOLOR1();     // C_1, also COLENHANCED
std::string KOLORI();     // C_I, also COLGETINACTIVE
std::string COLGETACTIVE();  // C_I1
std::string KOLORR();     // C_R, also COLMENUINACTIVE
std::string KOLORR1();    // C_R1, also COLMENUACTIVE
std::string KOLORUW();    // C_K, also COLCOMMENT
std::string KOLORPODP();  // C_H, also COLHELP

// The public colour string of that name when it holds text, else the
// fallback (screens drawn before the scheme is loaded use the fallback).
std::string colour_or(std::string_view public_name, std::string_view fallback);

}  // namespace kpr
