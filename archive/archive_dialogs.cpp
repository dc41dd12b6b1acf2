/*
 * Gives the archive's store and restore their shared dialogs and lookups: alerts through MYALERT,
 * errno values turned into DOS error texts, the drive list with the drive remembered for this
 * process, and the current data set's groups and types read from SETDRVRTAKE and VANTSETFILES.
 * GETDRIVE ties drives, drive_label and choose together into the drive picker.
 */
#include "archive/archive_dialogs.h"

#include "data/table_catalogue.h"
#include "framework/data_sets/data_sets.h"
#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "framework/files/path_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/files.h"
#include "ui/screen/alert.h"

namespace kpr::archive_ui {

int ask(const std::string& text, const std::vector<std::string>& buttons, int first) {
  return MYALERT(text, buttons, first);
}

void tell(const std::string& text) { MYALERT(text); }

Retry ask_retry(const std::string& text, bool& abort, bool whole_group, bool esc_stops) {
  const std::string skip(whole_group ? "Pomiń grupę"_cp : "Pomiń zbiór"_cp);
  // Buttons count from 1: 1 retries, 2 skips, 3 stops; Esc (0) stops only with esc_stops and
  // otherwise comes back as Again.
  const int a = ask(text, {std::string("Powtórz"_cp), skip, "Przerwij"});
  if (a == 3 || (a == 0 && esc_stops)) {
    abort = true;
    return Retry::Stop;
  }
  return a == 2 ? Retry::Skip : Retry::Again;
}

int choose(const std::string& text, const std::vector<std::string>& labels, int start, const Value& help) {
  Value list = Value::array();
  for (const auto& l : labels) list.arr().push_back(Value(l));
  // The selector and the start value both begin at `start`, so the list opens on that entry.
  Value selector(start);
  AlertArgs a;
  a.text = Value(text);
  a.choices = list;
  a.selector = &selector;
  a.help = help;
  a.start = Value(start);
  return MYALERT(a);
}

int dos_code(int errnum) { return files::dos_error_code(errnum); }

std::string error_text(int errnum) { return ERRDOSDESC(dos_code(errnum)); }

bool drive_readable(char letter) { return ISREADABLE(Value(std::string(1, letter))); }

std::vector<DriveEntry> drives() {
  std::vector<DriveEntry> out;
  for (char l = 'A'; l <= 'Z'; ++l) {
    const bool readable = drive_readable(l);
    // A and B are listed even when not readable, so the list always holds at least these two;
    // other letters appear only when readable.
    if (readable || l == 'A' || l == 'B') out.push_back({l, readable});
  }
  return out;
}

// Drives here have no volume labels: nothing follows the colon.
std::string drive_label(const DriveEntry& d, std::string_view sep) {
  // An unready drive's label still begins with its letter, which GETDRIVE takes back as the
  // choice.
  if (!d.readable) return std::string(1, d.letter) + ": Nie gotowy!";
  return std::string(1, d.letter) + ":" + std::string(sep);
}

namespace {
// Function-local static: the drive remembered for the rest of the process, empty until
// remember_drive sets it.
std::string& last_drive() {
  static std::string drive;
  return drive;
}
}  // namespace

std::string default_drive() {
  if (!last_drive().empty()) return last_drive();
  // The first readable letter in A-to-Z order: with only C and D readable, "C".
  for (const auto& d : drives())
    if (d.readable) return std::string(1, d.letter);
  return "A";
}

// Keeps one character, upper-cased by the CP852 rules, so "d:\" is remembered as "D"; an empty
// string empties the memory and default_drive searches again.
void remember_drive(const std::string& drive) { last_drive() = upper852(drive.substr(0, 1)); }

std::vector<SetGroup> set_groups() {
  std::vector<SetGroup> out;
  // Each entry of the set's group list is read as {type, {directory, number, name}}; a group list
  // that is not a list gives no groups.
  const Value& groups = at(SETDRVRTAKE(), dsd::Groups);
  if (!groups.is_array()) return out;
  for (const Value& pair : groups.arr()) {
    const Value& info = at(pair, 2);
    SetGroup g;
    g.type = text_of(at(pair, 1));
    g.directory = std::string(alltrim(text_of(at(info, 1))));
    // One trailing backslash is added so file names can be appended directly; an empty directory
    // stays empty.
    if (!g.directory.empty() && g.directory.back() != '\\') g.directory += '\\';
    g.number = to_int(at(info, 2).number());
    g.name = std::string(alltrim(text_of(at(info, 3))));
    out.push_back(std::move(g));
  }
  return out;
}

std::string type_description(const std::string& type) {
  return std::string(rtrim(text_of(at(VANTSETFILES(type), 2))));
}

std::string group_label(const std::string& type, const std::string& name, size_t width) {
  const std::string description = type_description(type);
  // Compared trimmed and case-folded: name " Sales" under description "SALES" shows only the
  // description.
  if (upper852(alltrim(name)) == upper852(alltrim(description))) return description;
  return (width == 0 ? description : padr(description, long(width))) + " " + name;
}

Value type_members(const std::string& type) { return at(VANTSETFILES(type), 5); }

bool type_has_mode(const std::string& type, int mode) {
  const Value members = type_members(type);
  if (!members.is_array()) return false;
  for (const Value& m : members.arr()) {
    const int a = to_int(at(m, 3).number());
    // Mode 0 accepts any member whose archive mode (element 3) is non-zero; any other mode must
    // match exactly.
    if (mode == 0 ? a != 0 : a == mode) return true;
  }
  return false;
}

std::vector<std::string> wanted_types(const Value& types) {
  std::vector<std::string> out;
  // Without a given list the types come from VANTSETSYSTEMS for the module's USER_SYSTEM; non-text
  // entries are dropped, and when nothing remains every group's type of the set is used, repeats
  // included.
  Value list = types.is_array() ? types : VANTSETSYSTEMS(USER_SYSTEM());
  if (list.is_array())
    for (const Value& t : list.arr())
      if (t.is_text()) out.push_back(t.text());
  if (out.empty())
    for (const auto& g : set_groups()) out.push_back(g.type);
  return out;
}

}  // namespace kpr::archive_ui

namespace kpr {

bool GETDRIVE(std::string& drive, std::string_view text) {
  using namespace archive_ui;
  const auto list = drives();
  bool any = false;
  // Nothing can be chosen unless at least one drive is readable, even though A and B are always
  // listed.
  for (const auto& d : list) any = any || d.readable;
  if (!any) {
    tell(std::string("Brak dostępnych napędów do wyboru!"_cp));
    return false;
  }
  if (list.size() == 1) {
    drive = std::string(1, list.front().letter);
    return true;
  }
  std::vector<std::string> labels;
  int start = 1;
  for (size_t i = 0; i < list.size(); ++i) {
    labels.push_back(drive_label(list[i], " "));
    // The entry preselected is the one whose letter matches the incoming drive's first character,
    // upper-cased; otherwise the first.
    if (!drive.empty() && upper852(drive.substr(0, 1))[0] == list[i].letter) start = int(i) + 1;
  }
  // A caller's text goes above the prompt, separated from it by ";;".
  const std::string heading = text.empty() ? std::string() : std::string(text) + ";;";
  const int n = choose(heading + std::string("Wybierz napęd:"_cp), labels, start);
  if (n < 1 || size_t(n) > labels.size()) return false;
  // The letter is taken back from the label's first character, so an unready drive can be returned
  // as well.
  drive = labels[size_t(n) - 1].substr(0, 1);
  return true;
}

}  // namespace kpr
