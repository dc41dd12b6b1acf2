// The journal of a restore. The files of a data set fit together (the
// register holds the book's turnovers, the parameter file its processing
// month), so a restore puts the whole set in place or nothing of it. Each
// file is first rebuilt under a temporary name of its own; only when every
// one is complete and on disk are they put in place, each by renames (the
// old file to a backup name, the rebuilt one to the file's name), and the
// backups are erased once all are in. The run's journal in the
// installation directory ("ARCJ" + six hexadecimal digits + ".$$$", one a
// run, so that restores of different data sets at once keep theirs) names
// the group directories and every file of the set with its temporary and
// backup names, and says how far the restore got; it is written as one
// step (temporary name, flushed, renamed into place) before each stage
// begins:
// - building: the rebuilt files are not all there yet; recovery erases
//   them and the data set stays as it was;
// - replacing: every rebuilt file was complete; recovery puts the rest in
//   place, so the data set is the archived one;
// - undoing: the operator stopped while the files were being put in
//   place; recovery puts the old files back.
// The next start, and the next restore, recover before anything else
// opens the data.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kpr::restore_journal {

enum class Stage { Building, Replacing, Undoing };

// One file of the set (its directory in program form).
struct Entry {
  std::string dir, name;             // where it goes
  std::string temp, backup;          // its own temporary and backup names
  std::vector<std::string> indexes;  // erased with it, rebuilt by the opener
  bool had_file = false;             // an old file stood there
};

struct Journal {
  Stage stage = Stage::Building;
  std::vector<std::string> dirs;  // the group directories, locked meanwhile
  std::vector<Entry> entries;
  std::string file;  // the journal's host path, named at its first write
  // The writer's own lock on its journal, taken before the journal has
  // its name and given up after it is gone: only a journal whose lock is
  // free is a dead run's. Dropped with the last copy of the journal.
  std::shared_ptr<void> hold;
};

// Written as one step, flushed to disk (the first write names the file);
// false when it could not be.
bool write(Journal& j);
bool remove(Journal& j);
// The operator stopped while the set was being put in place: the journal
// says so by its name first, in one rename, and then by its stage, so
// that a crash from the answer on ends with the old files back.
bool write_undoing(Journal& j);
// The journal as the program names it (for the messages).
std::string journal_name(const Journal& j);

// Flushes a directory's entries (renames, erasures) to disk.
void sync_dir(const std::string& family_dir);

// One file of the set taken forward (the rebuilt file in place of the old
// one, kept under the backup name) or back (the old file in place, the
// rebuilt one erased), by the journal's names. Either can be repeated
// after a crash at any step of it; each answers whether the file stands as
// wanted. Only a file the journal records for replacing can be taken back
// (whether an old file stood there must be known).
bool forward(const Entry& e);
bool back(const Entry& e);
// The rebuilt file of one not yet put in place erased.
void discard(const Entry& e);

// A journal names the files of one catalogue (4,096 at most), each with
// its few names and the indexes erased with it: one of more items (array
// elements one by one) or more bytes is never written, and read it is
// damaged.
inline constexpr size_t kMostItems = 200'000;
inline constexpr size_t kMostBytes = size_t(1) << 20;

// Whether the journal, written at any stage, would be read back: a run
// whose journal would not be is refused before it changes anything.
bool fits(const Journal& j);

// A journal's text read back (either layout); false when it is no
// journal. Its names are not checked yet: recovery refuses one that names
// a place outside the installation or a name with a directory part.
bool parse(std::string_view bytes, Journal& j);

// Finishes or undoes what each journal left behind names (a journal
// "ARCJOUR.$$$" of earlier releases too); answers whether one was handled.
// A journal whose directories another workstation holds locked is live
// and left alone.
bool recover();

}  // namespace kpr::restore_journal
