// The journal of a restore: a file is replaced by renames (the old file to
// a backup name, the rebuilt temporary file to the file's name, the backup
// erased), and a crash between two of them must not leave the file
// missing. The journal "ARCJOUR.$$$" in the installation directory names
// the group directories with their temporary and backup names and, while a
// replacement runs, the file being replaced; it is written as one step
// (temporary name, flushed, renamed into place). The next start or the
// next restore finishes the replacement that was under way (its temporary
// file was complete and on disk before it began) and erases what a cut-off
// rebuild left behind, so each file is the old or the new one.
#pragma once

#include <string>
#include <vector>

namespace kpr::restore_journal {

struct Journal {
  std::vector<std::string> dirs;  // the group directories (program form)
  std::string temp, backup;       // their temporary and backup names
  // The replacement under way: directory, file name, index files.
  std::string dir, name;
  std::vector<std::string> indexes;
};

std::string journal_file();
// Written as one step, flushed to disk; false when it could not be.
bool write(const Journal& j);
bool remove();

// Flushes a directory's entries (renames, erasures) to disk.
void sync_dir(const std::string& family_dir);

// Finishes or undoes what a journal left behind names; answers whether
// one was handled. A journal whose directories another workstation holds
// locked is live and left alone.
bool recover();

}  // namespace kpr::restore_journal
