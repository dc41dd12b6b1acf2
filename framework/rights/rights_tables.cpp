// The registry's tables, the registry user and the set-up of empty tables.
#include <initializer_list>

#include "framework/alert_call.h"
#include "framework/rights/rights_registry.h"
#include "framework/rights/rights_internal.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

// An index entry: its file and its key expression, followed by false and an empty text in the last
// two slots.
Value index_def(const char* file, const char* key) {
  return Value::array({Value(file), Value(key), Value(false), Value(std::string())});
}

// Every registry field is of character type with no decimals; the width is in characters.
Value field_def(const char* name, int width) {
  return Value::array({Value(name), Value("C"), Value(width), Value(0)});
}

Value registry_definition(const char* alias, const char* file, Value indexes, Value fields) {
  // The tables lie in the installation directory whatever the data set; the
  // data-group type (QEV_SOU) only names them for the family's archive.
  return Value::array({Value(), Value(alias), Value("\\TQ\\INSTAL\\"), Value("\\TQ\\INSTAL\\"), Value(file), Value(),
                       Value(), std::move(indexes), std::move(fields)});
}

// One array of five slots in TUZ's field order, created once on first use and shared by SOUSET,
// GETUSERPESEL, set_registry_password and reset_rights_registry; all slots are nil until SOUSET
// has run.
Value& user_record() {
  static Value r = Value::array(5);
  return r;
}

}  // namespace

// The name is trimmed and upper-cased, so " tuz" finds TUZ. Each table's first index is its order
// 1 and the second its order 2: TUZ by SYMBOL then PESEL, the orders that LOGIN and GETPASSWD set.
Value VANT_SOU(std::string_view name_in) {
  const std::string name = upper852(alltrim(name_in));
  if (name == "TUZ")
    return registry_definition(
        "TUZ", "TUZ.DBF",
        Value::array({index_def("TUZSMB.NTX", "FIELD->SYMBOL"), index_def("TUZPESEL.NTX", "FIELD->PESEL")}),
        Value::array({field_def("PESEL", 11), field_def("SYMBOL", 10), field_def("NAZWISKO", 20),
                      field_def("IMIE", 20), field_def("HASLO", 8)}));
  if (name == "TUPR")
    return registry_definition("TUPR", "TUPR.DBF",
                               Value::array({index_def("TUPRS.NTX", "FIELD->PESEL+FIELD->GRUPA"),
                                             index_def("TUPRG.NTX", "FIELD->GRUPA+FIELD->PESEL")}),
                               Value::array({field_def("PESEL", 11), field_def("GRUPA", 10)}));
  if (name == "TG")
    return registry_definition("TG", "TG.DBF",
                               Value::array({index_def("TGF.NTX", "FIELD->FUNKCJA+FIELD->GRUPA"),
                                             index_def("TGG.NTX", "FIELD->GRUPA+FIELD->FUNKCJA")}),
                               Value::array({field_def("GRUPA", 10), field_def("FUNKCJA", 10)}));
  if (name == "TNFG")
    return registry_definition(
        "TNFG", "TNFG.DBF",
        Value::array({index_def("TNFF.NTX", "FIELD->WSKAZNIK+FIELD->SYMBOL"), index_def("TNFN.NTX", "FIELD->NAZWA")}),
        Value::array({field_def("WSKAZNIK", 1), field_def("SYMBOL", 10), field_def("NAZWA", 40)}));
  return {};
}

// A table that is already open is used as it is and is never closed by this object; otherwise
// QEVOPEN opens it, the caller's selected area is restored afterwards, and only a positive area
// counts as opened here.
RegistryTable::RegistryTable(std::string name, std::string mode) : name_(std::move(name)) {
  area_ = table::area_of(name_);
  if (area_ || !functions::exists("QEVOPEN")) return;
  const int selected = table::current_area();
  Value args[] = {Value(name_), Value(mode)};
  try_execute([&] { area_ = to_int(functions::call("QEVOPEN", args).number()); });
  table::select(selected);
  opened_here_ = area_ > 0;
}

// Closes only a table the constructor opened itself, with QEVCLOSE run under try_execute.
RegistryTable::~RegistryTable() {
  if (!opened_here_) return;
  Value args[] = {Value(name_)};
  try_execute([&] { functions::call("QEVCLOSE", args); });
}

// Copies the five fields of TUZ's current row; with TUZ not open the record becomes all nil, which
// means no registry user.
void SOUSET() {
  int tuz = table::area_of("TUZ");
  Value r = Value::array(5);
  if (tuz) {
    table::Area& a = table::area(tuz);
    size_t i = 0;
    for (const char* f : {"PESEL", "SYMBOL", "NAZWISKO", "IMIE", "HASLO"}) r.arr()[i++] = a.get(f);
  }
  user_record() = r;
}

std::string GETUSERPESEL() {
  const Value& p = user_record().arr()[0];
  return text_of(p);
}

void reset_rights_registry() { user_record() = Value::array(5); }

namespace rights_detail {

// Padding makes the key the same width as the indexed field: "ADM" at width 10 becomes "ADM"
// followed by seven blanks.
std::string key_text(std::string_view text, size_t width) { return padr(text, long(width)); }

std::string trimmed(const Value& v) { return v.is_text() ? std::string(alltrim(v.text())) : std::string(); }

// Slot 4 holds HASLO, so the current user's record follows the stored form that LOGIN has just
// written.
void set_registry_password(std::string_view stored) { user_record().arr()[4] = Value(std::string(stored)); }

}  // namespace rights_detail

// Only the first button goes on. The tables are set up in the order TUZ, TUPR, TG, TNFG; a false
// answer or an error stops the remaining ones, and a missing SYSFILEINIT counts as a failure.
void SOUINIT() {
  int answer = ui_bridge::alert(
      std::string("Uwaga !.;Zostaną stworzone tabele zawierające informacje;o użytkownikach. Istniejące dane "
                  "zostaną utracone."_cp),
      {"Kontynuacja", "Rezygnacja"});
  if (answer != 1) return;
  bool ok = functions::exists("SYSFILEINIT");
  for (const char* name : {"TUZ", "TUPR", "TG", "TNFG"}) {
    if (!ok) break;
    Value args[] = {Value(name)};
    if (try_execute([&] { ok = functions::call("SYSFILEINIT", args).logical(); })) ok = false;
  }
  call_myalert(ok ? std::string("Tabele systemu obsługi użytkowników zostały zainicjowane poprawnie."_cp)
                  : std::string("Tabele systemu obsługi użytkowników nie zostały zainicjowane"_cp));
}

}  // namespace kpr
