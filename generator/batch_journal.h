// The journal of the generator's batch jobs: a generation run, a
// stand-alone compensation or renumbering and a copy each make one batch
// file (with its batch file "...PACZKA.mem" for a batch of that name), and
// a run also writes the booking month into the input records whose lines
// the batch holds. Either all of that happens or none of it, whatever
// instant the job is cut off at, and two jobs never share a file.
//
// - A job works in files of its own beside its output: hidden names
//   ".PK" + the job's number + a letter, each held (a lock its process
//   keeps) from the moment it is made, so a file nobody holds is a dead
//   job's.
// - Its journal "PK" + number + ".$$$" in the installation directory
//   names the output and is held by the job while it lives. It is written
//   as one step (temporary, flushed, renamed), first when the job takes
//   its output and again when the finished files are complete and on disk.
// - Two jobs never make one output at once: a job that finds another
//   job's journal naming its output does not start.
// - Once the second journal is on disk the job is finished even if it is
//   cut off: the old output the operator agreed to replace goes (a batch
//   of the ledger whole, through its lock's list: batch_hold.h), the batch
//   takes its name (never over a file made meanwhile: a job cut off before
//   the old output went is undone, the old one standing whole), the
//   booking months are written, then the batch file. Before that nothing
//   outside the job's own files has changed.
// - Every job start and the next start of the program handle the journals
//   nobody holds: a job that got as far as the second journal is
//   finished, any other has its files removed. The work files of the old
//   generator ("PKROB.DBF", "fktmp0.$$$" to "fktmp2.$$$"), the batch
//   file's temporaries and an empty file left under the output's name go
//   too, when nobody holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/batches/batch_hold.h"
#include "platform/core/value.h"
#include "platform/text/mem.h"

namespace kpr {

// The booking month a run writes into its input records.
struct BookingMarks {
  std::string input;  // the input table (family name)
  std::string field;  // its booking-month field
  std::string month;  // "rrmm"
  std::vector<uint32_t> records;
};

class BatchJob {
 public:
  BatchJob();
  // A job that did not commit leaves nothing: its files and journal go.
  ~BatchJob();
  BatchJob(const BatchJob&) = delete;
  BatchJob& operator=(const BatchJob&) = delete;

  // Takes the output (family name) for the job, or takes the new one when
  // the job's output was given another name: a batch of the ledger
  // ("PACZKA.DBF") is held first, as long as the job lives (waited for,
  // with the question, while another workstation holds it); journals left
  // by dead jobs are handled, and the files they and the old generator
  // left in the output's directory removed. False, with the message shown,
  // when the batch was not had, another job is making that output or the
  // journal cannot be written.
  bool take_output(const std::string& output);
  const std::string& output() const { return output_; }
  // Whether the output is a batch of the ledger, held by the job.
  bool holds_batch() const { return hold_.held(); }
  const BatchHold& batch_hold() const { return hold_; }

  // The operator agreed to replace the existing output: it goes at the
  // commit, not before, so that a job given up or failed leaves it.
  void replace_output() { replace_ = true; }
  bool replaces_output() const { return replace_; }
  // A file that belongs to the old output and goes with it at the commit,
  // announced then ("Kasowanie zbioru ...").
  void erase_at_commit(const std::string& file) { erase_.push_back(file); }

  // A new work file beside the output, held by the job: its family name,
  // "" (with a message) when it cannot be made.
  std::string work_file();
  // Erases a work file of the job; false when it is still there.
  bool drop(const std::string& work);
  // Replaces the contents of a work file with a copy of another file.
  bool copy_into(const std::string& from, const std::string& work);

  // The batch file (header) of the batch and its variables, written into
  // a work file at once; false when that cannot be done. Set again (the
  // name may then be ""), the variables replace the ones written.
  bool set_header(const std::string& header, const std::vector<mem::Variable>& variables);
  bool has_header() const { return !header_.empty(); }
  const std::string& header() const { return header_; }
  const std::vector<mem::Variable>& header_variables() const { return header_variables_; }

  // Puts the finished work file in the place of the output, its header in
  // the place of the batch file and, with marks, writes the booking months
  // (`write_marks` does that on the caller's open table; the journal keeps
  // what the next start needs to do it again). False, with nothing
  // changed, when the batch could not take its place.
  bool commit(const std::string& finished, const BookingMarks* marks = nullptr,
              const std::function<bool()>& write_marks = {});

 private:
  struct Work {
    std::string family, host;
    int fd = -1;
  };
  bool write_journal(bool committed, const std::string& finished, const BookingMarks* marks);
  // The old output and its files erased, once the committed journal is
  // on disk; false (with the message) when the old lines stay.
  bool clear_old_output();
  void abandon();
  BatchHold hold_;
  bool replace_ = false;
  std::vector<std::string> erase_;
  std::string id_;
  std::string output_, output_host_;
  std::string dir_, dir_host_;
  std::vector<std::string> dirs_host_;  // every directory it made work files in
  std::string journal_host_;
  int journal_fd_ = -1;
  std::vector<Work> work_;
  std::string header_, header_work_;
  std::vector<mem::Variable> header_variables_;
  int next_tag_ = 0;
};

// The recovery of the next start: the journals nobody holds are finished
// or undone, and the operator is told. Answers whether one was handled.
bool recover_batch_jobs();
// Whether a journal's text reads as one a job writes, every name in it
// checked as recovery checks it.
bool batch_journal_sound(std::string_view bytes);

void register_batch_journal_functions();

}  // namespace kpr
