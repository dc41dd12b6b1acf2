// The ledger module's entry point: the terminal screen, every subsystem's
// functions in the function registry (lowest layer first, so that a higher
// layer's function replaces a lower layer's stand-in of the same name), the
// global error handler, then the module itself. The process ends with the
// code the module ended with: 0 for a normal end, non-zero after a fatal
// error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "framework/errors/error_handler.h"
#include "framework/startup/startup.h"
#include "app/program_functions.h"
#include "platform/console/console.h"
#include "platform/console/terminal_console.h"
#include "platform/core/error.h"
#include "platform/text/files.h"
#include "ui/forms/value_stores.h"

int main() {
  using namespace kpr;
  if (isatty(STDOUT_FILENO)) {
    if (!isatty(STDIN_FILENO)) {
      // The launcher hands over on standard input; the keys still come
      // from the terminal.
      int handover = dup(STDIN_FILENO);
      int tty = files::open_device_for_reading("/dev/tty");
      if (handover >= 0 && tty >= 0 && dup2(tty, STDIN_FILENO) >= 0) set_handover_input(handover);
      if (tty >= 0) close(tty);
    }
    try {
      install_console(std::make_unique<TerminalConsole>());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kpr: nie można przejąć terminala: %s\n", e.what());  // host text
      return 1;
    }
  }
  int code = 0;
  try {
    code = run_program();
  } catch (const ScriptExhausted&) {
    // Without a terminal nobody can answer the screens.
    install_console(nullptr);
    std::fprintf(stderr, "kpr: moduł wymaga terminala (ekranu i klawiatury).\n");  // host text
    return 1;
  } catch (const std::exception& e) {
    // Whatever escaped the error handler: the terminal is given back and
    // the end is reported, never a crash in the operator's face.
    install_console(nullptr);
    std::fprintf(stderr, "kpr: nieoczekiwany błąd: %s\n", e.what());  // host text
    return kErrorExitCode;
  }
  trace_write_last();
  // Gives the terminal back before the process ends.
  install_console(nullptr);
  return code;
}
