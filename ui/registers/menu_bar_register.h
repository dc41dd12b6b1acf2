// The list register with a menu bar on the top row instead of the text
// command bar ("~Szukaj", "~Następny", ... "~Wydrukuj" and "~F-Spec"), and
// the running of a register of the register dictionary inside its own
// dialog window. "~F-Spec" lists the register's hot-key functions and the
// registers of the dictionary; a register chosen there runs at once in a
// dialog window titled with its label and the menu bar takes over again
// when it ends.
//
// Menu item lists (SETMENU, REDACTHOTACT) hold entries {caption, key or
// keys, closure or list of entries (a submenu), rights level or nil,
// condition}.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "ui/registers/list_register.h"
#include "ui/registers/menu_bar.h"

namespace kpr {

// MTEWIDENGR: the list register's arguments; with `fspec_submenu` (the
// default) "~F-Spec" is the submenu of hot keys and registers, otherwise
// the special-functions command.
void MTEWIDENGR(const ListRegisterArgs& a, bool fspec_submenu = true);
// MTDOEWID: list command n from the menu bar (the current record drawn
// normal, the command-bar row cleared, the command run as the list
// register runs it, the record highlighted). Answers the command number
// as it then stands; 0 or less ends the register.
int MTDOEWID(int n);

// The label without its trailing dots and blanks.
std::string REMOVEDOT(std::string_view label);
// The submenu entries of the hot-key functions that have a label and of
// the registers, from copies of the dictionaries; arrays given are filled
// in place.
void REDACTHOTACT(Value& hot_keys, Value& registers);
// A menu ("Menu Bar") of the items, submenus for nested lists; an item the
// user's rights do not reach is disabled. An empty list: "Błędne
// parametry." and null.
BWvtMenuRef SETMENU(const Value& items);
// Runs the closure of the menu's last menu event.
void ACTIVATEMENU(const BWvtMenuRef& menu);

// EWGRDOMT: runs a register in a dialog window from row 1, column 1, 24 x
// 79, titled with the title: the action and title of the register
// dictionary's entry when `key` is in it (that entry's condition and rights
// checked first), else those given. Answers whether it ran. A register
// whose window is still open (it runs further down) is not started again.
bool EWGRDOMT(const Value& key, const Value& action = {}, const Value& title = {});
// The titles of the register windows still open.
Value CHECKMTEWID();

// Item n of the running register's menu bar when FLAGMTEWID is true, else
// of the form register's command bar (DELMENU, RESTMENU, found by name).
void NMADISABLEMENU(int n);
void NMAENABLEMENU(int n);
// The menu bar of the innermost running menu-bar register, or null.
BWvtMenuRef running_menu_bar();

// FLAGMTEWID chooses between the menu-bar register and the list register,
// and whether EWGRDO runs registers in their own windows.
void MTAEWIDENGR(const ListRegisterArgs& a, bool fspec_submenu = true);
Value MTEWGRDO(const Value& key);

// Snapshots of the open work areas for a register that runs apart:
// MTSAVEAREAS answers one entry per open area {area, alias, table file,
// exclusive, index files, order, record}; MTRESTAREAS reopens each area that
// no longer holds its table and puts its order and record back;
// MTRESTAREA does it for the entry of one area, given by number or alias.
// The selected area stays as it is. A table that cannot be opened again is
// left closed (the table engine has reported why).
Value MTSAVEAREAS();
void MTRESTAREAS(const Value& snapshot);
bool MTRESTAREA(const Value& snapshot, const Value& area);

void register_menu_bar_register_functions();

}  // namespace kpr
