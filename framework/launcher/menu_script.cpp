// The menu script and the user's own menu file: reading them into the menu
// tree, the rights filter and the editor's writing.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "framework/alert_call.h"
#include "framework/launcher/launcher.h"
#include "framework/launcher/launcher_state.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

struct FunctionName {
  const char* name;
  int number;
  std::string_view label;
};

const FunctionName kFunctions[] = {
    {"ENDMENU", menu_function::EndMenu, "Koniec pracy"},
    {"DOSSHELL", menu_function::DosShell, "Wyjście do DOS"_cp},
    {"COLORS", menu_function::Colors, "Ustawianie kolorów"_cp},
    {"USER", menu_function::User, "Zmiana użytkownika"_cp},
    {"PASSWORD", menu_function::Password, "Zmiana hasła"_cp},
    {"CLOCK", menu_function::Clock, "Ustawianie zegara"},
    {"STANDARD", menu_function::Standard, "Polskie znaki"},
    {"RETURN", menu_function::Return, "Powrót"_cp},
    {"REJESTR", menu_function::Registry, "Czyszczenie rejestru"},
    {"MODULY", menu_function::Modules, "Otwarte moduły"_cp},
    {"POCZTA", menu_function::Mail, "Obsługa poczty"_cp},
    {"USERMENU", menu_function::UserMenu, "Menu użytkownika"_cp},
    {"DEFUSER", menu_function::UserMenu, "Menu użytkownika"_cp},
    // The data-set administration: the firm's name, address and NIP, its
    // branches and their data sets.
    {"ODDZIALY", menu_function::DataSets, "Obsługa oddziałów"_cp},
};

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(';', start);
    f.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return f;
}

std::string field(const std::vector<std::string>& f, size_t n) {
  return n >= 1 && n <= f.size() ? std::string(alltrim(f[n - 1])) : std::string();
}

int number_field(const std::vector<std::string>& f, size_t n) { return std::atoi(field(f, n).c_str()); }

bool flag_field(const std::vector<std::string>& f, size_t n) {
  std::string v = field(f, n);
  return !v.empty() && upper852(static_cast<unsigned char>(v[0])) == 'T';
}

std::string keyword(std::string_view line) {
  std::string_view l = ltrim(line);
  size_t end = l.find(';');
  return upper852(alltrim(l.substr(0, end)));
}

struct Reader {
  const std::vector<std::string>& lines;
  MenuGeometry& geometry;
  bool take_geometry;
  bool launcher_window;
  std::string user_file;
  size_t i = 0;
  // The line of the first submenu too deep, 0 while none is.
  size_t too_deep = 0;

  // Reads items up to "END" or an unknown word (which is consumed).
  // `depth` counts the submenus around the level; a submenu past the
  // most ends the reading.
  std::vector<MenuEntry> level(int depth = 0) {
    std::vector<MenuEntry> items;
    while (i < lines.size() && too_deep == 0) {
      const size_t at = i++;
      std::string_view line = ltrim(lines[at]);
      if (line.empty() || line[0] == '#') continue;
      const std::string word = keyword(line);
      const std::vector<std::string> f = fields_of(line);
      if (word == "END") return items;
      if (word == "SUBMENU") {
        MenuEntry e;
        e.kind = menu_kind::Submenu;
        e.label = field(f, 2);
        e.hot_key = field(f, 3);
        e.module = number_field(f, 4);
        e.help = field(f, 5);
        if (depth + 1 > int(kMostMenuLevels)) {
          too_deep = at + 1;
          return items;
        }
        e.items = level(depth + 1);
        items.push_back(std::move(e));
      } else if (word == "ACTION" || word == "SHELL") {
        MenuEntry e;
        e.kind = word == "ACTION" ? menu_kind::Action : menu_kind::Shell;
        e.label = field(f, 2);
        e.hot_key = field(f, 3);
        e.module = number_field(f, 4);
        e.help = field(f, 5);
        e.script_line = int(at) + 1;
        std::vector<std::string> g = i < lines.size() ? fields_of(ltrim(lines[i++])) : std::vector<std::string>{};
        e.directory = field(g, 1);
        e.command = field(g, 2);
        e.polish = flag_field(g, 3);
        e.clear_screen = flag_field(g, 4);
        e.pause = flag_field(g, 5);
        items.push_back(std::move(e));
      } else if (word == "FUNCTION") {
        const std::string name = upper852(field(f, 4));
        const int n = menu_function_number(name);
        if (n < 0) continue;
        if ((n == menu_function::Clock || n == menu_function::Standard) && !launcher_window) continue;
        MenuEntry e;
        e.kind = menu_kind::Function;
        e.function = n;
        e.label = field(f, 2).empty() ? menu_function_label(n) : field(f, 2);
        e.hot_key = field(f, 3);
        e.help = field(f, 5);
        if (n == menu_function::UserMenu) {
          e.file = user_file;
          e.editable = name == "DEFUSER";
        }
        items.push_back(std::move(e));
      } else if (word == "POSITION") {
        if (take_geometry) geometry.row = number_field(f, 2), geometry.col = number_field(f, 3);
      } else if (word == "OFFSET") {
        if (take_geometry) geometry.offset_rows = number_field(f, 2), geometry.offset_cols = number_field(f, 3);
      } else {
        return items;
      }
    }
    return items;
  }
};

}  // namespace

