// A restore from an archive replaces a data set's files under every other
// workstation: one that read the set's parameters before it (or checked its
// tables' structure) would go on from a view of another data set, and its
// next parameter save would put that view over the restored one. So each
// restore that put files in place gives every directory it changed a new
// mark, kept in "KPRODTW.STM" in the installation directory; a workstation
// notes the mark of its parameter file's directory when it reads the file,
// and looks at it again before it writes into the set.
//
// The marks are written while the parameter-save lock is held (the restore
// holds it from before its first replacement to its end), so a save, which
// looks under that lock, sees either the set before the restore and its
// mark, or the restored set and the new mark.
#pragma once

#include <string>
#include <vector>

namespace kpr::restore_marks {

// The file of the marks, in the installation directory.
inline constexpr const char* kMarksFile = "KPRODTW.STM";

// The mark a directory of a data set (family form) has now; "" when no
// restore has marked it or the marks cannot be read. Cheap while the file
// of marks is untouched: one look at its identity.
std::string of(const std::string& family_dir);

// Every directory given gets a new mark, in one flushed step; false when
// the marks could not be written.
bool renew(const std::vector<std::string>& family_dirs);

}  // namespace kpr::restore_marks
