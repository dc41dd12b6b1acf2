// The smaller dialogs around the customer card: the chooser of required
// fields and the adding of a missing branch symbol.
#include <memory>

#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/currency_rates.h"
#include "registers/customer_register.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"
#include "ui/screen/alert.h"
#include "ui/lists/chooser_string.h"
#include "ui/forms.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// The right is asked of the registered USER_RIGHT function. When no such function is registered
// the answer is false, so DODBRANZE then only reports the missing symbol.
bool user_right(int level) {
  Value args[] = {Value(level)};
  return functions::exists("USER_RIGHT") && functions::call("USER_RIGHT", args).logical();
}

// A box of fields; true when confirmed.
bool run_box(const std::string& text, Array fields) {
  // MYALERT gives the number of the button chosen; only button 1 counts as confirmation, and
  // escape or any other button does not.
  std::vector<Value> args{Value(text), Value::array(std::move(fields))};
  return functions::call("MYALERT", args).number() == 1;
}

// Sets order 1 on the area and leaves it set. A successful seek alone is not taken as a match: the
// record's BRANZA must also equal the symbol once trailing blanks are dropped from both.
bool branch_exists(table::Area& a, const std::string& symbol) {
  a.set_order(1);
  return a.seek(Value(symbol), false) && rtrim(a.get("BRANZA").text()) == rtrim(symbol);
}

// Recycles or appends a BRANZE record with the symbol and description.
bool add_branch(table::Area& a, const Value& symbol, const Value& description) {
  // ADDRECALL works on the current area, so the branches area is selected for the duration of the
  // call.
  table::AreaScope in(a.number());
  // When no record can be recycled or appended, nothing is written and the caller gets false.
  if (!ADDRECALL(true)) return false;
  a.put("BRANZA", symbol);
  a.put("OPIS", description);
  a.commit();
  a.unlock();
  return true;
}

std::string missing_branch(const std::string& symbol) {
  return "Brak symbolu " + std::string(alltrim(symbol)) + std::string(" w tabeli BRANŻ"_cp);
}

}  // namespace

void POLAKL() {
  static const std::pair<std::string_view, const char*> kFields[] = {
      {"NIP", "NIP"},           {"Branza", "BRANZA"},       {"Centrala", "CENTRALA"},  {"Nazwa cz.1", "NAZWA1"},
      {"Nazwa cz.2", "NAZWA2"}, {"Nazwa cz.3", "NAZWA3"},   {"Kod poczt.", "KOD_POCZ"}, {"Miasto", "MIASTO"},
      {"Gmina", "GMINA"},       {"Powiat", "POWIAT"},       {"Województwo"_cp, "WOJEW"}, {"Kraj-skrót"_cp, "UE_KRAJ"},
      {"Kraj", "KRAJ"},         {"Telefon", "TELEFON"},     {"Telex", "TFAX"},         {"E-mail", "TELEX"},
      {"www", "WWW"},           {"Bank", "KONTO"},          {"Konto", "NRRACH"},       {"Pesel", "PESEL"},
      {"Regon", "REGON"},       {"Konto księg"_cp, "NUMER_K"}, {"ILN", "ILN"},         {"DOD", "DOD"},
      {"Uwagi", "UWAGI"}};
  Value entries = Value::array();
  for (const auto& [label, code] : kFields) MYALCHADD(entries, Value(std::string(label)), Value(code));
  // The PgUp and PgDn settings are saved and replaced with an empty setting while the chooser
  // runs; they are put back right after it.
  const Value saved_keys = SAVESETKEY({key::PgUp, key::PgDn}, Value());
  // The current MKLPOLA is padded to 11 characters for each of the 25 fields, 11 × 25 = 275 in
  // all, before the chooser reads it.
  const std::string current = padr(customer_parameter_text("MKLPOLA"), long(11 * std::size(kFields)));
  const std::string chosen =
      CHOOSER(current, entries, Value("Zaznacz pola WYMAGANE przy dopisywaniu KLIENTA"));
  RESTSETKEY(saved_keys);
  // The selection is stored trimmed, so an empty choice leaves MKLPOLA empty.
  vars::set("MKLPOLA", Value(std::string(alltrim(chosen))));
}

