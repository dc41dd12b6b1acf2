// The administration of the data-set registry every module of the family
// carries: the nested registers of branches, data sets, their data groups
// and the directories of each data-group type; the verification that
// creates missing directories and tables from a model data set; the
// reports; the branches and sets of a user; and the step that adds a
// module's data groups to the registry. The screens run on the list
// register and the message box, reached by name.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Opens tables 20 to 24 (creating missing ones) and runs the branch
// register.
void SETDRVRSET();
// Edits the current branch in place; true when written.
bool SETDRVRMG(std::string_view flags = {});

// Verification of every set, and of the current set of HEAD. False when
// the verification did not finish.
bool VERIFYALL(bool quiet = false);
bool VERIFYSET();

// Creates a data group in `to` from the model directory `from`: the
// missing members of level 1, 2, 4 and 5 (tables of level 5 with their
// records). On a failure every file made by the call is erased.
bool CREATEFILES(std::string_view from, std::string_view to, const Value& members, std::string_view name);
// True when every member of level 3 to 5 is in `dir`; `missing` receives
// the full names of those that are not.
bool FINDFILES(std::string_view dir, const Value& members, Value* missing = nullptr);

// The directory check of a branch: true when the directory (trimmed, with
// a final "\", upper case on the way back in `dir`) can be used, created
// on the operator's word when missing.
bool SPR__PATH(std::string& dir);
// The path check of a class of a data-group type.
bool SPR_PATH(std::string& path, std::string_view type);

// The report menu "Raporty".
void SETDRVRRPT();
// The first three letters of the name of each module the chooser string
// holds, each followed by a blank.
std::string INSYSTEMS(const Value& modules);
// The branches and sets of the current user of the users table.
bool SETDRVRUSER();
// Adds the data groups of modules to the registry.
bool INTEGRGROUP(const Value& modules, const Value& states);

// The registers.
void EWIGROUP();
void EWIHEAD();
void EWIITEM();
void EWICLASS();

void register_data_set_admin_functions();
// Forgets the marks of the last verification; for tests.
void reset_data_set_admin();

}  // namespace kpr
