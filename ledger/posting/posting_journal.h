// The journal of the operations that change the book and the column
// register together: what the files held before the first change, so that
// an operation cut off at any instant (a killed process, a power cut) is
// undone or finished by the next start, and never lands twice.
//
// The journal "KPRJOUR.$$$" lies in the ledger's data directory of the
// current year. It is written as typed value text under a fresh temporary
// name, flushed to disk and renamed into place, and the directory is
// flushed; it is marked done the same way once every change is on disk,
// and removed when the operation has ended. Its writer holds it from its
// first write to its removal (platform/text/journal_hold.h): a recovery
// acts only on a journal nobody holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text/inside_dir.h"

namespace kpr {

class WorkProgress;

struct PostingJournal {
  // "POST" a posting, "MONTH" a month close, "YEAR" a year close,
  // "TRANSFER" a turnover transfer, "INVENTORY" the opening inventory set
  // again by the re-close of the year before.
  std::string operation = "POST";
  std::string book_dir;      // where the book and the register lie
  std::string batch_dir;     // the batch posted
  std::string identifier;    // its identifier
  std::string month;         // the processing month ("03")
  uint32_t book_count = 0;   // records of the book before the posting
  uint32_t register_count = 0;
  // The old debit of the month of every register record the posting raises.
  struct Debit {
    std::string code;
    uint32_t record = 0;
    double old_value = 0;
  };
  std::vector<Debit> debits;
  bool done = false;
  // The closes: what each step is redone from, never the parameters of
  // the moment. The transfer: its two codes and the book lines it moves
  // (the old register values are in `debits`, by field name).
  struct Close {
    std::string year_start;  // MEMMC of the closed year ("202401")
    std::string new_start;   // the new year's start once chosen
    double inventory = 0;    // the closing inventory
    int step = 0;            // the last step recorded (see period_close.h)
    bool carry = false;      // the inventory carried into the new year
    std::string from, to;
    std::vector<uint32_t> lines;
  } close;
};

// The items a journal holds (array elements one by one): the book lines
// of a million-line book a transfer moves, or the register records a
// posting raises (four items each), and the journal's own few. One of
// more is never written, and read it is damaged, whatever its bytes are:
// an item costs some forty bytes of memory, a nil one a byte of the file.
inline constexpr size_t kMostPostingJournalItems = 1'100'000;

// The journal's file name (program form).
std::string journal_file();
// The journal as typed value text, and read back from it: none when the
// text is not one the writer writes (its names are checked on reading
// from disk, where they are used).
std::string posting_journal_text(const PostingJournal& j);
std::optional<PostingJournal> posting_journal_of_text(std::string_view text);
// Writes the journal as one step, flushed to disk; false when it could not.
bool write_journal(const PostingJournal& j);
// The journal on disk; none when there is none. A journal that cannot be
// read sets `damaged`.
std::optional<PostingJournal> read_journal(bool* damaged = nullptr);
// Removes the journal this session holds; a journal it does not hold
// only when its writer is dead. The hold goes with it.
bool remove_journal();
// The session's journal is left where it is, for a recovery: the
// operation that wrote it has stopped.
void let_go_of_journal();
// Whether this session holds a journal it wrote (or a recovery took).
bool journal_held_here();
// The span of an operation that writes the journal: however it ends, a
// journal it leaves behind is let go when the outermost one ends, so that
// the next recovery finishes or undoes it.
class JournalOperation {
 public:
  JournalOperation();
  ~JournalOperation();
  JournalOperation(const JournalOperation&) = delete;
  JournalOperation& operator=(const JournalOperation&) = delete;
};
// Named steps of the journalled operations ("journal MONTH", "numbered",
// "saved", "recovery MONTH" ...), for the tests that hold or kill a
// workstation at one of them.
void set_journal_step_hook_for_tests(std::function<void(const std::string&)> hook);
void journal_step(const std::string& step);

// Cuts a table file back to `records` records (the table closed); false
// when the file cannot be changed.
bool cut_table_file(const std::string& host_dbf, uint32_t records);
// Flushes the files of the open work areas to disk (table and indexes).
// With `shown`, the tables' last writes and the wait for the disk are a
// stage of that job's box, which goes on turning meanwhile: they run on a
// thread of their own, the tables held alone and nothing else touching
// them; an error there is raised again on this thread.
void flush_to_disk(const std::vector<int>& areas, WorkProgress* shown = nullptr);
// Flushes to disk only the files these work areas wrote since they were
// opened or last flushed this way: every flush waits for the device, and
// the tables an operation holds exclusively are written by it alone.
void flush_written_to_disk(const std::vector<int>& areas);
// The same as a stage of the job's box, which turns while the disk takes
// the files; false when a file did not reach it.
bool flush_written_to_disk(const std::vector<int>& areas, WorkProgress& shown);
// The same on a thread of its own while the caller goes on, and may close
// the tables: the thread holds descriptors of its own. Waited for by
// wait() or at the end.
class DiskFlush {
 public:
  explicit DiskFlush(const std::vector<int>& areas);
  ~DiskFlush();
  DiskFlush(const DiskFlush&) = delete;
  DiskFlush& operator=(const DiskFlush&) = delete;
  // True when every file reached the disk.
  bool wait();

 private:
  void run();
  std::vector<int> fds_;
  std::thread thread_;
  bool ok_ = true;
};

// Undoes an unfinished posting with the book and the register held
// exclusively (they are open again, indexes rebuilt, when it answers).
bool undo_posting(const PostingJournal& j);

// The recovery of the next start: a journal left behind is undone (not
// done) or finished (done) and removed, and the operator is told. Nothing
// happens while the journal's writer holds it (it lives), nor while another
// workstation holds the book or the register. Answers whether a journal
// was handled.
bool recover_postings();
// Whether a posting whose lines reached the book, and whose workstation
// died before it disposed of its batch, left that batch in this directory
// (held open) for its recovery: a batch nobody may edit or post again.
bool posted_batch_left_in(const paths::InsideDir& dir);
// Removes the temporaries that a crash between writing and renaming left
// of the journal and of the ledger's parameter file in the current year's
// directory; one still being written (held by its writer) stays.
void remove_journal_strays();
// Holds the book and the register of `dir` exclusively without waiting;
// false (both closed) when another workstation has one of them.
bool hold_book_and_register(const std::string& dir, std::string_view mode);

void register_posting_journal_functions();

}  // namespace kpr
