/*
 * Keeps the program's parameters in one list for the process, filled from two INI files. The
 * definition file gives each parameter's level, rights, type and default value. The value file
 * gives a SYSTEM value and per-user values in UZYTK_ sections. INITDEFPRMS loads definitions and
 * then values, and READVALPRMS refreshes only the values. GETPARVAL and SETPARVAL work on the list
 * in memory, while WRITEVALPRM and WRITEVALPRMS carry it back to the value file under a lock file.
 * A user-level PRINTERS parameter lives in the registry under kPrinterListKey instead.
 */
#include "framework/settings/parameter_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "framework/files/path_helpers.h"
#include "framework/settings/ini_file.h"
#include "framework/settings/typed_value_text.h"
#include "framework/settings/workstation_settings.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/byte_locks.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

namespace kpr {

namespace {

// The list is built at first use, in the order of the definition file's sections.
std::vector<ParameterEntry>& store() {
  static std::vector<ParameterEntry> s;
  return s;
}

// The asked name is trimmed and both sides are upper-cased with upper852; the stored names are not
// trimmed.
ParameterEntry* find(std::string_view name) {
  std::string u = upper852(alltrim(name));
  for (ParameterEntry& e : store())
    if (upper852(e.name) == u) return &e;
  return nullptr;
}

bool exists(std::string_view family) { return paths::find_existing(family).has_value(); }

std::string user_section(const Value& ident) { return "UZYTK_" + std::string(alltrim(ident.text())); }

bool is_printers(const ParameterEntry& e) { return upper852(e.name) == "PRINTERS"; }
// Only the first letter of the level counts, in either case, so "User" and "u" are both user
// level.
bool user_level(const ParameterEntry& e) { return !e.level.empty() && (e.level[0] == 'U' || e.level[0] == 'u'); }
bool system_level(const ParameterEntry& e) { return !e.level.empty() && (e.level[0] == 'S' || e.level[0] == 's'); }

// Each type letter maps to its empty value; any letter but N, D, A and B counts as text.
Value type_default(std::string_view type) {
  if (type == "N") return Value(0);
  if (type == "D") return Value(today());
  if (type == "A") return Value::array();
  if (type == "B") return Value(false);
  return Value(std::string());
}

// An array that reads as nil gives deflt instead, and an unknown type letter gives empty text
// whatever is stored.
Value read_typed(const TExtIniFile& f, std::string_view section, std::string_view key, std::string_view type,
                 const Value& deflt) {
  if (type == "C") return Value(f.ReadString(section, key, deflt.text()));
  if (type == "N") return f.ReadNumber(section, key, deflt);
  if (type == "D") return Value(f.ReadDate(section, key, deflt.date()));
  if (type == "A") {
    Value v = f.ReadArray(section, key, deflt);
    return v.is_nil() ? deflt : v;
  }
  if (type == "B") return Value(f.ReadBool(section, key, deflt.logical()));
  return Value(std::string());
}

// The text of a value in the INI form of its parameter's type.
std::string ini_text(std::string_view type, const Value& v) {
  // Booleans are ".t." and ".f." here but "T" and "F" in registry_text, so the two forms are not
  // interchangeable.
  if (type == "N") return number_text(v.is_number() ? v.num_info() : Number{});
  if (type == "D") return dtos(v.date());
  if (type == "A") return A2S(v);
  if (type == "B") return v.logical() ? ".t." : ".f.";
  return v.is_text() ? v.text() : std::string();
}

// The printer list is kept in the registry as text of its type.
Value from_registry_text(std::string_view type, const std::string& text) {
  // Only "T" or "t" is true, an array that does not parse gives an empty array, and an unknown
  // letter reads as empty text.
  if (type == "N") return Value(val_number(text));
  if (type == "D") return Value(kpr::stod(text));
  if (type == "A") {
    Value v = S2A(text);
    return v.is_nil() ? Value::array() : v;
  }
  if (type == "B") return Value(text == "T" || text == "t");
  return Value(std::string());
}

std::string registry_text(std::string_view type, const Value& v) {
  if (type == "A") return A2S(v);
  if (type == "B") return v.logical() ? "T" : "F";
  if (type == "N") return number_text(v.is_number() ? v.num_info() : Number{});
  if (type == "D") return dtos(v.date());
  return v.is_text() ? v.text() : std::string();
}

// The value file; a missing or unreadable one reads as empty. One made
// huge is refused (`too_long`, with its message) rather than read as
// empty: a change would replace every user's values.
TExtIniFile read_value_file(bool* too_long = nullptr) {
  std::string bytes;
  const int err = paths::read_inside(paths::to_host(kParameterValueFile), bytes, paths::kMostTextSettings);
  // too_long is set only for EFBIG. Any other error gives an object over no bytes, still named
  // kParameterValueFile so that UpdateFile writes there.
  if (too_long) *too_long = err == EFBIG;
  if (err == EFBIG) ui_bridge::alert(paths::too_long_text(kParameterValueFile, paths::kMostTextSettings));
  if (err != 0) bytes.clear();
  return TExtIniFile::FromBytes(std::string(kParameterValueFile), bytes);
}

// Reads the value file afresh under the lock, lets `change` alter it and
// writes it back in one step.
bool change_value_file(const std::function<void(TExtIniFile&)>& change) {
  // The lock is held through the read, the change and the write, and the file is read again under
  // it. A writer therefore starts from what others have saved and does not overwrite their changes
  // with stale values.
  table::LockFileHold lock(paths::to_host(kParameterLockFile));
  if (!lock.held()) return false;
  bool too_long = false;
  TExtIniFile f = read_value_file(&too_long);
  // An oversized file that was refused is not rewritten, so its values are not replaced by an
  // empty image.
  if (too_long) return false;
  change(f);
  return f.UpdateFile();
}

// The mail parameter carries the mail password (element 4), which older
// installations kept under a double scramble; the mail subsystem's
// DBLCODEPASSWD takes off the older step. Until that subsystem is
// registered the value moves as it is.
std::string reencode_mail_password(const std::string& typed_value_text) {
  if (!functions::exists("DBLCODEPASSWD")) return typed_value_text;
  Value list = S2A(typed_value_text);
  // A list shorter than four elements, or one whose element 4 is not text, is moved unchanged.
  if (!list.is_array() || list.arr().size() < 4 || !at(list, 4).is_text()) return typed_value_text;
  Value password = at(list, 4);
  Value recoded;
  // When try_execute answers true or the call gives no text, the stored text is kept.
  if (try_execute([&] { recoded = functions::call("DBLCODEPASSWD", std::span<Value>(&password, 1)); }) ||
      !recoded.is_text())
    return typed_value_text;
  at_ref(list, 4) = recoded;
  return A2S(list);
}

// An older installation kept the values in HKLM\SOFTWARE\WINVANT\<name>.
void create_value_file() {
  std::vector<std::pair<std::string, std::string>> moved;  // key, value name
  bool written = false;
  {
    table::LockFileHold lock(paths::to_host(kParameterLockFile));
    // The existence check is repeated under the lock, since another process may have made the file
    // after the caller checked.
    if (!lock.held() || exists(kParameterValueFile)) return;
    TExtIniFile f = TExtIniFile::FromBytes(std::string(kParameterValueFile), {});
    for (const ParameterEntry& e : store()) {
      std::string key = "HKLM\\SOFTWARE\\WINVANT\\" + e.name;
      for (const std::string& name : registry::value_names(key)) {
        std::string text = registry::read_text(key, name);
        if (upper852(e.name) == "MAIL") text = reencode_mail_password(text);
        if (is_printers(e)) {
          // A printer list that cannot be written is not recorded in moved, so its registry value
          // stays.
          if (registry::write_text(kPrinterListKey, "", text) != registry::kOk) continue;
        } else {
          // An unnamed registry value is the system value; a named one goes to the section of the
          // user with that name.
          f.WriteString(name.empty() ? "SYSTEM" : "UZYTK_" + name, e.name, text);
        }
        moved.emplace_back(key, name);
      }
    }
    // The lock ends with this block, so the registry values are deleted after it is released.
    written = f.UpdateFile();
  }
  // Only what is safely in its new place leaves the old one.
  if (written)
    for (auto& [key, name] : moved) registry::delete_value(key, name);
}

void write_entry(TExtIniFile& f, const ParameterEntry& e, const Value& ident) {
  // A system value goes to SYSTEM and a user value to the user's section, which needs a text
  // ident. A user-level PRINTERS entry, or an entry of any other level, writes nothing here.
  if (system_level(e)) {
    f.WriteString("SYSTEM", e.name, ini_text(e.type, e.value));
  } else if (user_level(e) && !is_printers(e) && ident.is_text()) {
    f.WriteString(user_section(ident), e.name, ini_text(e.type, e.value));
  }
}

bool write_printers(const ParameterEntry& e) {
  // The registry's unnamed value under kPrinterListKey holds the whole list.
  return registry::write_text(kPrinterListKey, "", registry_text(e.type, e.value)) == registry::kOk;
}

}  // namespace

void INITDEFPRMS() {
  // A missing definition file is created with seven array parameters at user level, with rights 5
  // and empty values.
  if (!exists(kParameterDefinitionFile)) {
    TIniFile def = TIniFile::FromBytes(std::string(kParameterDefinitionFile), {});
    for (const char* name : {"CARD", "MENU", "PARAMS", "CALEND", "MAIL", "SHORT", "PRINTERS"}) {
      def.WriteString(name, "POZIOM", "U");
      def.WriteString(name, "UPRAWNIENIA", "5");
      def.WriteString(name, "TYP_DANYCH", "A");
      def.WriteString(name, "WARTOSC", "");
    }
    def.UpdateFile();
  }
  store().clear();
  // The definitions are read back through New, so the list matches the file as saved. When New
  // gives no object, the list stays empty.
  auto def = TExtIniFile::New(kParameterDefinitionFile);
  if (def) {
    for (const std::string& name : def->ReadSections()) {
      ParameterEntry e;
      e.name = name;
      // Missing keys default to no level, rights "9" and type "C".
      e.level = def->ReadString(name, "POZIOM", "");
      e.rights = def->ReadString(name, "UPRAWNIENIA", "9");
      e.type = def->ReadString(name, "TYP_DANYCH", "C");
      e.value = read_typed(*def, name, "WARTOSC", e.type, type_default(e.type));
      store().push_back(std::move(e));
    }
  }
  // Called with no ident given.
  INITVALPRMS();
}

void INITVALPRMS(const Value& ident) {
  // Registry values are moved in only when the value file is missing.
  if (!exists(kParameterValueFile)) create_value_file();
  READVALPRMS(ident);
}

void READVALPRMS(const Value& ident) {
  TExtIniFile f = read_value_file();
  for (ParameterEntry& e : store()) {
    // Every entry first takes its SYSTEM value, or its type's empty value when SYSTEM lacks it.
    Value v = read_typed(f, "SYSTEM", e.name, e.type, type_default(e.type));
    if (user_level(e)) {
      if (is_printers(e)) {
        // A user-level PRINTERS entry ignores the file and takes the registry text.
        v = from_registry_text(e.type, registry::read_text(kPrinterListKey, ""));
      } else if (ident.is_text()) {
        // A user value overrides the system value, which remains the fallback when the user
        // section lacks the key.
        v = read_typed(f, user_section(ident), e.name, e.type, v);
      }
    }
    e.value = v;
  }
}

Value GETPARVAL(std::string_view name) {
  const ParameterEntry* e = find(name);
  // An unknown name gives a nil Value.
  return e ? e->value : Value();
}

int GETPARRIGHT(std::string_view name) {
  // The rights level is one digit; whatever else the file holds (a number
  // of many digits, a negative one) reads as the default level.
  const ParameterEntry* e = find(name);
  // Rights "3" give 3, while "12", "-1" and an unknown name all give 9.
  double level = e ? val(e->rights) : 9;
  return level >= 0 && level <= 9 ? int(level) : 9;
}

std::string GETPARLEVEL(std::string_view name) {
  const ParameterEntry* e = find(name);
  return e ? e->level : std::string();
}

bool SETPARVAL(std::string_view name, const Value& value) {
  ParameterEntry* e = find(name);
  // Only the list in memory changes; nothing is written.
  if (!e) return false;
  e->value = value;
  return true;
}

bool UPDATEVALPRM(std::string_view name, const Value& ident, const Value& value) {
  if (!SETPARVAL(name, value)) return false;
  return WRITEVALPRM(name, ident);
}

bool WRITEVALPRM(std::string_view name, const Value& ident) {
  const ParameterEntry* e = find(name);
  if (!e) return false;
  if (user_level(*e) && is_printers(*e)) return write_printers(*e);
  // A user-level value without a text ident, or an entry of neither level, is not written and
  // answers false.
  if (!system_level(*e) && !(user_level(*e) && ident.is_text())) return false;
  // The change callback writes from this copy of the entry.
  ParameterEntry copy = *e;
  return change_value_file([&](TExtIniFile& f) { write_entry(f, copy, ident); });
}

bool WRITEVALPRMS(const Value& ident) {
  bool ok = true;
  for (const ParameterEntry& e : store())
    if (user_level(e) && is_printers(e)) ok = write_printers(e) && ok;
  // One locked rewrite carries every entry. The answer is false if that rewrite or any printer
  // write failed.
  std::vector<ParameterEntry> copy = store();
  return change_value_file([&](TExtIniFile& f) {
           for (const ParameterEntry& e : copy) write_entry(f, e, ident);
         }) && ok;
}

const std::vector<ParameterEntry>& parameter_entries() { return store(); }

void reset_parameter_store() { store().clear(); }

void register_parameter_functions() {
  functions::add("INITDEFPRMS", [](std::span<Value>) -> Value {
    INITDEFPRMS();
    return {};
  });
  functions::add("INITVALPRMS", [](std::span<Value> a) -> Value {
    INITVALPRMS(arg(a, 1));
    return {};
  });
  functions::add("READVALPRMS", [](std::span<Value> a) -> Value {
    READVALPRMS(arg(a, 1));
    return {};
  });
  functions::add("GETPARVAL", [](std::span<Value> a) -> Value { return GETPARVAL(arg(a, 1).text()); });
  functions::add("GETPARRIGHT", [](std::span<Value> a) -> Value { return GETPARRIGHT(arg(a, 1).text()); });
  functions::add("GETPARLEVEL", [](std::span<Value> a) -> Value { return GETPARLEVEL(arg(a, 1).text()); });
  functions::add("SETPARVAL", [](std::span<Value> a) -> Value {
    // The script form always answers nil and drops the found flag.
    SETPARVAL(arg(a, 1).text(), arg(a, 2));
    return {};
  });
  functions::add("UPDATEVALPRM", [](std::span<Value> a) -> Value {
    return UPDATEVALPRM(arg(a, 1).text(), arg(a, 2), arg(a, 3));
  });
  functions::add("WRITEVALPRM", [](std::span<Value> a) -> Value { return WRITEVALPRM(arg(a, 1).text(), arg(a, 2)); });
  functions::add("WRITEVALPRMS", [](std::span<Value> a) -> Value { return WRITEVALPRMS(arg(a, 1)); });
  // Workstation and path functions are registered along with these.
  register_workstation_functions();
  register_path_functions();
}

}  // namespace kpr
