// Registers the functions of every subsystem under their names, lowest
// layer first: what the program finds by name (callbacks, start hooks,
// expression functions) is there before anything runs.
#pragma once

namespace kpr {

void register_all_functions();

// Registers everything, installs the error handler and runs the module
// until it ends; answers the exit code it ended with. Anything else that
// escapes is the caller's to report.
int run_ledger_module();

}  // namespace kpr
