// What the runtime does around its waits.
//
// Before the program waits for the operator: the table engine holds read
// leases on indexes of a network share between moves; another workstation
// must never wait for a program that waits for a key, so every wait for
// input calls before_waiting() first.
//
// While a job waits for work it handed to a thread of its own (a table's
// buffer being written while the disk lags): a job that shows its progress
// would otherwise leave the terminal unchanged for as long as the disk
// keeps it, however often it draws between its records. Its box turns
// instead: such waits call turn_while_waiting() every few hundredths of a
// second, and the box, while it is up, says what that does.
#pragma once

#include <functional>

namespace kpr {

// Set by the part that holds something across moves (the table engine).
void set_before_waiting(void (*let_go)());
void before_waiting();

// What this thread's waits do while the object lives (the one set before
// comes back after it). A wait on any other thread does nothing: only the
// thread that drew the box may draw it again.
class WhileWaiting {
 public:
  explicit WhileWaiting(std::function<void()> turn);
  ~WhileWaiting();
  WhileWaiting(const WhileWaiting&) = delete;
  WhileWaiting& operator=(const WhileWaiting&) = delete;

 private:
  std::function<void()> turn_;
  WhileWaiting* previous_;
  friend bool turns_while_waiting();
  friend void turn_while_waiting();
};

// Whether this thread's waits have anything to do, and doing it (never
// from inside itself).
bool turns_while_waiting();
void turn_while_waiting();

}  // namespace kpr
