// The journal of a table's upgrade or reorganisation: the table is copied
// into new files ("$45296.DBF" and ".DBT") beside it, the old files are
// renamed to backups (".$$F", ".$$T") and the new ones to the table's
// names. Cut off anywhere, that leaves the table under its names, in the
// backups or half in each, and copies nobody reads: so before the first
// file is made the journal naming them all is put in place, held by its
// writer from its first write to its removal, and marked done once the
// new files stand under the table's names and its indexes are gone.
//
// The next open of the table takes the journal of a writer that died: not
// done, the backups go back under the table's names and the copies go;
// done, the backups go. Either way the table is whole, and its indexes are
// built again when missing. A live writer's journal is left alone: that
// writer holds the table itself.
//
// The journal lies beside the table under the table's name with the
// extension "RG$" ("KPRROCZ.RG$"). It names only files of that table: a
// journal naming anything else is no upgrade's and is removed unread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/text/inside_dir.h"
#include "platform/text/journal_hold.h"

namespace kpr {

// The files of one upgrade, by their own names in the table's directory.
struct UpgradeFiles {
  std::string table;  // "KPRROCZ.DBF"
  std::string memo;   // "KPRROCZ.DBT", whether there is one or not
  bool had_memo = false;  // whether the table had a memo file before
  std::string base;   // "$45296": the copies and backups are base + ".DBF", ".DBT", ".$$F", ".$$T"
  std::string copy() const { return base + ".DBF"; }
  std::string memo_copy() const { return base + ".DBT"; }
  std::string backup() const { return base + ".$$F"; }
  std::string memo_backup() const { return base + ".$$T"; }
};

// The journal's own name on disk for a table file's name as the program
// spells it ("KPRROCZ.DBF" -> "KPRROCZ.RG$").
std::string upgrade_journal_name(std::string_view table852);

// The writer's side.
class UpgradeJournal {
 public:
  UpgradeJournal() = default;
  // A journal still in place goes to the next open's recovery.
  ~UpgradeJournal() = default;
  UpgradeJournal(const UpgradeJournal&) = delete;
  UpgradeJournal& operator=(const UpgradeJournal&) = delete;

  // Writes the journal (its host path) as one flushed step; the first
  // write never takes the place of another journal (EEXIST), a later one
  // replaces its own. Answers 0 or errno.
  int write(const std::string& host_path, const UpgradeFiles& files, bool done = false);
  // Removes the journal and lets go; answers 0 or errno.
  int remove() { return hold_.remove(); }
  bool held() const { return hold_.held(); }

 private:
  paths::JournalHold hold_;
};

// What a recovery left of an upgrade's journal.
enum class UpgradeLeft {
  None,   // no journal: the table stands whole under its names
  Live,   // its writer holds it: the upgrade is under way
  Stuck,  // a dead writer's that could not be put right (the next open tries again)
};

// The recovery, run before a table is opened: a journal of an upgrade of
// the table (its file name as the program spells it) in the directory
// whose writer died is finished or undone, and removed.
UpgradeLeft recover_upgrade(const paths::InsideDir& dir, std::string_view table852);

// For the tests: called at each step of an upgrade ("copying" at the
// first record copied, "journal", "copied", "renamed " + the new name,
// "indexes gone", "done", "swapped", "handed over").
void set_upgrade_step_hook_for_tests(std::function<void(const std::string&)> hook);
void upgrade_step(const std::string& step);

}  // namespace kpr
