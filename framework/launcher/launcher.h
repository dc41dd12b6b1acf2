// The family's launcher: the menu tree read from the menu script
// "wmenu.scr" after the login, the items that start modules as child
// processes (with the 27-byte hand-over on their standard input), run
// programs inside the launcher or call the launcher's own functions, each
// user's own menu and its editor, the end question and the registry
// cleaning.
//
// On a terminal there are no windows side by side: a started module takes
// the terminal, the launcher waits for it and draws its menu again. A
// command line is split into words (quotes keep blanks inside a word) and
// run as an argument vector, never through a shell, so nothing in a label,
// directory or command line but the named program ever runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// --- The menu tree -----------------------------------------------------------

namespace menu_kind {
inline constexpr int Submenu = 1, Action = 2, Shell = 3, Function = 4;
}

// Numbers of the built-in functions; the user's own menu has none of its
// own in the script (kUserMenu stands for it in memory).
namespace menu_function {
inline constexpr int EndMenu = 0, DosShell = 1, Colors = 2, User = 3, Password = 4, Clock = 5, Standard = 6,
                     DefineUserMenu = 7, Return = 8, Registry = 9, Modules = 10, Mail = 11, UserMenu = 12,
                     DataSets = 13;
}

struct MenuEntry {
  int kind = menu_kind::Function;
  int module = 0;
  std::string label, hot_key, help;  // code page 852
  std::vector<MenuEntry> items;      // a submenu's items
  // An action or shell item.
  std::string directory, command;
  bool polish = false, clear_screen = false, pause = false;
  int script_line = 0;
  // A function.
  int function = -1;
  std::string file;       // the user's own menu file
  bool editable = false;  // "DEFUSER": the menu offers its editor
};

struct MenuGeometry {
  int row = 3, col = 2;            // the main menu
  int offset_rows = 1, offset_cols = 10;  // a submenu from its parent's cursor
};

// Reads a script's text into the items of the main menu. "POSITION" and
// "OFFSET" change `geometry` only when `take_geometry` is set. The clock
// and keyboard functions are kept only when `launcher_window` is set; a
// "USERMENU"/"DEFUSER" item names `user_menu_file`. Submenus nest at most
// kMostMenuLevels deep (the boxes, each offset from its parent, show no
// more on the screen): a deeper one gives no items and says where it is in
// `fault`.
inline constexpr size_t kMostMenuLevels = 8;
std::vector<MenuEntry> read_menu_script(std::string_view text, MenuGeometry& geometry, bool take_geometry = true,
                                        bool launcher_window = true, std::string_view user_menu_file = {},
                                        std::string* fault = nullptr);
// The menu script and the users' own menus are text settings: read whole,
// and only up to this many bytes (a menu of hundreds of items is a few
// kilobytes).
inline constexpr size_t kMostMenuScriptBytes = size_t(1) << 20;
// Reads a menu file found by its family path; false when it is missing or
// cannot be read (a link leading out, a FIFO), and when it is longer than
// `most` (then `fault` names it).
bool read_menu_file(const std::string& file, size_t most, std::string& text, std::string& fault);
// Drops every item of a module in which the rights give level 6, then
// every submenu left empty.
void remove_forbidden_items(std::vector<MenuEntry>& items, std::string_view rights);
// The user's own menu file as the editor writes it (CR LF lines).
std::string user_menu_text(const std::vector<MenuEntry>& items);
// Installation directory + "wmenu.scr" + user number in three digits + ".scr".
std::string user_menu_file();
// The built-in function of a script name ("ENDMENU" ...), -1 when unknown.
int menu_function_number(std::string_view name);
std::string menu_function_label(int number);

// MAKE_MENU(script, again): reads the script (nil: the name STARTER
// chose) into the launcher's menu; false with the message when the file is
// missing.
bool MAKE_MENU(const Value& script = {}, bool again = false);
// START_MENU: runs the main menu until the end question is answered "Tak".
bool START_MENU();
// The launcher's menu (tests).
const std::vector<MenuEntry>& launcher_menu();
// MENU_Y(n, default), MENU_X(n, default).
int MENU_Y(int n, int fallback);
int MENU_X(int n, int fallback);
// DEF_MENU(items, file): the user-menu editor; true when the file was
// written.
bool DEF_MENU(std::vector<MenuEntry>& items, const std::string& file);
inline constexpr size_t kUserMenuMax = 14;

// --- Child processes -----------------------------------------------------------

// The words of a command line: blanks separate, double quotes keep blanks
// (and everything else) inside a word and are dropped.
std::vector<std::string> split_command_line(std::string_view line);

struct StartResult {
  int status = 0;    // 0 started, 1 already running, 2 failed
  pid_t pid = 0;
};
// Starts `words` (the first the program) in the host directory (empty:
// the current one); with `handover` its standard input is a pipe carrying
// the 27-byte hand-over, else it inherits the launcher's. The proof of the
// launcher's login, good for one login of `module`, follows the 27 bytes
// only when the program is one of the family's modules: installed in the
// family's program directory (where the launcher itself is), named by its
// name alone (that directory's program is then the one started) or by a
// path that leads there. Any other program gets nothing that logs anybody
// in.
StartResult start_child(const std::vector<std::string>& words, const std::string& host_dir, bool handover,
                        int module = 0, std::string_view ident = {});
// The directory of the family's programs; none (no program gets a proof)
// until set.
void set_family_programs_dir(std::string host_dir);
// Waits until the child ended (reaping others that end meanwhile); its
// exit status as waitpid gives it.
int wait_child(pid_t pid);

// CTRLRUNPRG(module, ident, command, arguments): 0 started, 1 already
// running for that user, 2 failed.
int CTRLRUNPRG(int module, std::string_view ident, std::string_view command, std::string_view arguments,
               const std::string& host_dir = {});
// SETPROGRAM(item): starts the item's module, waits for it and takes the
// terminal back.
void SETPROGRAM(const MenuEntry& item);
// Runs an item inside the launcher (shell items, and actions without the
// launcher window).
void run_shell_item(const MenuEntry& item);
// True when the module runs for the user: a logged-user mark of the
// module under the session.
bool module_running_for(int module, std::string_view ident);

bool SETSHELL();
bool CLEARSHELL();
int SHELLINKEY();
void WININTERVAL();
pid_t GETPROCHANDLER(std::string_view ident);
// {module number, identifier, process} of each running child.
Value GETACTIVEMODS();
void SETIDENTPROG(const Value& x);
Value GETIDENTPROG();
std::string ISACTIVEWINDOW();
void DISPMOD();

// --- End, user change, registry --------------------------------------------------

// The end question; true when the launcher ends.
bool PYT_KONIEC();
// The user change; true when another user logged in.
bool change_user();
// The registry cleaning dialog.
void REGCLEAR();
// The three cleanings of REGCLEAR, each with its message.
void clear_printer_keys();
void clear_stale_sessions();
void clear_window_keys();
bool REGADDKEY(std::string_view name, std::string_view value);
std::string REGREADKEY(std::string_view name);
// The clock and keyboard settings (they drive hooks that do nothing here).
struct LauncherSettings {
  bool clock = false;
  int standard = 0;  // 0 none, 3 Latin 2
  bool left_alt = false, right_alt = false, screen = false;
};
LauncherSettings& launcher_settings();

void register_launcher_functions();
// Back to the state before MAKE_MENU; for tests.
void reset_launcher();

}  // namespace kpr
