// The program's registration of functions by name: the ledger's and every
// layer's below it, then the folders above the ledger, which the ledger
// reaches by name only.
#pragma once

namespace kpr {

void register_program_functions();

// The whole module with every function of the program registered; answers
// its exit code.
int run_program();

}  // namespace kpr
