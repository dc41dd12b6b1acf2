// framework/settings/: settings files: INI files, the parameter store, the workstation's settings, typed value text and the registry operations.
//
// The installation's parameter store: parameters defined once in
// "\TQ\INSTAL\WPARDEF.INI" (level, rights, type, default) with their values
// in "\TQ\INSTAL\WPARVAL.INI" (section "SYSTEM" for system values,
// "UZYTK_" + identifier per user). The printer list is the exception: its
// value is the default value of HKCU\SOFTWARE\WINVANT\PRINTERS, the list of
// the operating-system user.
//
// Several workstations write the value file. Every write takes a lock on
// "WPARVAL.LCK" beside it, reads the file afresh, changes only the keys it
// writes and puts the new file in place in one step, so that one
// workstation never undoes another's change and a crash never empties it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

inline constexpr std::string_view kParameterDefinitionFile = "\\TQ\\INSTAL\\WPARDEF.INI";
inline constexpr std::string_view kParameterValueFile = "\\TQ\\INSTAL\\WPARVAL.INI";
inline constexpr std::string_view kParameterLockFile = "\\TQ\\INSTAL\\WPARVAL.LCK";
inline constexpr std::string_view kPrinterListKey = "HKCU\\SOFTWARE\\WINVANT\\PRINTERS";

struct ParameterEntry {
  std::string name;    // as the definition file spells it
  std::string level;   // "S" system value, "U" per user
  std::string rights;  // a digit as text
  std::string type;    // "C", "N", "D", "A", "B"
  Value value;
};

// Creates the definition file when missing, reads the definitions, then the
// system values.
void INITDEFPRMS();
// Creates the value file when missing (moving values an older installation
// kept in HKLM\SOFTWARE\WINVANT), then reads the values for the user.
void INITVALPRMS(const Value& ident = {});
void READVALPRMS(const Value& ident = {});

// The current value; nil for an unknown name.
Value GETPARVAL(std::string_view name);
// The rights level as a number (9 for an unknown name) and the level letter.
int GETPARRIGHT(std::string_view name);
std::string GETPARLEVEL(std::string_view name);
// Sets the value in memory; false (and nothing changes) for an unknown name.
bool SETPARVAL(std::string_view name, const Value& value);
// Sets the value and writes it to its place; true when written.
bool UPDATEVALPRM(std::string_view name, const Value& ident, const Value& value);
bool WRITEVALPRM(std::string_view name, const Value& ident);
// Writes every value of the user (and the system values).
bool WRITEVALPRMS(const Value& ident);

// The definitions in file order.
const std::vector<ParameterEntry>& parameter_entries();
// Forgets every definition; for tests.
void reset_parameter_store();

// Registers the store, the INI-based workstation settings and the path
// helpers under their names.
void register_parameter_functions();

}  // namespace kpr
