// Registers the functions of the ledger and of every subsystem below it
// under their names, lowest layer first: what the program finds by name
// (callbacks, start hooks, expression functions) is there before anything
// runs. The layers above the ledger add theirs in the program's own
// registration (app/program_functions.h).
#pragma once

namespace kpr {

void register_all_functions();

// Registers through the function given, installs the error handler and
// runs the module until it ends; answers the exit code it ended with.
// Anything else that escapes is the caller's to report.
int run_ledger_module(void (*register_functions)() = register_all_functions);

}  // namespace kpr
