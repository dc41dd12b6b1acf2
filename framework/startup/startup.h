// framework/startup/: start-up and exit of a module, its start-up screen and the named stand-ins of subsystems built later.
//
// Start-up and exit of a module: STARTER, which the module's main function
// calls in its loop (true once, on the first call, when a user logged in),
// the environment set-up behind it (settings, global keys, public settings
// variables, parameter store, workstation settings, colours, start hook,
// header rows, printer, key macros), the console window's geometry kept in
// the registry, the launcher's hand-over, the header rows and information
// panel, the print destination switch, the exit question and the menu
// position helpers.
//
// The framework sits below the screen toolkit and the subsystems that log
// users in, choose data sets, set up printers and mail; it reaches all of
// them by name through the function registry (startup_placeholders.h says
// what happens while one of them is not there yet).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/value.h"
#include "platform/text/inside_dir.h"

namespace kpr {

// The registry key of the window geometry records, one value per display
// name.
inline constexpr std::string_view kWindowsKey = "HKCU\\SOFTWARE\\WINVANT\\WINDOWS";
// The launcher's session keys: this + instance flag + "\".
inline constexpr std::string_view kShellKey = "HKCU\\SOFTWARE\\WINVANT\\SHELL";
// The company label of the header row.
inline constexpr std::string_view kCompanyLabel = "»Qev s.c.«"_cp;
// The launcher's window title.
inline constexpr std::string_view kLauncherTitle = "Win VANT Zintegrowany System Zarządzania Firmą"_cp;

// STARTER(module, mode, extra): module number, mode letters ("M", "H",
// "I", "P"; anything but text counts as empty), optional extra text
// ("KEYB=..." types keys after a successful login).
bool STARTER(const Value& module, const Value& mode = {}, const Value& extra = {});
std::string GETSTARTERMODE();

// The environment set-up; SAMBA runs DASTA and answers its result.
bool SAMBA(const Value& mode);
bool DASTA(const Value& mode);
// The module's help table (unless "I" is in the mode) and its start hook
// short code + "START", called by name.
void INITMODULE(std::string_view short_code, std::string_view mode);

// "\TQ\INSTAL\", or the trimmed DIRINST when that variable holds text.
std::string installation_directory();
// The installation directory opened once, at the start, and kept for the
// run (each call hands out the same directory): a recovery lists and reads
// its journals in it and tells the places a journal names from it. Opened
// again by its name it could meanwhile be another directory, and the
// installation itself one the journal names.
paths::InsideDir installation_held();
// For the tests only: called each time installation_held() has handed out
// the directory, the moment another workstation moves it in the tests of that
// race.
void set_installation_held_hook_for_tests(std::function<void()> hook);
// The launcher's menu script as the last STARTER call chose it.
std::string menu_script_name();

// The installation's own settings: "KPRINST.INI" in the installation
// directory, section "INSTALACJA". The key "SAMODZIELNA" (".t." or ".f.")
// says whether the installation runs this module on its own, without the
// family's other modules (BCFGAUTO); the environment set-up reads it, and
// a missing file or key leaves the flag as it is.
inline constexpr std::string_view kInstallationSettings = "KPRINST.INI";
inline constexpr std::string_view kInstallationSection = "INSTALACJA";
inline constexpr std::string_view kStandaloneKey = "SAMODZIELNA";
void read_installation_settings();

// Window geometry: restore and save the record under kWindowsKey; the name
// defaults to the display name. GETWINPROPERTY answers the record read, or
// nil. SETWINPROPERTY answers whether the registry write succeeded.
Value GETWINPROPERTY(const Value& name = {});
bool SETWINPROPERTY(const Value& name = {});

// The 64-bit flag: 2 here (the module never runs under emulation).
int CHECKREG();
int GETARCHOS();

// The launcher hand-over: 27 bytes, "WIN_VANT_IF" and the 16-character
// instance flag. READMSGFROMPRNT reads standard input, and only when it is
// not a terminal (a terminal would wait for typing); read_handover reads
// any descriptor. Both answer the DOS error code of the read (0 when it
// did not fail); a short or foreign text leaves the flag as it was.
int READMSGFROMPRNT();
int read_handover(int fd);
int WRITEMSGTOCHLD(int fd);
std::string GETINSTANCEFLAG();
void set_instance_flag(std::string flag);  // tests
// The descriptor READMSGFROMPRNT reads (standard input unless a test says).
void set_handover_input(int fd);
int handover_input();
// KEYWINVANT: kShellKey + flag + "\".
std::string KEYWINVANT();
// True when the launcher runs: this process is the launcher, or it was
// started by one whose session (named by the hand-over) is open.
bool IS_SHELL();
void set_launcher_running(bool running);
bool IAMSHELL();
// Marks this process as the launcher (SETSHELL) or not (CLEARSHELL).
void set_i_am_shell(bool shell);

std::string GETLOGGEDTIME();
std::string GETRUNTIME();

// RAMA0(title, extra): the two header rows in C_K.
void RAMA0(const Value& title = {}, const Value& extra = {});
// The header's first row as RAMA0 writes it (80 characters).
std::string header_row(const Value& title, const Value& extra);
// The title the header rows show, as the last header drawn (RAMA0 or a
// screen frame) noted it: a redraw after the status text changed keeps it.
const std::string& header_title();
void note_header_title(std::string_view title);
// QEVINFO (also INFOPROGRAMU): the information panel at row 14, column 33.
void QEVINFO();
std::vector<std::string> information_panel_lines();
// INFO(lines, col, row, width, align): a framed panel; answers {saved
// region, previous cursor shape}.
Value INFO(const std::vector<std::string>& lines, int col, int row, int width, const Value& align = {});

// USTAW_SETPRN(name, append): the print destination; true on success.
bool USTAW_SETPRN(const Value& name, const Value& append = {});
// The print file a name stands for ("wydruk" -> "WYDRUK.prn"), "" when the
// name is a printer.
std::string print_file_name(std::string_view name);
// Where printing goes since the last successful USTAW_SETPRN: a printer by
// its name, or a print file (appended to). The print layer reads it.
struct PrintDestination {
  bool to_file = false;
  std::string name;  // printer name or print file name, code page 852
};
const PrintDestination& print_destination();
// Puts back a destination taken from print_destination() before, without
// opening or asking anything (an empty one: nowhere chosen yet).
void restore_print_destination(const PrintDestination& d);

// KONIECPRACY: the exit question; true when the module may end.
bool KONIECPRACY();

// Menu position helpers; both change row and col.
void MENUDATA(int& row, int& col, const Value& level);
void CHECKMENUPOS(int& row, int& col, const Value& items);

// QUITPROGRAM: clears the screen and ends the module (ModuleExit 0).
[[noreturn]] void QUITPROGRAM();
// KBDSLEEP(seconds): waits, discarding keys.
void KBDSLEEP(const Value& seconds);

// Registers the functions above and the framework's empty hooks.
void register_startup_functions();

// Back to the state before the first STARTER call; for tests.
void reset_startup();

}  // namespace kpr
