// The framed pick-list over a scoped table (EWIDTAB) with its loop (POMTAB)
// and incremental search (SZUKLIT), the scope tests it walks by, and the
// mouse hit tests that the list widgets share.
//
// The list draws each record through the callback "Ds_" + short name found
// in the function registry: (screen row, "S" while a page is drawn or "Z"
// for the current record, highlighted flag, cargo). While the list runs its
// state lives in named variables (X_WP, X_KP, X_WK, X_KK, S_F, E_F, NT,
// FUN_U, PR, F_RAM, NAGL, MEN, FL_SZ, LEN_S, X_KI, X_LIN, X_IL, X_WKL, ZM_S,
// ZM_SS, EKR90) that the callbacks and the exit function may read; PR is
// read back after the exit function ran.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

struct PickListArgs {
  int top = 0, left = 0, bottom = 0, right = 0;
  Value scope;                 // "", a block, or an expression text giving the key prefix
  std::string end_condition;   // expression text; ".T." when empty or not logical
  std::string short_name;      // names the line callback "Ds_" + short name
  std::string exit_function;   // called by name with PR; "Szuklit" with search
  int row = 0;                 // PR: row of the current record, in records
  bool frame = true;
  std::string header;          // the line above the list
  bool keys_line = false;      // the keys hint on the command-bar row
  bool search = false;         // incremental search
  int search_length = 0;
  int search_column = 0;
  int rows_per_record = 1;
  Value help_topic;
  Value tab_action;            // block called on Tab and Alt+F1
  bool dialog = false;         // run in a dialog window of the list's size
};

// EWIDTAB: 1 when a record was chosen (it is the current record), 0 on Esc
// or when the scope is empty ("Brak pozycji.").
int EWIDTAB(const PickListArgs& a);

// POMTAB: the list loop over the list variables in force; the answer.
int POMTAB();
// SZUKLIT: the incremental search exit function; 1 Enter, 0 Esc, 2 go on.
int SZUKLIT(int pr);

// ISE_F: the current record belongs to the list in force.
bool ISE_F();
// ISINSCOPE: an empty scope is always true; otherwise the current key
// begins with the scope's value (block result or value of the expression
// text) and the record is not deleted.
bool ISINSCOPE(const Value& scope);
// SCOPEHOME: goes to the first record of the scope; whether there is one.
bool SCOPEHOME(const Value& scope);
// The scope's value as a key prefix.
std::string scope_prefix(const Value& scope);

// Mouse hit tests. MOUSEINLIST: the 1-based row inside the rectangle, 0
// outside. HITTEST: how many records the clicked row lies below (positive)
// or above (negative) the current one. MOUSEINDOWN / MOUSEINUP: the click is
// on the arrow cell. MOUSEINESC: the click is on "Esc" of the command-bar
// row (columns 1 to 29).
int MOUSEINLIST(int top, int left, int bottom, int right, int row, int col);
int HITTEST(int top, int left, int bottom, int right, int row, int col, int current_row, int rows_per_record);
bool MOUSEINDOWN(int row, int col, int arrow_row, int arrow_col);
bool MOUSEINUP(int row, int col, int arrow_row, int arrow_col);
bool MOUSEINESC(int row, int col);

}  // namespace kpr
