// What the store and the restore ask and show alike: the questions with
// buttons, the text of an operating-system error, the drives and the
// choice of one, and the data groups of the current data set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr::archive_ui {

// A question with a row of buttons; the button chosen, 0 for Esc.
int ask(const std::string& text, const std::vector<std::string>& buttons, int first = 1);
void tell(const std::string& text);
// The question after a failed step: "Powtórz", "Pomiń zbiór" (or "Pomiń
// grupę") and "Przerwij"; Esc asks again, or with `esc_stops` is
// "Przerwij" (the operator gives up, never tries once more). Stop also
// sets `abort`, which ends the run.
enum class Retry { Again, Skip, Stop };
Retry ask_retry(const std::string& text, bool& abort, bool whole_group = false, bool esc_stops = false);
// A single-choice list; the entry chosen (1-based), 0 for Esc.
int choose(const std::string& text, const std::vector<std::string>& labels, int start = 1,
           const Value& help = {});

// The Polish text of an errno value, as the DOS error texts give it.
std::string error_text(int errnum);
int dos_code(int errnum);

// The drives A to Z as the lists show them: A and B "Nie gotowy!", others
// only when their directory is there.
struct DriveEntry {
  char letter;
  bool readable;
};
std::vector<DriveEntry> drives();
bool drive_readable(char letter);
// The list label of a drive with `sep` after the colon ("" or " ").
std::string drive_label(const DriveEntry& d, std::string_view sep);
// The drive an archive goes to unless the operator says otherwise: the one
// the last archive of this run went to, else the first ready drive ("A"
// when none is ready). `remember_drive` notes the one used ("" forgets it).
std::string default_drive();
void remember_drive(const std::string& drive);

// A data group of the current data set: type, directory, number, name.
struct SetGroup {
  std::string type;
  std::string directory;  // with its trailing "\"
  int number = 0;
  std::string name;
};
std::vector<SetGroup> set_groups();
// The type's description and its member list.
std::string type_description(const std::string& type);
// A data group as the lists show it: its type's description padded to
// `width` (0: as it is), a blank and its name; the description alone when
// the group is named after its type.
std::string group_label(const std::string& type, const std::string& name, size_t width);
Value type_members(const std::string& type);
// Whether the type has a member of the given archive mode (0: any but 0).
bool type_has_mode(const std::string& type, int mode);
// The wanted types: the given list, else the module's, else the set's.
std::vector<std::string> wanted_types(const Value& types);

}  // namespace kpr::archive_ui

namespace kpr {

// GETDRIVE: the drive chosen (its letter in `drive`); false when there is
// none to choose or the operator left with Esc.
bool GETDRIVE(std::string& drive, std::string_view text = {});

}  // namespace kpr

namespace kpr {
struct ArchiveControl;
}

// The lines the store's and the restore's reports share.
namespace kpr::archive_report {

// The column row: widths 12, 8, 5, then right-aligned columns of 10.
std::string columns(const std::vector<std::string>& heads);
std::string file_row(const Value& file, const std::vector<double>& numbers);
// Before the first file of each closed year of a group (`year` the one of
// the file before): the year and its directory.
std::optional<std::string> year_heading(const std::string& dir, const Value& file, std::string& year);
// The report's three header lines.
void headers(const std::string& title, const ArchiveControl& control, const Value& catalogue);
// The lines in the temporary report under the three header lines, shown
// through the output menu.
void show(const std::string& title, const ArchiveControl& control, const Value& catalogue,
          const std::function<std::vector<std::string>()>& lines);
// "Z dnia: ", "Z modułu: ", "Użytkownik: ", "Ilość części: ".
std::vector<std::string> head_lines(const Value& catalogue);

}  // namespace kpr::archive_report
