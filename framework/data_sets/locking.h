// Record and file locks with a timed wait: while the table engine refuses a
// lock, the status line counts the seconds down, a short tone sounds every
// half second and Esc gives up; when the time runs out the user may be
// asked whether to try again. All act on the currently selected work area.
//
// Wait times are the public settings PRNTF (file lock) and PRNTR (record
// lock, append), 5 s when they are not numbers. The wait counts the
// console's clock, so the time shown is the time that really passed.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "platform/table/work_area.h"

namespace kpr {

// Tries the action until it succeeds, the time runs out (then, with `ask`,
// "UWAGA!;" + fail_text with "Ponowić dostęp" and "Rezygnacja"; the first
// starts the full time again) or Esc is pressed. The status line shows
// text + " (" + seconds left + " s., ESC-rezygnacja)" and is restored at
// the end. With no time the action is tried once.
bool LOOPTIMEOUTED(const std::function<bool()>& action, std::string_view text, double seconds, bool ask,
                   std::string_view fail_text);

// The wait for a lock the table engine takes for itself (an index, a lock
// file) once its quiet first second is over: the file lock's time, with
// the question; false when given up.
bool wait_for_file_lock(const std::function<bool()>& try_once, std::string_view file);

bool LOCKFILE(bool ask = false);
// With refuse_deleted a deleted record is not locked ("UWAGA !;Rekord
// skasowany." when asking); keep_others adds the lock to those held.
bool LOCKREC(bool ask = false, bool refuse_deleted = false, bool keep_others = false);
// Appends a blank record and locks it; on failure the previous record is
// current again. The fields in `first`, and the delete flag when asked,
// are written with the append itself (see table::Area::append_blank).
bool ADDREC(bool ask = false, bool keep_others = false, std::span<const table::Area::FirstValue> first = {},
            bool deleted = false);
// A blank locked record: a deleted one that no other workstation holds,
// taken from the front of the current order, else a new one; with `first`
// and `deleted` as ADDREC's (a record taken again gets them in the buffer,
// and stays deleted when asked).
bool ADDRECALL(bool ask = false, bool keep_others = false, std::span<const table::Area::FirstValue> first = {},
               bool deleted = false);
// Holds off every other workstation's appends to the current table (see
// table::Area::hold_appends) with the append's timed wait and question.
bool hold_appends_waiting(bool ask = false);
// Blanks every field of the current record.
void CZYSCREK();
// Locks, blanks and deletes the current record (the lock stays).
bool REMOVEREC(bool ask = false, bool refuse_deleted = false, bool keep_others = false);
// PRNBELL times (1 when not a number) a tone of 100 Hz for 2 ticks and a
// silence of 1 tick.
void BELL();

// Also makes wait_for_file_lock the engine's wait for its own locks.
void register_locking_functions();

}  // namespace kpr
