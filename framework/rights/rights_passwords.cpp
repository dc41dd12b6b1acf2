// The registry's login, its passwords and their change.
#include <sodium.h>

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
// No typed character is below a blank: a stored form that starts with one
// of these bytes cannot be a password kept as typed. The older form was
// salted with the user's PESEL, so correcting the PESEL made the password
// unusable; the current one carries a salt of its own and depends on no
// other field of the user.
constexpr char kPeselFormMarker = '\x01';
constexpr char kFormMarker = '\x02';
constexpr size_t kSaltWidth = 2;
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789./";

// `count` characters of 6 bits each from the first bytes.
std::string digits_of(const unsigned char* bytes, size_t count) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits = (bits << 8) | bytes[i];
  std::string out;
  for (size_t i = 0; i < count; ++i) out.push_back(kDigits[(bits >> (6 * i)) & 63]);
  return out;
}

// The form of a password under a marker and salt: the marker, the salt
// (none for the PESEL form) and the derived characters filling 8.
std::string derived_form(std::string_view typed, char marker, const std::string& salt, const std::string& salt_source) {
  unsigned char out[16];
  derive_password_bytes(typed, salt_source, out);
  return std::string(1, marker) + salt + digits_of(out, kFormWidth - 1 - salt.size());
}

std::string salted_form(std::string_view typed, const std::string& salt) {
  return derived_form(typed, kFormMarker, salt, "kpr.tuz.salt:" + salt);
}

std::string pesel_form(std::string_view typed, std::string_view pesel) {
  return derived_form(typed, kPeselFormMarker, {}, "kpr.tuz:" + std::string(alltrim(pesel)));
}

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

std::string registry_password_form(std::string_view password) {
  std::string typed(rtrim(password));
  if (typed.empty()) return std::string(kFormWidth, ' ');
  unsigned char random[6];
  randombytes_buf(random, sizeof random);
  return salted_form(typed, digits_of(random, kSaltWidth));
}

bool is_plain_password_form(std::string_view stored) {
  return !stored.empty() && stored[0] != kFormMarker && stored[0] != kPeselFormMarker && !all_blank(stored);
}

bool is_outdated_password_form(std::string_view stored) {
  return is_plain_password_form(stored) || (!stored.empty() && stored[0] == kPeselFormMarker);
}

bool registry_password_matches(std::string_view password, std::string_view stored, std::string_view pesel) {
  const std::string form = padr(stored, long(kFormWidth));
  if (is_plain_password_form(stored)) return padr(rtrim(password), long(kFormWidth)) == form;
  const std::string typed(rtrim(password));
  if (typed.empty()) return all_blank(form);
  if (form[0] == kPeselFormMarker) return pesel_form(typed, pesel) == form;
  if (form[0] == kFormMarker) return salted_form(typed, form.substr(1, kSaltWidth)) == form;
  return false;
}

Value PASSWORD(std::string_view prompt) { return H_GETBOXED(prompt, {}, Value(int(kFormWidth))); }

namespace {

// Asks the registry user's password; whether it matches, the typed text in
// `typed`.
bool ask_login_password(std::string_view stored, std::string& typed) {
  Value entry = PASSWORD("Wprowadź hasło."_cp);
  if (!entry.is_text()) return false;
  typed = entry.text();
  return registry_password_matches(typed, stored, GETUSERPESEL());
}

}  // namespace

bool LOGINPASSWD(std::string_view stored) {
  std::string typed;
  return ask_login_password(stored, typed);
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
  if (!store_form(tuz, registry_password_form(typed.text()))) {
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
  std::string typed;
  if (!ask_login_password(stored, typed)) return false;
  // A password kept as typed by an older installation, or in the form that
  // hung on the PESEL, is put into the current form at once: the typed
  // password has just been checked.
  if (is_outdated_password_form(stored)) {
    std::string form = registry_password_form(typed);
    if (store_form(tuz.area(), form)) set_registry_password(form);
  }
  return true;
}

}  // namespace kpr
