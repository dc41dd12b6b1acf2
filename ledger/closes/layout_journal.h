// The journal of a column-layout change (code length, 2007 layout): the
// change rewrites codes in place in the column register, the book and the
// column definitions and then stores a parameter, so before the first
// change each of those files is copied beside itself and the journal that
// names the copies is put in place in one flushed step. A change cut off at
// any instant is undone from the copies by the next start or the next
// layout change; a change that ended (journal marked done) only has its
// copies removed.
//
// The journal "KPRLAYJ.$$$" lies in the year's ledger directory; a copy of
// "KPRKSO.DBF" is "KPRKSO.LY$". The journal is typed value text written
// through the atomic file rewrite.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kpr {

struct LayoutJournal {
  std::string directory;           // family form, ending in "\"
  std::vector<std::string> files;  // file names inside it that are copied
  std::vector<bool> existed;       // whether each file was there at all
  bool done = false;
};

// The journal's path in a directory (family form).
std::string layout_journal_file(const std::string& directory);
std::optional<LayoutJournal> read_layout_journal(const std::string& directory, bool* damaged = nullptr);

// Copies the files (flushed to disk) and writes the journal; false, with
// nothing left behind, when that fails. The tables must be held
// exclusively with their buffers written.
bool begin_layout_change(const std::string& directory, const std::vector<std::string>& files);
// Marks the journal done, which makes the change final, and removes the
// copies and the journal (what is left, the next start clears). False when
// the journal could not be marked.
bool end_layout_change(const std::string& directory);
// The change has stopped with its journal in place: the journal is let go
// (its writer holds it from its first write to its removal), so that a
// recovery may undo the change.
void let_go_of_layout_journal();
// The change's own undo, with its journal, the three tables (alone, in
// their areas) and the parameter-save lock still held: every copied file
// back (the tables record by record, in place), the indexes built again,
// the parameters in use read back, the copies and the journal cleared.
// False, with the journal let go for the next start, when that fails.
bool undo_held_layout_change(const std::string& directory);

// The recovery: a journal left in the directory (default the year in use)
// is undone or, when done, cleared, and the operator is told. Nothing
// happens while its writer holds the journal (it lives), nor, for an undo,
// while another workstation holds the tables; the undo holds the journal,
// the tables and the parameter-save lock throughout. Answers whether a
// journal was handled.
bool recover_layout_change(const std::string& directory = {});

void register_layout_journal_functions();

}  // namespace kpr
