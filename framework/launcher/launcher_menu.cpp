// The launcher's menu: its levels, the built-in functions, the end
// question, the user change, the registry cleaning and the clock and
// keyboard settings.
#include <cstdlib>

#include "framework/alert_call.h"
#include "framework/launcher/launcher.h"
#include "framework/launcher/launcher_dialogs.h"
#include "framework/launcher/launcher_state.h"
#include "framework/module_identity.h"
#include "framework/settings/registry.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

namespace kpr {

namespace dlg = launcher_dialogs;

namespace {

// Its size, plus 2, sets the minimum label width in level_labels.
constexpr std::string_view kMenuTitle = "Win VANT Zintegrowany system zarządzania firmą"_cp;
constexpr std::string_view kWinVantKey = "HKCU\\SOFTWARE\\WINVANT";

std::string cat(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

// The labels of a level: with the hot key and a blank in front when any
// item of the level has one, and as wide as the frame's title needs, so
// that the title shows whole on the level's top edge.
Array level_labels(const std::vector<MenuEntry>& items) {
  // Hot keys are shown only if at least one item of the level has one. Items without a key then
  // get a blank column, so labels line up.
  bool hot = false;
  for (const MenuEntry& e : items) hot = hot || !e.hot_key.empty();
  Array labels;
  for (const MenuEntry& e : items)
    labels.push_back(Value(padr(hot ? padr(e.hot_key, 1) + " " + e.label : e.label, long(kMenuTitle.size()) + 2)));
  return labels;
}

// The script's description of each item as its hint line and its help
// text; an item without one has none.
Array level_help(const std::vector<MenuEntry>& items) {
  Array help;
  for (const MenuEntry& e : items) {
    const std::string text(alltrim(e.help));
    // The same trimmed text serves as both hint and help. A blank description gives nil.
    help.push_back(text.empty() ? Value() : make_array({Value(text), Value(text)}));
  }
  return help;
}

std::vector<MenuEntry> read_user_menu(const std::string& file) {
  std::vector<MenuEntry> items;
  std::string text, fault;
  // A file that is missing or unreadable yields no items. An alert appears only when `fault` was
  // set, by the read (too long) or by the parse (too deep).
  if (read_menu_file(file, kMostMenuScriptBytes, text, fault)) {
    MenuGeometry ignored;
    // The geometry is discarded. Whether the clock and keyboard functions are kept depends on
    // IAMSHELL().
    items = read_menu_script(text, ignored, false, IAMSHELL(), file, &fault);
  }
  if (!fault.empty()) call_myalert(std::string("Menu użytkownika "_cp) + file + ":;" + fault);
  return items;
}

void run_dos_shell() {
  Console& c = console();
  // The whole screen and the colour are saved before the terminal is handed over, and restored
  // after the shell ends.
  const std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  const std::string colour = c.colour_string();
  c.set_colour("W/N");
  c.clear_window();
  c.write(0, 0, "Aby powrócić do programu napisz EXIT i naciśnij ENTER"_cp);
  c.leave_terminal();
  const char* shell = std::getenv("SHELL");
  // SHELL is used when set and non-empty, else /bin/sh. Without a hand-over the shell inherits the
  // launcher's input and gets no login proof. The launcher waits only when the start succeeded.
  StartResult r = start_child({shell && *shell ? std::string(shell) : std::string("/bin/sh")}, {}, false);
  if (r.status == 0) wait_child(r.pid);
  c.take_terminal_back();
  c.set_colour(colour);
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
}

void clock_dialog() {
  LauncherSettings& s = launcher_settings();
  Value store = make_array({Value(s.clock)});
  Array fields{dlg::check_box(store, 1, std::string(" Zegar włączony"_cp), 1, 1)};
  // The setting changes only on confirmation. SETCLOCK is called either way with the setting as it
  // now stands.
  if (dlg::run("Ustawienie zegara", std::move(fields))) s.clock = at(store, 1).logical();
  dlg::call("SETCLOCK", {Value(s.clock)});
}

void keyboard_dialog() {
  LauncherSettings& s = launcher_settings();
  Value store = make_array({Value(s.standard), Value(s.left_alt), Value(s.right_alt), Value(s.screen)});
  Array fields{dlg::drop_down(store, 1, "Standard ", {{std::string("Bez obsługi"_cp), Value(0)}, {"Latin 2", Value(3)}}, 1, 1),
               dlg::check_box(store, 2, std::string(" Polskie znaki z lewym ALT"_cp), 3, 1),
               dlg::check_box(store, 3, std::string(" Polskie znaki z prawym ALT"_cp), 4, 1),
               dlg::check_box(store, 4, std::string(" Obsługa ekranu"_cp), 5, 1)};
  // A cancelled dialog changes nothing and calls none of the SET functions.
  if (!dlg::run("Standard klawiatury i ekranu", std::move(fields))) return;
  s.standard = at(store, 1).is_number() ? to_int(at(store, 1).number()) : 0;
  s.left_alt = at(store, 2).logical();
  s.right_alt = at(store, 3).logical();
  s.screen = at(store, 4).logical();
  // Choosing a standard with neither ALT key enabled turns on both. Standard 3 with both boxes
  // unchecked gives left_alt = right_alt = true.
  if (s.standard != 0 && !s.left_alt && !s.right_alt) s.left_alt = s.right_alt = true;
  dlg::call("SETKEYB", {Value(s.standard)});
  dlg::call("SETALT", {Value(s.left_alt), Value(s.right_alt)});
  dlg::call("SETDISPLAY", {Value(s.screen)});
}

void mail_settings(const MenuEntry& item) {
  // The toolkit's mail dialog is used when registered; otherwise only a notice appears.
  if (functions::exists("VANTPARSMAIL")) {
    dlg::call("VANTPARSMAIL");
    return;
  }
  ui_bridge::alert(item.label + std::string(";Ta funkcja nie jest jeszcze dostępna."_cp));
}

// The data-set administration takes the whole screen; the launcher's
// screen comes back as it was.
void data_set_administration(const MenuEntry& item) {
  if (!functions::exists("SETDRVRSET")) {
    ui_bridge::alert(item.label + std::string(";Ta funkcja nie jest jeszcze dostępna."_cp));
    return;
  }
  Console& c = console();
  const std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  const std::string colour = c.colour_string();
  dlg::call("SETDRVRSET");
  c.set_colour(colour);
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
}

// Declared ahead because run_function opens the user's own menu as a level, while run_level calls
// run_function.
bool run_level(const std::vector<MenuEntry>& items, int row, int col, bool main_menu);

// Runs a built-in function; true when the launcher ends, and `leave` when
// the level is left.
bool run_function(const MenuEntry& item, int row, int col, bool& leave) {
  const MenuGeometry& g = launcher_state().geometry;
  switch (item.function) {
    case menu_function::EndMenu:
      // The answer to the end question is returned as is, so "Tak" ends the launcher from any
      // depth.
      return PYT_KONIEC();
    case menu_function::DosShell:
      run_dos_shell();
      break;
    case menu_function::Colors:
      dlg::call("KOLOR");
      break;
    case menu_function::User:
      change_user();
      break;
    case menu_function::Password:
      USTHASLO();
      break;
    case menu_function::Clock:
      clock_dialog();
      break;
    case menu_function::Standard:
      keyboard_dialog();
      break;
    // Only leaves a submenu; run_level ignores `leave` in the main menu.
    case menu_function::Return:
      leave = true;
      break;
    case menu_function::Registry:
      REGCLEAR();
      break;
    case menu_function::Modules:
      DISPMOD();
      break;
    case menu_function::Mail:
      mail_settings(item);
      break;
    case menu_function::DataSets:
      data_set_administration(item);
      break;
    // The user's own menu is read afresh each time it is opened, so edits show at the next
    // opening. With no items and no editor entry nothing opens.
    case menu_function::UserMenu: {
      std::vector<MenuEntry> items = read_user_menu(item.file);
      if (item.editable) {
        MenuEntry define;
        define.kind = menu_kind::Function;
        define.function = menu_function::DefineUserMenu;
        define.label = "--- DEFINIOWANIE MENU ---";
        define.file = item.file;
        items.push_back(std::move(define));
      }
      // The level opens offset from the chosen item. An end answered inside it propagates up.
      if (!items.empty()) return run_level(items, row + g.offset_rows, col + g.offset_cols, false);
      break;
    }
    case menu_function::DefineUserMenu: {
      std::vector<MenuEntry> items = read_user_menu(item.file);
      DEF_MENU(items, item.file);
      // The level closes after editing, so the next opening reads the file again.
      leave = true;
      break;
    }
    // Unknown numbers, and EndMenu-free kinds falling through here, do nothing.
    default:
      break;
  }
  return false;
}

bool run_level(const std::vector<MenuEntry>& items, int row, int col, bool main_menu) {
  LauncherState& st = launcher_state();
  Console& c = console();
  // Kept across rounds so the cursor returns to the last item chosen.
  int current = 1;
  const Value labels = Value::array(level_labels(items));
  const Value help = Value::array(level_help(items));
  int r = row, cl = col;
  CHECKMENUPOS(r, cl, labels);
  // After CHECKMENUPOS, negative coordinates are clamped to 0.
  r = std::max(r, 0);
  cl = std::max(cl, 0);
  size_t longest = 0;
  for (const Value& l : labels.arr()) longest = std::max(longest, l.text().size());
  // The frame covers one row above and one below the items. Row 3 with 5 items gives bottom
  // min(max_row, 9); column 2 with longest label 50 gives right min(max_col, 55).
  const int bottom = std::min(c.max_row(), r + int(items.size()) + 1);
  const int right = std::min(c.max_col(), cl + int(longest) + 3);
  // Saved once, before the level is first drawn: what lies beneath it comes
  // back when the level is left, however often it was drawn again.
  const std::string saved = c.save(r, cl, bottom, right);
  for (;;) {
    // The level's screen position is recorded in the shared state before every draw.
    st.level_shown = true;
    st.level_row = r;
    st.level_col = cl;
    const int choice =
        dlg::call("VACHOICE", {Value(r), Value(cl), labels, Value(current), Value(std::string(kMenuTitle)), help})
            .number();
    // A choice of 0 or out of range closes a submenu, restoring what lay beneath it. In the main
    // menu it asks the end question and redraws on "Nie".
    if (choice <= 0 || size_t(choice) > items.size()) {
      if (!main_menu) {
        c.restore(r, cl, bottom, right, saved);
        return false;
      }
      if (PYT_KONIEC()) return true;
      continue;
    }
    current = choice;
    const MenuEntry& item = items[size_t(choice) - 1];
    // The chosen item's screen row. With r = 3 and choice 2 it is 5, so a submenu opens at row 6,
    // column cl + 10, with the default offsets.
    const int item_row = r + choice;
    bool leave = false, end = false;
    switch (item.kind) {
      case menu_kind::Submenu:
        end = run_level(item.items, item_row + st.geometry.offset_rows, cl + st.geometry.offset_cols, false);
        break;
      case menu_kind::Shell:
        run_shell_item(item);
        break;
      case menu_kind::Action:
        SETPROGRAM(item);
        break;
      default:
        end = run_function(item, item_row, cl, leave);
        break;
    }
    // Returns without restoring the screen; PYT_KONIEC has already cleared it.
    if (end) return true;
    if (leave && !main_menu) {
      c.restore(r, cl, bottom, right, saved);
      return false;
    }
  }
}

}  // namespace

bool START_MENU() {
  LauncherState& st = launcher_state();
  // The main menu never returns false: it loops until the end question is answered "Tak".
  return run_level(st.menu, st.geometry.row, st.geometry.col, true);
}

// ---------------------------------------------------------------------------

bool PYT_KONIEC() {
  // Ending is refused while any module still runs, and the names are listed instead. Only button 1
  // ("Tak") ends the user session and clears the screen.
  const std::string names = ISACTIVEWINDOW();
  if (!names.empty()) {
    call_myalert(cat("Trwa praca w następujących modułach:;"_cp, names));
    return false;
  }
  if (ui_bridge::alert("Zakończyć pracę?"_cp, {"Tak", "Nie"}) != 1) return false;
  end_user_session();
  Console& c = console();
  c.set_colour("W/N");
  c.clear_window();
  return true;
}

bool change_user() {
  const std::string names = ISACTIVEWINDOW();
  if (!names.empty()) {
    call_myalert(cat("Nie można zmienić uzytkownika,;trwa praca w następujących modułach:;"_cp, names));
    return false;
  }
  // A deep copy of the current user's record, so a failed login can put it back unchanged.
  const Value previous = deep_copy(H_SETGET());
  const std::string previous_ident = USER_IDENT();
  if (!UZYTKOWNIK(true, Value(USER_SYSTEM()), GETSTARTERMODE())) {
    H_SETGET(previous);
    return false;
  }
  // Logging in again as the same user, compared in upper case, counts as no change.
  if (upper852(USER_IDENT()) == upper852(previous_ident)) return false;
  CHNGUSER(previous_ident);
  // The previous user no longer works here: his row is free again.
  if (int n = table::area_of(std::string(kUsersAlias)); n > 0 && at(previous, ur::Recno).is_number())
    table::area(n).unlock_record(uint32_t(at(previous, ur::Recno).number()));
  // The menu is read again for the new user from the same script.
  MAKE_MENU(Value(launcher_state().script), true);
  return true;
}

// ---------------------------------------------------------------------------

void clear_printer_keys() {
  WIN_REGCLEARKEY(cat(kWinVantKey, "\\PRINTERS"));
  call_myalert("Usunięto informacje o drukarkach."_cp);
}

void clear_stale_sessions() {
  // n is the count of cleared sessions, shown with three digits: 7 gives "007".
  const int n = WIN_REGCLEARVANTKEY(kWinVantKey, GETINSTANCEFLAG(), "SHELL");
  if (n > 0)
    call_myalert(cat("Usunięto informacje o "_cp, padl(std::to_string(n), 3, '0') +
                                                      std::string(" niepoprawnie zakończonych sesjach Win VANT."_cp)));
  else
    call_myalert("Nie usunięto informacji o niepoprawnie zakończonych sesjach Win VANT."_cp);
}

void clear_window_keys() {
  WIN_REGCLEARKEY(kWindowsKey);
  call_myalert("Usunięto informacje o pozycjach i wymiarach okien modułów."_cp);
}

void REGCLEAR() {
  // All three boxes start unchecked. After confirmation, the chosen cleanings run in the order
  // printers, sessions, windows.
  Value store = make_array({Value(false), Value(false), Value(false)});
  Array fields{dlg::check_box(store, 1, std::string(" Usunięcie informacji o zainstalowanych drukarkach"_cp), 1, 1),
               dlg::check_box(store, 2,
                              std::string(" Usunięcie informacji o niepoprawnie zakończonych sesjach Win VANT"_cp), 2,
                              1),
               dlg::check_box(store, 3, std::string(" Usunięcie informacji o pozycjach i wymiarach okien modułów"_cp),
                              3, 1)};
  if (!dlg::run("Czyszczenie rejestru", std::move(fields))) return;
  if (at(store, 1).logical()) clear_printer_keys();
  if (at(store, 2).logical()) clear_stale_sessions();
  if (at(store, 3).logical()) clear_window_keys();
}

bool REGADDKEY(std::string_view name, std::string_view value) {
  // Name "X" writes the default value of key HKCU\SOFTWARE\WINVANT\X; success means registry::kOk.
  return registry::write_text(cat(kWinVantKey, "\\") + std::string(name), "", value) == registry::kOk;
}

std::string REGREADKEY(std::string_view name) { return registry::read_text(cat(kWinVantKey, "\\") + std::string(name), ""); }

LauncherSettings& launcher_settings() { return launcher_state().settings; }

LauncherState& launcher_state() {
  // One state per process, created on first use. reset_launcher overwrites it with a
  // default-constructed state.
  static LauncherState s;
  return s;
}

void reset_launcher() { launcher_state() = LauncherState(); }

}  // namespace kpr
