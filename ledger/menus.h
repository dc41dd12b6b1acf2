// The ledger's menu tree: the main menu (with its month-13 form) and its
// sub-menus, each item with its text, help topic, action and rights level,
// and the registrations of the ledger's register screens with the register
// dispatcher.
//
// Every menu function takes an information flag (draw the information
// panel beside the menu), the parent's position (-1 for the main menu) and
// the row and column of the parent's box, and answers the position of the
// item chosen last.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "ui/screen/alert.h"

namespace kpr {

// What an item's action may change: the exit flag, the item's text and the
// remembered position.
struct MenuCall {
  bool exit = false;
  std::string text;
  int position = 0;
};

// One menu item. A level of -1 means the item is always shown.
struct LedgerMenuItem {
  std::string text;
  std::string help;
  std::function<void(MenuCall&)> action;
  int level = 5;
};

// A menu as the loop shows it: a frame title and its items, built afresh
// before every drawing.
struct LedgerMenu {
  std::string title;
  std::vector<LedgerMenuItem> items;
};

// The menu functions. Each answers the position of the item chosen last.
int MENUAD(bool info, int parent, int row, int col);
int DOWODY(bool info, int parent, int row, int col);
int KSIEGA(bool info, int parent, int row, int col);
int PRWY(bool info, int parent, int row, int col);
int PR_KSIEGA(bool info, int parent, int row, int col);
int PR_KSO(bool info, int parent, int row, int col);
int PR_DOWODY(bool info, int parent, int row, int col);
int WY_REJDP(bool info, int parent, int row, int col);
int OKRESOWE(bool info, int parent, int row, int col);
int ADMIN(bool info, int parent, int row, int col);
int ADM_PS(bool info, int parent, int row, int col);
int AD_OPERZB(bool info, int parent, int row, int col);
int AD_IND(bool info, int parent, int row, int col);
int AD_REORG(bool info, int parent, int row, int col);
int AD_OBSKOD(bool info, int parent, int row, int col);

// The menus as they would be shown now: every item, with "" as the text of
// an item the user may not use (so the other items keep their positions).
// The name is the menu function's ("MENUAD", "DOWODY", ...).
LedgerMenu build_menu(std::string_view name);
// The texts of build_menu.
std::vector<std::string> menu_texts(std::string_view name);
// The menu loop over a menu that build() makes anew before every drawing.
int run_menu(const std::function<LedgerMenu()>& build, bool info, int parent, int row, int col);

// True when the user may use an item of that level: level -1, the user
// " 0", or USER_RIGHT(level).
bool item_allowed(int level);

// The registrations of the register screens (UST_EWP, UST_EWM, UST_EWK,
// UST_EWD).
void UST_EWP();
void UST_EWM();
void UST_EWK();
void UST_EWD();

// The parameters read again from the parameter file, the year list and the
// status text following them.
void read_parameters_again();
// Before a menu item's action: the parameters read again when another
// workstation changed their year start or processing month.
void read_parameters_changed_elsewhere();

// The ledger parameters' placeholder (KPRINITMEM false).
Value ledger_parameters_placeholder(std::string_view function, std::span<Value> args);

void register_menu_functions();

}  // namespace kpr
