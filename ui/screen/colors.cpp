/*
 * Keeps the eight colour roles in force for this run, reads them from and writes them to
 * COLOR.CFG, and turns them into the public colour strings that screens draw with. On reading,
 * read_color_cfg finds the file, reads it within a size limit and passes the text to
 * parse_color_cfg, which overwrites roles in colour_roles(). build_colour_strings then derives
 * eight five-field strings from those roles, and the KOLOR* setters make one of them current. The
 * strings are separate copies, so build_colour_strings must run again after any role changes, as
 * UST_KOLORC does after reading.
 */
#include "ui/screen/colors.h"

#include <cerrno>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

constexpr std::string_view kColorFile = "COLOR.CFG";

// Comma-separated fields, trimmed. A comma that ends the line does not open
// another field: the file is written with ", " after every role.
std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t c = line.find(',', p);
    if (c == std::string_view::npos) {
      std::string last = std::string(alltrim(line.substr(p)));
      // The last piece is kept only when it is non-empty or is the only field. So "A, B, " gives
      // two fields and an empty line gives one empty field, and the trailing ", " that
      // color_cfg_text writes reads back as exactly eight fields.
      if (!last.empty() || out.empty()) out.push_back(last);
      return out;
    }
    out.push_back(std::string(alltrim(line.substr(p, c - p))));
    p = c + 1;
  }
}

// Builds five fields with two fixed "N/N" in the middle. With the default roles, C_S becomes
// "N+/W*, W+/N, N/N, N/N, N/BG*".
std::string join_string(const ColourRoles& r, size_t first, size_t second, size_t fifth) {
  return r[first] + ", " + r[second] + ", N/N, N/N, " + r[fifth];
}

std::string set_public_colour(std::string_view name) {
  // Answers whatever set_colour returns for the variable's text.
  return console().set_colour(vars::get(name).text());
}

}  // namespace

const ColourRoles& default_colour_roles() {
  static const ColourRoles d = {"N+/W*", "B+/W*", "W+/N", "N/BG*", "B+/W", "B/GR*", "N/W", "B+/W"};
  return d;
}

ColourRoles& colour_roles() {
  // Starts as a copy of the defaults on first use; later changes last for the rest of the run.
  static ColourRoles r = default_colour_roles();
  return r;
}

bool parse_color_cfg(std::string_view text, ColourRoles& roles) {
  std::vector<std::string> taken;
  size_t p = 0;
  while (p < text.size()) {
    // Lines break on CR or LF, so a CR LF pair leaves an empty line between them, which is then
    // skipped.
    size_t e = text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = text.size();
    std::string line = std::string(alltrim(text.substr(p, e - p)));
    p = e + 1;
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string> fields = split_fields(line);
    // Each later line of eight fields replaces the earlier one, so the last one wins. Lines with
    // any other field count are ignored.
    if (fields.size() == kColourRoles) taken = std::move(fields);
  }
  if (taken.empty()) return false;
  for (size_t i = 0; i < kColourRoles; ++i)
    if (!taken[i].empty()) roles[i] = taken[i];
  // Both field roles "N/W" would make the current field invisible among the
  // others.
  if (roles[RoleCurrentField] == "N/W" && roles[RoleOtherFields] == "N/W") roles[RoleCurrentField] = "W+/W";
  return true;
}

std::string color_cfg_text(const ColourRoles& roles) {
  std::string s;
  // Eight roles give "r0, r1, ..., r7, " followed by CR LF.
  for (const auto& r : roles) s += r + ", ";
  return s + "\r\n";
}

void read_color_cfg() {
  std::optional<std::string> path = paths::find_existing(kColorFile);
  if (!path) return;
  std::string text;
  // Only a file longer than the kMostTextSettings limit (EFBIG) is reported. Any other read error
  // returns quietly, and the roles stay as they were.
  if (const int err = paths::read_inside(*path, text, paths::kMostTextSettings)) {
    if (err == EFBIG) ui_bridge::alert(paths::too_long_text(kColorFile, paths::kMostTextSettings));
    return;
  }
  // A file with no line of eight fields leaves the roles unchanged; the result is not used.
  parse_color_cfg(text, colour_roles());
}

bool write_color_cfg() {
  // True only when replace_inside returns 0.
  return paths::replace_inside(paths::to_host(kColorFile), color_cfg_text(colour_roles())) == 0;
}

void build_colour_strings() {
  const ColourRoles& r = colour_roles();
  auto put = [](std::string_view name, std::string value) {
    // Each name is declared public before it is set.
    vars::declare_public(name, "");
    vars::set(name, std::move(value));
  };
  put("C_S", join_string(r, RoleNormal, RoleCurrentField, RoleOtherFields));
  put("C_1", join_string(r, RoleHighlighted, RoleCurrentField, RoleOtherFields));
  // The field strings C_I and C_I1 take the normal-text role for their second and fifth fields
  // instead of the field roles.
  put("C_I", join_string(r, RoleOtherFields, RoleNormal, RoleNormal));
  put("C_I1", join_string(r, RoleCurrentField, RoleNormal, RoleNormal));
  put("C_R", join_string(r, RoleInactiveMenu, RoleCurrentField, RoleOtherFields));
  put("C_R1", join_string(r, RoleActiveMenu, RoleCurrentField, RoleOtherFields));
  put("C_K", join_string(r, RoleMessages, RoleCurrentField, RoleOtherFields));
  put("C_H", join_string(r, RoleHints, RoleCurrentField, RoleOtherFields));
}

// The order matters: the roles are read first, then the strings are built from them, and only then
// is C_S applied.
void UST_KOLORC() {
  read_color_cfg();
  build_colour_strings();
  KOLORS();
}

std::string COLORGET() {
  const ColourRoles& r = colour_roles();
  // With the default roles this gives "N/BG*, W+/N".
  return r[RoleOtherFields] + ", " + r[RoleCurrentField];
}

std::string KOLORS() { return set_public_colour("C_S"); }
std::string KOLOR1() { return set_public_colour("C_1"); }
std::string KOLORI() { return set_public_colour("C_I"); }
std::string COLGETACTIVE() { return set_public_colour("C_I1"); }
std::string KOLORR() { return set_public_colour("C_R"); }
std::string KOLORR1() { return set_public_colour("C_R1"); }
std::string KOLORUW() { return set_public_colour("C_K"); }
std::string KOLORPODP() { return set_public_colour("C_H"); }

std::string colour_or(std::string_view public_name, std::string_view fallback) {
  Value v = vars::get(public_name);
  // A variable that does not hold text, for example before build_colour_strings has run, gives the
  // fallback.
  return v.is_text() ? v.text() : std::string(fallback);
}

}  // namespace kpr
