/*
 * Registers the ledger's functions first and then those of the folders above it by name, and runs
 * the ledger module with that registration.
 */
#include "app/program_functions.h"

#include "archive/archive.h"
#include "generator/generator.h"
#include "ledger/register_all.h"
#include "registers/registers.h"

namespace kpr {

void register_program_functions() {
  register_all_functions();
  register_registers_functions();
  register_generator_functions();
  register_archive_functions();
}

int run_program() { return run_ledger_module(register_program_functions); }

}  // namespace kpr
