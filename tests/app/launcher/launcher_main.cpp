// The family's launcher as the terminal test runs it: the session key,
// the login, the menu script and its menu, on the real terminal.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/program_functions.h"
#include "framework/errors/error_handler.h"
#include "framework/launcher/launcher.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "platform/console/console.h"
#include "platform/console/terminal_console.h"
#include "platform/core/error.h"

int main() {
  using namespace kpr;
  try {
    install_console(std::make_unique<TerminalConsole>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher: %s\n", e.what());
    return 1;
  }
  register_program_functions();
  GCFGNS("WinVant");
  GCFGNSS("Win VANT");
  USER_SYSTEM(9);
  int code = 0;
  SETSHELL();
  try {
    ERRORSYS();
    STARTER(Value(9), Value("MIP"));
  } catch (const ModuleExit& e) {
    code = e.code();
  }
  CLEARSHELL();
  install_console(nullptr);
  return code;
}
