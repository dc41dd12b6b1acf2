// The ledger's parameters: 22 public named variables whose names begin
// with MEM, read by every part of the ledger and by the generator; their
// defaults, the module parameter file of the year in use ("QevKPRme.mem"),
// the first-run dialog and the three parameter dialogs of the
// administration menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {
class PrivateScope;
}
namespace kpr::table {
class LockFileHold;
}

namespace kpr {

// The names of the 22 parameters, in the order of their table.
const std::vector<std::string>& ledger_parameter_names();

// Creates the parameters with their defaults, reads the parameter file over
// them (writing it with the defaults when it is missing) and runs the
// first-run dialog when the year start or the processing month is still
// empty; true when both have a value afterwards.
bool KPRINITMEM();
// Saves every MEM variable into the parameter file; answers the result.
// A file whose year start, processing month or column layout another
// workstation changed since this session last read or wrote it is not
// written over: the parameters are read again instead, and the answer is
// false.
bool KPRVARSAVE();
// The parameter-save lock held by this session across an operation that
// writes the parameter file together with other files (a column-layout
// change), from before its first write to its last, so that no other
// workstation's save lands in between (and is lost when the operation is
// undone): the saves this session makes meanwhile go under it, every other
// workstation's save waits. Taken without waiting: not held() when another
// workstation holds it (busy()) or when it cannot be had at all
// (open_error(), told by refusal()). Taken inside an operation of this
// session that holds it already (a layout change inside a year close), it
// is held through that operation's hold.
class ParameterSaveHold {
 public:
  ParameterSaveHold();
  ~ParameterSaveHold();
  ParameterSaveHold(const ParameterSaveHold&) = delete;
  ParameterSaveHold& operator=(const ParameterSaveHold&) = delete;
  bool held() const;
  bool busy() const { return !held() && open_error() == 0; }
  int open_error() const;
  // "Brak dostępu do zbioru \TQ\INSTAL\KPRMEM.LCK;" and the system's
  // reason.
  std::string refusal() const;

 private:
  std::unique_ptr<table::LockFileHold> lock_;
  bool nested_ = false;
};
// Waits, as a save waits, until no other workstation holds the lock
// (holding nothing meanwhile); false when the operator gave the wait up or
// the lock cannot be had at all.
bool wait_for_parameter_saves();
// The lock taken after what the caller holds (its tables), never waited
// for while they are held: when another workstation holds it, `release`
// lets the caller's holds go and the wait's question is asked holding
// nothing; `again` then says whether the caller takes everything again
// (false: the wait was given up). A lock that cannot be had at all is told
// with `not_done`. Held only inside an operation that holds it already
// (its saves go under that hold).
std::unique_ptr<ParameterSaveHold> take_parameter_saves_after(const std::function<void()>& release,
                                                             const std::string& not_done, bool& again);

// Reads the file over the current values, gives the working switches a
// value of their type where they hold none, and saves.
void SPRMEM();

// The working list of the dialogs: 20 rows of {value, label, display text}.
// INIC_PAR fills it (false when the operator refused to create a missing
// file); the label width, when given, is raised to the longest label from
// `first` onward.
bool INIC_PAR(Value& list, int* label_width = nullptr, int first = 1, int count = 20);
// Stores rows 1 to 18 and 20 into the parameters and saves them; nothing
// is stored when the parameter file is missing.
bool ZAPISZ_PAR(const Value& list);

// "Parametry przetwarzania"; the first-run form asks the accounting year.
void FKA_SET_PRZ(bool first_run = false);
// "Parametry związane z dowodami PK".
void FKA_SET_PK();
// "Parametry wydruku księgi".
void FKASETDR();
// The parameter print through the output menu, with DR_PAR (preview or
// print) as its print and preview runs; DR_PAR answers the rows printed.
void FKA_DR_PAR();
long DR_PAR(bool preview);

// The processing-month check of the parameter dialog: the message of a
// refused entry, or "" with the month padded to two digits.
std::string check_processing_month(std::string& month);

// Reads a parameter file's MEM variables over the running ones (or into
// `into_privates`), noting the year start and processing month this
// session now holds from it.
void restore_parameter_file(const std::string& family_path, PrivateScope* into_privates = nullptr);

// When the parameter file's year start, processing month, column-code
// length or new-layout month is no longer what this session last read
// from it or wrote to it (another workstation closed a month or the year,
// changed the processing month or the column layout), or another
// workstation restored the data set from an archive since, the parameters
// are read again, the session follows (after a restore it also forgets
// which tables it found in order), and the answer says what moved: a
// writer into the processing month, asking once it holds what it writes,
// then writes nothing. Cheap while the files are untouched (a look at
// their identity).
enum class ParametersMoved { No, Month, Layout, Restored };
ParametersMoved parameters_moved();
bool processing_month_moved();

// The year start and processing month this session held before it last
// followed another workstation's change of them (a close of a month or
// of the year, a change of the processing month), and those it took then;
// nothing when it never followed one, or holds other months since.
struct FollowedMonths {
  std::string start_before, month_before, start_after, month_after;
};
std::optional<FollowedMonths> months_followed_from_elsewhere();

// What an operation stopped by such a change tells the operator: the last
// change found.
std::string parameters_changed_elsewhere_text();

// The lock file every writer of a parameter file holds from its look at
// the file to its write (program form); a restore holds it while it
// replaces a data set.
std::string parameter_save_lock_file();

void register_ledger_parameter_functions();

}  // namespace kpr