int menu_function_number(std::string_view name) {
  const std::string n = upper852(alltrim(name));
  for (const FunctionName& f : kFunctions)
    if (n == f.name) return f.number;
  return -1;
}

std::string menu_function_label(int number) {
  for (const FunctionName& f : kFunctions)
    if (f.number == number) return std::string(f.label);
  return {};
}

std::vector<MenuEntry> read_menu_script(std::string_view text, MenuGeometry& geometry, bool take_geometry,
                                        bool launcher_window, std::string_view user_menu_file, std::string* fault) {
  const std::vector<std::string> lines = split_lines(text);
  Reader r{lines, geometry, take_geometry, launcher_window, std::string(user_menu_file)};
  std::vector<MenuEntry> items = r.level();
  if (r.too_deep == 0) return items;
  if (fault)
    *fault = std::string("Podmenu w linii "_cp) + std::to_string(r.too_deep) + std::string(" jest zagnieżdżone głębiej niż "_cp) +
             std::to_string(kMostMenuLevels) + std::string(" poziomów."_cp);
  return {};
}

bool read_menu_file(const std::string& file, size_t most, std::string& text, std::string& fault) {
  text.clear();
  auto host = paths::find_existing(file);
  if (!host) return false;
  const int err = paths::read_inside(*host, text, most);
  if (err == EFBIG) fault = paths::too_long_text(file, most);
  return err == 0;
}

void remove_forbidden_items(std::vector<MenuEntry>& items, std::string_view rights) {
  std::vector<MenuEntry> kept;
  for (MenuEntry& e : items) {
    if (e.module != 0 && rights_level(rights, e.module) == 6) continue;
    if (e.kind == menu_kind::Submenu) {
      remove_forbidden_items(e.items, rights);
      if (e.items.empty()) continue;
    }
    kept.push_back(std::move(e));
  }
  items = std::move(kept);
}

std::string user_menu_text(const std::vector<MenuEntry>& items) {
  auto yes_no = [](bool b) { return std::string(b ? "Tak;" : "Nie;"); };
  std::string out;
  for (const MenuEntry& e : items) {
    if (e.kind != menu_kind::Action && e.kind != menu_kind::Shell) continue;
    out += std::string(e.kind == menu_kind::Action ? "ACTION" : "SHELL") + ";" + e.label + ";" + e.hot_key + ";0;;\r\n";
    out += e.directory + ";" + e.command + ";" + yes_no(e.polish) + yes_no(e.clear_screen) + yes_no(e.pause) + "\r\n";
  }
  return out;
}

std::string user_menu_file() {
  return installation_directory() + "wmenu.scr" + padl(std::string(alltrim(USER_STR())), 3, '0') + ".scr";
}

// ---------------------------------------------------------------------------

bool MAKE_MENU(const Value& script_value, bool again) {
  LauncherState& st = launcher_state();
  const std::string script = script_value.is_text() ? script_value.text() : menu_script_name();
  std::string text, fault;
  if (!read_menu_file(script, kMostMenuScriptBytes, text, fault)) {
    call_myalert(fault.empty() ? std::string("Brak skryptu zawierjącego menu ("_cp) + script +
                                     std::string(").; Dalsza praca nie jest możliwa."_cp)
                               : fault + std::string("; Dalsza praca nie jest możliwa."_cp));
    return false;
  }
  // The launcher's own position wins over the script's after the first
  // reading.
  const bool take_geometry = !again || !st.position_given;
  MenuGeometry geometry = st.geometry;
  std::vector<MenuEntry> menu = read_menu_script(text, geometry, take_geometry, IAMSHELL(), user_menu_file(), &fault);
  if (!fault.empty()) {
    call_myalert(std::string("Skrypt menu "_cp) + script + ":;" + fault + std::string("; Dalsza praca nie jest możliwa."_cp));
    return false;
  }
  st.geometry = geometry;
  st.menu = std::move(menu);
  Value record = H_SETGET();
  Value rights = at(record, ur::Rights);
  remove_forbidden_items(st.menu, text_of(rights));
  st.script = script;
  return true;
}

const std::vector<MenuEntry>& launcher_menu() { return launcher_state().menu; }

int MENU_Y(int n, int fallback) {
  const LauncherState& st = launcher_state();
  return st.level_shown ? st.level_row + n : fallback;
}

int MENU_X(int, int fallback) {
  const LauncherState& st = launcher_state();
  return st.level_shown ? st.level_col : fallback;
}

}  // namespace kpr
