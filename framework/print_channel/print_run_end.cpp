/*
 * One static keeps the last run's end: Completed until noted, each note replacing the one before.
 */
#include "framework/print_channel/print_run_end.h"

namespace kpr {

namespace {

PrintRunEnd& run_end() {
  static PrintRunEnd e = PrintRunEnd::Completed;
  return e;
}

}  // namespace

PrintRunEnd last_print_run_end() { return run_end(); }
void note_print_run_end(PrintRunEnd end) { run_end() = end; }

}  // namespace kpr
