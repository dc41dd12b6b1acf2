// The family's launcher, the program installed beside the ledger: the
// session key, the login, the menu script of the installation and its
// menu, on the terminal. The programs installed beside it ("kpr") are
// started by their names.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/program_functions.h"
#include "framework/errors/error_handler.h"
#include "framework/launcher/launcher.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "platform/console/console.h"
#include "platform/console/terminal_console.h"
#include "platform/core/error.h"

namespace {

// The directory of this program goes first on the search path, so that a
// menu item naming "kpr" starts the ledger installed beside it.
void find_programs_beside_the_launcher() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.parent_path().empty()) return;
  std::string path = self.parent_path().string();
  if (const char* rest = std::getenv("PATH"); rest && *rest) path += std::string(":") + rest;
  ::setenv("PATH", path.c_str(), 1);
  // The modules installed there are the family's: only they get the proof
  // of the login.
  kpr::set_family_programs_dir(self.parent_path().string());
}

}  // namespace

int main() {
  using namespace kpr;
  find_programs_beside_the_launcher();
  try {
    install_console(std::make_unique<TerminalConsole>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kpr_launcher: nie można przejąć terminala: %s\n", e.what());  // host text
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
