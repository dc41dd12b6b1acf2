// The framework's registry operations over the registry store
// (platform/text/registry_store.h): key tests, counts, enumeration and
// deletes by full path ("HKCU\SOFTWARE\WINVANT\SHELL...\USERS"), the same
// on an open key (the key's path) and the message that tells the user which
// key to check when a registry write fails.
#pragma once

#include <string>
#include <string_view>

namespace kpr {

// Full-path operations. Where a value is meant, the part after the last "\"
// is the value name. Deletes, clears and enumerations that fail show the
// registry-rights message (CHKREGRESULT).
bool WIN_REGKEYEXIST(std::string_view path);
// True when the key has neither subkeys nor values, or does not exist.
bool WIN_REGKEYEMPTY(std::string_view path);
bool WIN_REGDELVALUE(std::string_view path);
// Deletes the key when it has no subkeys.
bool WIN_REGDELETEKEY(std::string_view path);
// Deletes the key with all its subkeys. A key that is not there (or whose
// parent is not there) counts as deleted.
bool WIN_REGCLEARKEY(std::string_view path);
// 0 when the key does not exist, -1 when it cannot be counted.
int WIN_REGCOUNTKEYS(std::string_view path);
int WIN_REGCOUNTVALUES(std::string_view path);
// The name of the n-th subkey or value (from 0) into `name`; the system
// error code (0 on success, 259 past the last).
int WIN_REGENUMKEY(std::string_view path, int n, std::string& name);
int WIN_REGENUMVALUE(std::string_view path, int n, std::string& name);
// Deletes every subkey of `path` whose name begins with `prefix` and whose
// last 16 characters are not `flag` (sessions of the launcher that did not
// end properly); answers how many went.
int WIN_REGCLEARVANTKEY(std::string_view path, std::string_view flag, std::string_view prefix);

// The same on an open key (its full path), without the message.
bool SDREGDELETEVALUE(std::string_view key, std::string_view name);
bool SDREGDELETEKEY(std::string_view key, std::string_view name);
bool SDREGCLEARKEY(std::string_view key, std::string_view name);
int SDREGCOUNTKEYS(std::string_view key);    // -1 on failure
int SDREGCOUNTVALUES(std::string_view key);  // -1 on failure
int SDREGENUMKEYEX(std::string_view key, int n, std::string& name);
int SDREGENUMVALUE(std::string_view key, int n, std::string& name);

// When `ok` is false, tells the user which key's rights to check, worded by
// the 64-bit flag (GETARCHOS); answers `ok`.
bool CHKREGRESULT(bool ok);
// The text of that message for a 64-bit flag.
std::string registry_rights_message(int flag64);

}  // namespace kpr
