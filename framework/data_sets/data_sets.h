// framework/data_sets/: branches and data sets, and record and file locks with a timed wait.
//
// Branches and data sets: the data-set registry (tables 20 to 24 in the
// installation directory), the choice of a branch and a data set after the
// login (the day's choice on this workstation is reused without asking),
// the DataSetDescriptor of the current set, the module parameter file
// restored from it, and the directories of its data groups.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Element numbers of a DataSetDescriptor (a 26-element array).
namespace dsd {
inline constexpr size_t Set = 1, SetName = 2, BranchCode = 3, Branch = 4, BranchName = 5, Groups = 6,
                        Company1 = 7, Company2 = 8, Company3 = 9, PostCode = 10, City = 11, Street = 12,
                        Phone = 13, Fax = 14, TaxId = 15, Header1 = 16, Currency = 21, Modules = 22,
                        BranchDir = 23, Regon = 24, Header6 = 25, Header7 = 26;
}

// The descriptor before the first choice: 0 in elements 1 and 4, an empty
// dictionary in 6, "" elsewhere.
Value empty_data_set_descriptor();

// Chooses the data set (the launcher's, the day's or by dialog); true when
// a set is current and the module parameter file was restored from it.
// Filters are code blocks (nil: the user's GROUPS and SETS strings and the
// set's module list).
bool SETDRVRGET(const Value& type, bool use_last = false, bool quiet = false, const Value& branch_filter = {},
                const Value& set_filter = {});
bool POBRANIEZESTAWU(const Value& type, bool use_last, bool quiet, const Value& branch_filter,
                     const Value& set_filter);

void SETDRVRNEW(const Value& descriptor);
Value SETDRVRTAKE();
Value SETDRVRPAR(int n);
// The dictionary value {directory, class number, class name, type} of the
// type in the current set; nil (and found false) when the set has none.
Value SETDRVRCLASS(std::string_view type, bool* found = nullptr);
std::string SETDRVRPATH(std::string_view type);
bool SETDRVRSINGLETON(const Value& flag = {});

// Reads one set; true (and the descriptor variable holds the new set) when
// the branch and set exist, are allowed and the module parameter file of
// the type was restored.
bool SETDRVRREAD(Value& descriptor, int branch, int set, const Value& type, const Value& branch_filter = {},
                 const Value& set_filter = {});
bool SETDCCHOOSE(int& branch, int& set, const Value& branch_filter, const Value& set_filter, bool& single);
int SETDCGROUP(int branch, const Value& branch_filter, const Value& set_filter, bool& single);
int SETDCSET(int branch, int set, const Value& branch_filter, const Value& set_filter, bool& single);
// Writes {branch, set} to "LAST_" + module (3 digits) + ".CFG", or reads
// it (true only when the file is from today).
bool SETDCOLD(bool write, int& branch, int& set);
std::string last_choice_file_name();

// Restores the module parameter file ("MEM*" variables only) of the type's
// directory in the descriptor; on a missing file tells the user, restores
// the file of the current set and fails.
bool READCONFIG(const Value& type, const Value& descriptor, bool* found = nullptr);

void SETDRVRBUF(const Value& descriptor);
std::string IDENTFA();
std::string IDENTDO();
bool REJESTRFA(const Value& x);
bool REJESTRDO(const Value& x);
Value GETSETS(const Value& module_filter, const Value& set_filter);
// With tables 20 to 23 open: the sets for the module (all when it is not a
// number) that the current user may use, chosen in a multi-choice list
// (one set is taken without asking); the third elements of GETSETS.
Value CHOOSESETS(const Value& module, bool current = false);
bool WCZYTAJZESTAW(const Value& descriptor);
Value DEPTPATH(std::string_view dept, std::string_view type);

void register_data_set_functions();
// Back to the empty descriptor; for tests.
void reset_data_sets();

}  // namespace kpr
