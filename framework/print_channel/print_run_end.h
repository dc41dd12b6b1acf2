// How the last print run ended, as its engine saw it: a run the user
// stopped (Esc, paper refused at a page break) or one that never began
// (paper refused at the start) is neither a saved print nor a report with
// nothing to print, and whoever started it must not say so.
#pragma once

namespace kpr {

enum class PrintRunEnd { Completed, Stopped, NotStarted };

PrintRunEnd last_print_run_end();
void note_print_run_end(PrintRunEnd end);

}  // namespace kpr
