// A batch is made, edited, posted and erased by one workstation at a time.
// The batch editor, the posting, the deletion and the generator (and each
// recovery that finishes their work) take the same lock before their first
// look at the batch's files and keep it until their last change to them;
// another workstation that wants the batch meanwhile waits, with its
// question, or is refused.
//
// The lock lies on a file of its own beside the batch, "PACZKA.LCK", which
// the family's other programs never read, opened through the batch's
// directory held open. The batch's files may lose their names while it is
// held (an erase, a posted batch renamed) and new ones appear: the lock
// outlives them all. Its holder removes the name before it lets go, so a
// directory holds the file only while the batch is held, or its holder
// died; a taker makes sure that the name still leads to the file it
// locked, or takes the new one.
//
// An erase of the batch is all or nothing across a crash: the holder first
// writes into the lock file the files it erases, each with its identity
// (inode, size, time of its last change), flushed, and only then erases
// them; it empties the list when all are gone. Whoever takes the lock next
// and finds a list its dead writer left finishes the erase first, taking
// only the files that are still the ones listed, never one made since.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text/inside_dir.h"

namespace kpr {

// The name of the lock file beside a batch.
inline constexpr std::string_view kBatchLockFile = "PACZKA.LCK";

// What an erase of a batch did.
struct BatchErase {
  bool lines_gone = false;  // "PACZKA.DBF" is gone (or was never there)
  std::string left;         // the first file that stayed (as the program names it), "" when none did
  int error = 0;            // why it stayed
  bool done() const { return lines_gone && left.empty(); }
};

class BatchHold {
 public:
  BatchHold() = default;
  BatchHold(BatchHold&&) noexcept = default;
  BatchHold& operator=(BatchHold&&) noexcept = default;
  BatchHold(const BatchHold&) = delete;
  BatchHold& operator=(const BatchHold&) = delete;
  ~BatchHold() = default;

  // The batch of a directory (family path, "" for the current directory),
  // waited for while another workstation holds it: the timed wait on the
  // status line, then the question naming the batch, as often as the
  // operator asks to try again. Not held when the operator gave up (the
  // question told why) or the lock cannot be had at all (then told here).
  // An erase a dead holder left unfinished is finished first.
  static BatchHold take(const std::string& directory);
  // The same without waiting and without a word: busy() when another
  // workstation holds it.
  static BatchHold try_take(const std::string& directory);
  // The same for a directory held open already (`directory` names it).
  static BatchHold try_take(const paths::InsideDir& dir, const std::string& directory);

  bool held() const { return state_ != nullptr; }
  // Not held because another workstation holds the batch.
  bool busy() const { return busy_; }
  // Not held for another reason: errno (0 when the operator gave up).
  int error() const { return error_; }

  // The batch's directory, opened once when the hold was taken: every look
  // and change of its files goes through it.
  const paths::InsideDir& dir() const;
  // The directory as the program names it.
  const std::string& directory() const;

  // Whether the batch's lines ("PACZKA.DBF") are there.
  bool has_lines() const;
  // Erases every file of the batch (its lines, memo, indexes, the editor's
  // header table and the batch file), the lines first, stopping at the
  // first file that stays.
  BatchErase erase();

  // Lets go (the lock goes when no other hold of this workstation on the
  // same batch is left).
  void let_go() { state_.reset(); }

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool busy_ = false;
  int error_ = 0;
};

// The identifier of the batch in a directory held open (PACZ_NR of its
// "PACZKA.MEM", trimmed), "" when there is none.
std::string batch_identifier(const paths::InsideDir& dir);
// The number of records of the batch's lines, from the table's header; 0
// when they cannot be read.
uint32_t batch_line_count(const paths::InsideDir& dir);

// The start's look at the directories of the batch kinds: an erase a dead
// workstation began is finished (the operator is told) and a lock file it
// left goes. Batches held elsewhere are left to their holders.
void recover_batch_holds();

void register_batch_hold_functions();

}  // namespace kpr
