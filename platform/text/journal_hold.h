// The journals of operations that change several files together, as seen
// from two sides: the workstation writing one, and a recovery deciding
// whether the writer is dead.
//
// Only a lock proves that a writer lives. The writer holds its journal
// file (a lock on the whole file, files::hold_temporary()) from before the
// journal has its name until the name is gone: each rewrite is a new file,
// held from its making, renamed over the old one, and only then is the old
// one let go. A recovery takes that lock without waiting: held, the writer
// lives and its journal is left alone; taken, the writer is dead, and the
// journal is read again under the lock (what was read before may be an
// older journal of a writer that has since replaced it) from the very file
// that bears the name (device and inode), which the recovery then holds as
// its own until it has finished or withdrawn the work.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/inside_dir.h"

namespace kpr::paths {

// A journal found by a recovery.
struct TakenJournal {
  enum class State {
    Absent,      // no journal of that name
    Live,        // its writer holds it: leave it
    Taken,       // its writer is dead; `fd` holds it, `bytes` read under the hold
    Unreadable,  // there, but no plain file that could be read (`error`)
  };
  State state = State::Absent;
  int fd = -1;
  std::string bytes;
  int error = 0;

  TakenJournal() = default;
  TakenJournal(TakenJournal&& o) noexcept;
  TakenJournal& operator=(TakenJournal&& o) noexcept;
  TakenJournal(const TakenJournal&) = delete;
  TakenJournal& operator=(const TakenJournal&) = delete;
  // The hold goes with it unless release() handed it on.
  ~TakenJournal();
  // Hands the descriptor, and with it the hold, to the caller.
  int release();
};

// Looks at the journal `name` (its name on disk) in a directory held open:
// takes its writer's lock without waiting, makes sure the name still bears
// the file locked, and reads it (at most `most` bytes; more is Unreadable
// with EFBIG). A journal its writer keeps replacing stays Live.
TakenJournal take_journal(const InsideDir& dir, const std::string& name, size_t most);

// The writer's side: the hold on the journal it wrote, carried over each
// rewrite, let go when the journal is removed, or when the operation ends
// leaving it for the next start.
class JournalHold {
 public:
  JournalHold() = default;
  ~JournalHold() { let_go(); }
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;

  // Writes the journal (host path inside the installation) as one flushed
  // step. Not held yet, it takes the name only when none stands there
  // (EEXIST: another workstation's journal, live or waiting for its
  // recovery); held, it replaces its own (where it was first written,
  // whatever path is given). Answers 0 or errno.
  int write(const std::string& host_path, std::string_view bytes);
  // Removes the journal, when the name still bears the file held, and
  // lets go. Answers 0 or errno.
  int remove();
  // Leaves the journal where it is for a recovery, and lets go.
  void let_go();
  // Takes over the hold of a journal a recovery took.
  void adopt(TakenJournal& taken, const std::string& host_path);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string host_;
};

}  // namespace kpr::paths
