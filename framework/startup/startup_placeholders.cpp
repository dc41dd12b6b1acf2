#include "framework/startup/startup_placeholders.h"

#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"

namespace kpr {
namespace placeholders {

Value users(std::string_view function, std::span<Value>) {
  if (function == "UZYTKOWNIK") {
    ui_bridge::alert("Logowanie użytkowników nie jest jeszcze dostępne.;Praca modułu zostanie zakończona."_cp);
    return false;
  }
  if (function == "USER_RIGHT") return false;
  if (function == "USER_LEVEL") return 6;
  if (function == "USER_STR" || function == "USER_IDENT" || function == "USER_NAME") return std::string();
  return {};
}

Value data_sets(std::string_view function, std::span<Value>) {
  if (function == "SETDRVRGET") return false;
  if (function == "SETDRVRPAR") return std::string();
  return {};
}

Value printer_setup(std::string_view, std::span<Value>) { return {}; }

Value print_output(std::string_view, std::span<Value>) { return {}; }
Value mail_parameters(std::string_view, std::span<Value>) { return {}; }
Value key_macros(std::string_view, std::span<Value>) { return {}; }

Value register_screens(std::string_view function, std::span<Value>) {
  if (function == "EWGROPENTITLES") return Value::array();
  return {};
}

Value launcher(std::string_view, std::span<Value>) { return false; }

}  // namespace placeholders

Value call_subsystem(std::string_view name, Placeholder placeholder, std::span<Value> args) {
  if (functions::exists(name)) return functions::call(name, args);
  return placeholder(name, args);
}

Value call_subsystem(std::string_view name, Placeholder placeholder, std::initializer_list<Value> args) {
  std::vector<Value> a(args);
  return call_subsystem(name, placeholder, std::span<Value>(a));
}

}  // namespace kpr
