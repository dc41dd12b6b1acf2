// The posting-order generator: algorithms that turn records of other
// modules' tables into batches of posting orders. Its entry PK (the
// ledger's "2 Generator transakcji z modułów") runs the generator menu:
// algorithm maintenance (the list, the run parameters, the line editor
// and the algorithm print) and the batch-file tools.
#pragma once

#include <string>
#include <string_view>

#include "generator/algorithm_files.h"
#include "platform/core/value.h"

namespace kpr {

// PK(standalone, mode, row, column): the generator's entry from a menu.
void PK(bool standalone, int mode, int row, int col);
// The public run variables and the base of the generator's work areas.
void PKSTART();
// The highest work area in use when the generator started.
int generator_base_area();
// MENUPK: the generator menu.
int MENUPK(bool standalone, int mode, int row, int col);

// WYBOR: the algorithm list. Managed, Ins or Space asks for a new
// algorithm and Del deletes the highlighted one. MM2 gets the chosen name,
// or 0 for a new algorithm.
struct AlgorithmChoice {
  enum Kind { None, Chosen, New } kind = None;
  std::string name;
};
AlgorithmChoice WYBOR(bool manage);
// KASUJALG: asks, then deletes the algorithm's register row and files;
// true when deleted.
bool KASUJALG(const std::string& name);

// PKALG: the algorithm maintenance.
void PKALG();
// GETPAR: the parameter form under its title; false on Esc.
bool GETPAR(AlgorithmParameters& p, const std::string& title, int row = 5, int col = 5);

// The line editor over the algorithm named by AZB (PKEWID1 "PKK").
void PKEWID1(std::string_view kind);
// OK_NRP: a line number not held by another line of the open line file.
bool OK_NRP(const Value& number, std::string_view mode);
// OK_FORMDATA: a date field's text: an expression or one of the
// placeholders; an empty one becomes "#DATA_OST" when `default_last`.
bool OK_FORMDATA(Value& value, bool default_last);

// DRUKPKK: the algorithm print of the algorithm named by AZB; the rows
// printed.
long DRUKPKK(bool preview);

// Registers the generator's functions and its table provider.
void register_generator_functions();

}  // namespace kpr
