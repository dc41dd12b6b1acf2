// The list register: the records of one table as rows of a window under a
// command bar ("Szukaj", "Następny", "Poprzedni", "Dopisz", "Aktualizuj",
// "Kasuj", "Grupa", "Wydrukuj", "F-spec", "Zakończ"), with navigation, the
// highlight of the current record, the arrows that tell of more records
// above or below, adding, updating and deleting under record locks, and
// the hand-over to the register dispatcher.
//
// What depends on the table comes from ten callbacks found by name in the
// function registry: a prefix and the table's short name NT ("Ds_", "Szuk",
// "grup", "nag", "Str_", "Rp_", "Us_", "Gt_", "Sp_", "Kas_"). Each gets
// three arguments and the register's cargo (by reference) as a fourth.
// While the register runs its state lives in named variables (X_WP, X_KP,
// X_WK, X_KK, SELS, S_F, E_F, NT, RECAL, FUNC_C, X_LIN, EWGRHELP, MW_K, PR,
// IL_REK, X_IL, X_WKL, PEL_STR, WS_WYS, F, MW_POCZ, MW_ODST, WSK_REPL,
// WSK_KON, AM_P, AM_K, BLAD, NUREK) that the callbacks read and change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/core/value.h"

namespace kpr {

struct ListRegisterArgs {
  int top = 0, left = 0, bottom = 0, right = 0;
  Value area;            // work area number or alias of the table
  Value scope;           // "", a block or an expression text: the key prefix
  Value end_condition;   // expression text; ".T." when not a logical expression
  std::string short_name;
  Value recycle;         // adding reuses a deleted record unless false
  Value command_function;  // name of a function for every command but add, update, delete
  Value rows_per_record;
  Value help_topics;     // ten topics of the commands
};

// EWIDENGR: runs until "Zakończ", Esc or a move to another register.
void EWIDENGR(const ListRegisterArgs& a);

// One list register while it runs: its named variables, made from the
// arguments with their defaults, its cargo (empty at first; the caller's is
// back when the session ends) and its callback cache. EWIDENGR and the
// menu-bar register run their loops inside one.
class ListRegisterSession {
 public:
  explicit ListRegisterSession(const ListRegisterArgs& a);
  ~ListRegisterSession();
  ListRegisterSession(const ListRegisterSession&) = delete;
  ListRegisterSession& operator=(const ListRegisterSession&) = delete;
  // Selects the table, runs the start hooks (STARTEWID, STARTGREWID), draws
  // the first page and the fixed texts ("M") and sets the exit mode to 1.
  void start();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs command 1 to 9 of the running list register as its command bar
// does. Answers the command number as it then stands: a command function
// or a special-functions closure gives its own, and 0 or less ends the
// register.
int run_list_command(int command);

// CONTROL: callback `slot` (1 to 10) with a, b, c and the cargo.
Value CONTROL(int slot, const Value& a = {}, const Value& b = {}, const Value& c = {});
// The command-bar row; set when a number is given.
int MW_LINIA(const Value& row = {});
// The flag that makes the register save its position when the command
// ends; set when a logical is given.
bool SETMWEWID(const Value& flag = {});

void SETT();
void UNSETT();
void ZAPL_REK();
void ZGAS_REK();
void LUP();
void LDOWN();
void LPGUP();
void LPGDN();
void LHOME();
void LEND();
// To the last record of the list by jumps of 100, 10 and 1 records; the
// records passed. Each successful jump is reported to `jumped` when given.
long SKEND(const std::function<void(long)>& jumped = {});
void WYSCAL(int offset, int start_row, int count);
void WYSW_STR(uint32_t record);
void ODTW_STR();
void CZPOL();

void PFDOPISZ();
void PFAKTUAL();
bool PFKASUJ();
void PFSZUKAJ();
void PFGRUPA();
void PFWYDRUK();
// A locked blank record for adding: a deleted one reused when RECAL is
// true, else appended.
bool DODAJREK();

// SETTABKLAW: without an argument binds Tab, Ctrl+F1 and Alt+F1 to the
// hook TABKLAW and answers the bindings they had; with that answer puts
// them back.
Value SETTABKLAW(const Value& saved = {});
// Save and unbind the navigation keys; put the saved bindings back.
void SECUNSETT();
void SECSETT();
// Runs callback 7 with the mode and answers the cargo.
Value GETSELFCARGO(const Value& mode);

// The current record belongs to the running list register's list.
bool list_register_in_list();

// The arguments of EWIDENGR as a call by name passes them (1 to 12).
ListRegisterArgs list_register_args(std::span<Value> args);

void register_list_register_functions();

}  // namespace kpr
