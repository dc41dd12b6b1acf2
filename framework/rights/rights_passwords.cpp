// The registry's login, its passwords and their change.
#include <memory>

#include "framework/alert_call.h"
#include "framework/data_sets/locking.h"
#include "framework/rights/rights_internal.h"
#include "framework/rights/rights_registry.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

using namespace rights_detail;

namespace {

constexpr size_t kFormWidth = 8;
// No typed character is below a blank: a stored form that starts with this
// byte cannot be a password kept as typed.
constexpr char kFormMarker = '\x01';

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// A text field of one line in a message box; nil on Esc.
Value ask_text(std::string_view prompt, size_t width) {
  if (!functions::exists("ALERTGET") || !functions::exists("MYALERT")) return {};
  auto cell = std::make_shared<Value>(Value(std::string(width, ' ')));
  Value block = Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
  Value get_args[] = {block, Value("SYMBOL"), Value("@K"), Value(), Value(), Value(), Value(), Value(), Value(),
                      Value(0), Value(0)};
  Value field = functions::call("ALERTGET", get_args);
  Value alert_args[] = {Value(std::string(prompt)), Value::array({field})};
  if (functions::call("MYALERT", alert_args).number() == 0) return {};
  return Value(std::string(alltrim(cell->text())));
}

// Writes a stored form into the current row of TUZ under its record lock.
bool store_form(int tuz, const std::string& form) {
  table::AreaScope scope(tuz);
  if (!LOCKREC(false, true, false)) return false;
  table::current().put("HASLO", Value(form));
  table::current().commit();
  table::current().unlock();
  return true;
}

}  // namespace

std::string registry_password_form(std::string_view password, std::string_view pesel) {
  std::string typed(rtrim(password));
  if (typed.empty()) return std::string(kFormWidth, ' ');
  unsigned char out[16];
  derive_password_bytes(typed, "kpr.tuz:" + std::string(alltrim(pesel)), out);
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789./";
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits = (bits << 8) | out[i];
  std::string form(1, kFormMarker);
  for (size_t i = 0; i + 1 < kFormWidth; ++i) form.push_back(kDigits[(bits >> (6 * i)) & 63]);
  return form;
}

bool is_plain_password_form(std::string_view stored) {
  return !stored.empty() && stored[0] != kFormMarker && !all_blank(stored);
}

bool registry_password_matches(std::string_view password, std::string_view stored, std::string_view pesel) {
  if (is_plain_password_form(stored)) return padr(rtrim(password), long(kFormWidth)) == padr(stored, long(kFormWidth));
  return registry_password_form(password, pesel) == padr(stored, long(kFormWidth));
}

Value PASSWORD(std::string_view prompt) { return H_GETBOXED(prompt, {}, Value(int(kFormWidth))); }

bool LOGINPASSWD(std::string_view stored) {
  Value typed = PASSWORD("Wprowadź hasło."_cp);
  if (!typed.is_text()) return false;
  return registry_password_matches(typed.text(), stored, GETUSERPESEL());
}

std::string GETPASSWD(std::string_view pesel) {
  RegistryTable tuz("TUZ", "E");
  if (!tuz.area()) return {};
  table::Area& a = table::area(tuz.area());
  const int order = a.order();
  const uint32_t recno = a.recno();
  a.set_order(2);
  std::string stored = a.seek(Value(key_text(alltrim(pesel), kPeselWidth)), false) ? a.get("HASLO").text() : "";
  a.set_order(order);
  a.go_to(recno);
  return stored;
}

bool EMPTYPASSWD(const Value& stored) { return !stored.is_text() || all_blank(stored.text()); }

void NEWPASSWD() {
  const int tuz = table::area_of("TUZ");
  if (!tuz || table::area(tuz).eof()) return;
  table::Area& a = table::area(tuz);
  const std::string stored = a.get("HASLO").text();
  const std::string pesel = a.get("PESEL").text();
  if (!EMPTYPASSWD(Value(stored))) {
    Value old = PASSWORD("Wprowadź stare hasło."_cp);
    // Esc leaves the password as it is.
    if (!old.is_text()) return;
    if (!registry_password_matches(old.text(), stored, pesel)) {
      call_myalert("Niestety, hasło nie odpowiada istniejącemu."_cp);
      return;
    }
  }
  Value typed = PASSWORD("Wprowadź nowe hasło."_cp);
  if (!typed.is_text()) return;
  if (!store_form(tuz, registry_password_form(typed.text(), pesel))) {
    call_myalert("Błąd zapisu hasła. Hasło nie zostało zmienione."_cp);
    return;
  }
  if (alltrim(typed.text()).empty()) call_myalert("Hasło zostało usunięte."_cp);
}

bool LOGIN() {
  RegistryTable tuz("TUZ", "E");
  if (!tuz.area()) {
    call_myalert(
        "Błąd otwarcia zbioru z informacjami o użytkownikach.;Dalsze przetwarzanie systemu jest niemożliwe."_cp);
    return false;
  }
  Value symbol = ask_text("Symbol użytkownika"_cp, kSymbolWidth);
  if (!symbol.is_text()) return false;
  table::Area& a = table::area(tuz.area());
  a.set_order(1);
  if (symbol.text().empty() || !a.seek(Value(key_text(symbol.text(), kSymbolWidth)), false)) {
    call_myalert(std::string("Użytkownik "_cp) + symbol.text() +
                 std::string(" nie jest uprawniony do obsługi systemu."_cp));
    return false;
  }
  SOUSET();
  const std::string stored = a.get("HASLO").text();
  if (EMPTYPASSWD(Value(stored))) return true;
  if (!LOGINPASSWD(stored)) return false;
  // A password kept as typed by an older installation is protected at once.
  if (is_plain_password_form(stored)) {
    std::string form = registry_password_form(rtrim(stored), a.get("PESEL").text());
    if (store_form(tuz.area(), form)) set_registry_password(form);
  }
  return true;
}

}  // namespace kpr