// Returns true at once for a symbol that already exists. Without right level 1 the operator only
// sees the message, and the answer is false.
bool DODBRANZE(const std::string& symbol) {
  TableUse branches(customer_table::Branches);
  if (!branches.ok()) return false;
  table::Area& a = branches.area();
  if (branch_exists(a, symbol)) return true;
  if (!user_right(1)) {
    ui_bridge::alert(missing_branch(symbol));
    return false;
  }
  if (ui_bridge::alert(missing_branch(symbol) + std::string(".;Dopisać ten symbol ?"_cp), {"Tak", "Nie"}) != 1) return false;
  // Both the box's cell block and the code after the box use this value, so it is shared. Its 30
  // blanks give the field its width.
  auto description = std::make_shared<Value>(Value(std::string(30, ' ')));
  Array fields;
  fields.push_back(ALERTGET(cell_block(description), "OPIS", "@X", {}, {}, Value(std::string(alltrim(symbol)) + " "),
                            {}, {}, {}, 0, 0));
  if (!run_box(std::string("Wprowadź opis branży."_cp), std::move(fields))) return false;
  return add_branch(a, Value(symbol), *description);
}

// Unlike DODBRANZE, no right is checked here, and the operator may also change the symbol itself.
bool KONTRBRAN(const std::string& symbol) {
  TableUse branches(customer_table::Branches);
  if (!branches.ok()) return false;
  table::Area& a = branches.area();
  if (branch_exists(a, symbol)) return true;
  if (ui_bridge::alert(missing_branch(symbol) + std::string(".;Dopisać ten symbol ?"_cp), {"Tak", "Nie"}) != 1) return false;
  auto code = std::make_shared<Value>(Value(symbol));
  auto description = std::make_shared<Value>(Value(std::string(30, ' ')));
  // An empty MKLPICBR falls back to the picture "@X".
  const std::string picture = customer_parameter_text("MKLPICBR");
  Array fields;
  fields.push_back(ALERTGET(cell_block(code), "BRANZA", picture.empty() ? "@X" : picture, {}, {}, {}, {}, {}, {}, 0, 0));
  fields.push_back(ALERTGET(cell_block(description), "OPIS", "@!", {}, {}, {}, {}, {}, {}, 1, 0));
  if (!run_box(std::string("Wprowadź symbol i opis branży."_cp), std::move(fields))) return false;
  add_branch(a, *code, *description);
  // The result of add_branch is not used. The answer is instead whether the code as entered is now
  // found in the table.
  return branch_exists(a, code->text());
}

// WALPOLICZ fills result from the amount, the currency code in MKLWAL and WALWYDRUKU().
double WART(double amount) {
  Value result;
  WALPOLICZ(Value(customer_parameter_text("MKLWAL")), amount, Value(WALWYDRUKU()), result);
  return result.number();
}

void register_customer_card_dialog_functions() {
  using Args = std::span<Value>;
  functions::add("POLAKL", [](Args) -> Value {
    POLAKL();
    return {};
  });
  // DODBRANZE reads its symbol from the second argument, while KONTRBRAN and WART read theirs from
  // the first.
  functions::add("DODBRANZE", [](Args a) -> Value { return Value(DODBRANZE(arg(a, 2).text())); });
  functions::add("KONTRBRAN", [](Args a) -> Value { return Value(KONTRBRAN(arg(a, 1).text())); });
  // The converted amount is returned as a number with 2 decimals.
  functions::add("WART", [](Args a) -> Value { return Value::num(WART(arg(a, 1).number()), 2); });
  functions::add("DTVALID", [](Args) -> Value {
    ui_bridge::alert("valid");
    return Value(true);
  });
}

}  // namespace kpr
