// What the runtime lets go of before the program waits for the operator.
// The table engine holds read leases on indexes of a network share between
// moves; another workstation must never wait for a program that waits for
// a key, so every wait for input calls before_waiting() first.
#pragma once

namespace kpr {

// Set by the part that holds something across moves (the table engine).
void set_before_waiting(void (*let_go)());
void before_waiting();

}  // namespace kpr
