// The demo installation: an installation root laid out as the family's
// installer would leave it, so that the ledger can be started and tested
// without any other program of the family. It holds the users table, the
// data-set registry with one branch ("DEMO") and one data set, the data
// set's directories, the ledger's parameter file (year not yet set, so the
// first start asks for it), the column definitions, a column register,
// the tax scale of the current year and the dot-matrix printer drivers
// ("PRINTERS.CFG", two generic ESC/P printers).
#pragma once

#include <string>

namespace kpr::demo {

struct DemoSettings {
  std::string root;                    // installation root (host directory)
  std::string ident = "ADMIN";         // the user's identifier
  std::string number = " 0";           // the user's number (" 0" is the administrator)
  std::string name = "Administrator";  // the user's name
  std::string password = "demo";       // stored only as its check value
  bool force = false;                  // lay out again over an existing installation
};

// Where the data set's directories live, as the registry names them.
inline constexpr const char* kDataSetDirectory = "C:\\TQ\\DEMO\\";
// The generator's input table, in the directory of its algorithms.
inline constexpr const char* kGeneratorInput = "SPRZEDAZ.DBF";

enum class Outcome { Created, AlreadyThere, Failed };

// Lays out the installation below settings.root (which becomes the
// installation root of this process). An existing users table is kept as
// it is unless `force` is set. `error` receives the reason of a failure.
Outcome lay_out(const DemoSettings& settings, std::string& error);

// Registers what the table opener needs (expression functions, the
// dictionary and its ledger provider); lay_out does it on every call, as
// the registry may have been put back since.
void register_demo_functions();

}  // namespace kpr::demo
