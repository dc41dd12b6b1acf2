// The current user, the rights string, the registry marks of logged users
// and the users-table look-ups.
#include "framework/users/users.h"

#include <algorithm>
#include <map>

#include "framework/module_identity.h"
#include "framework/settings/registry.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users_internal.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/registry_store.h"

namespace kpr {

namespace users_detail {

// One UsersState per process, made on first use; every function below reads and changes the same
// one, and reset_users replaces it whole.
UsersState& state() {
  static UsersState s;
  return s;
}

std::string trim(std::string_view s) { return std::string(alltrim(s)); }

Value call_if(std::string_view name, std::initializer_list<Value> args) {
  if (!functions::exists(name)) return {};
  std::vector<Value> a(args);
  return functions::call(name, a);
}

int users_area() { return table::area_of(kUsersAlias); }

// Element order follows the ur numbering: NR_UZYTK is Number, HASLO is Check, UPR is Rights, the
// constant 6 is Constant, the record number is Recno, WYDRUK is PrintFlags, AKTYWNY is Active.
Value record_from_row(table::Area& a) {
  Array r(10);
  r[0] = a.get("NR_UZYTK");
  r[1] = Value(trim(a.get("IDENT").text()));
  r[2] = Value(trim(a.get("NAZWISKO").text()));
  r[3] = a.get("HASLO");
  r[4] = a.get("UPR");
  r[5] = a.get("KATALOG");
  r[6] = Value(6);
  r[7] = Value(long(a.recno()));
  r[8] = a.get("WYDRUK");
  r[9] = a.get("AKTYWNY");
  return Value::array(std::move(r));
}

// Tries order 3 with the key in table form ("5" becomes " 5") and puts the previous order back
// before deciding. On success the area is left on the found row; after a failed walk it is at the
// end of the table.
bool find_by_number(table::Area& a, std::string_view number) {
  std::string key = user_number_key(number);
  int keep = a.order();
  a.set_order(3);
  bool found = a.seek(Value(key), false);
  a.set_order(keep);
  if (found) return true;
  // Without the order (a damaged index list) a plain walk still finds it.
  for (a.go_top(); !a.eof(); a.skip())
    if (a.get("NR_UZYTK").text() == key) return true;
  return false;
}

// The stored HASLO value is cut to a whole number and compared with the check of a blank password
// for that number.
bool has_no_password(const Value& stored_check, std::string_view number) {
  return int64_t(stored_check.number()) == empty_password_check(number);
}

// Cached per secret and number, so a secret created later never reuses a value computed without
// it; each pair costs one slow H_CHKSUM.
int64_t empty_password_check(std::string_view number) {
  auto& cache = state().empty_checks;
  std::string key = installation_secret() + user_number_key(number);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  int64_t v = H_CHKSUM("", user_number_key(number));
  cache.emplace(key, v);
  return v;
}

std::string users_key() { return KEYWINVANT() + "USERS"; }

}  // namespace users_detail

using namespace users_detail;

// --- The current user ------------------------------------------------------

Value default_user_record() {
  // Same shape as a table row, but element 7 is 5 here where record_from_row puts 6.
  return make_array({Value(" 0"), Value(""), Value(""), Value(0), Value(std::string(25, '6')), Value(""), Value(5),
                     Value(0), Value(std::string(26, '1')), Value(true)});
}

// Made lazily, so the first reader gets the default; a non-array argument only reads.
Value H_SETGET(const Value& record) {
  UsersState& st = state();
  if (!st.current.is_array()) st.current = default_user_record();
  if (record.is_array()) st.current = record;
  return st.current;
}

// Answers the copy as it was before this call, so SETUSERH() with no argument reads without
// replacing.
Value SETUSERH(const Value& record) {
  UsersState& st = state();
  if (!st.launcher_copy.is_array()) st.launcher_copy = default_user_record();
  Value previous = st.launcher_copy;
  if (record.is_array()) st.launcher_copy = record;
  return previous;
}

namespace {

Value element(size_t n) { return at(H_SETGET(), n); }
std::string element_text(size_t n) {
  Value v = element(n);
  return v.is_text() ? v.text() : std::string();
}

}  // namespace

std::string USER_STR() { return element_text(ur::Number); }
std::string USER_USER() { return element_text(ur::Number); }
std::string USER_IDENT() { return element_text(ur::Ident); }
std::string USER_NAME() { return element_text(ur::Name); }

// Positions are 1-based: with rights "356", module 2 gives 5, module 4 gives 6 (beyond the end),
// and module 0 gives 6.
int rights_level(std::string_view rights, int module) {
  if (module < 1 || size_t(module) > rights.size()) return 6;
  unsigned char c = static_cast<unsigned char>(rights[size_t(module) - 1]);
  return is_digit(c) ? c - '0' : 6;
}

int USER_LEVEL() { return rights_level(element_text(ur::Rights), USER_SYSTEM()); }

// Level 6 never passes; a level of 3 passes for n=4 and fails for n=2.
bool USER_RIGHT(int n) {
  int level = USER_LEVEL();
  return level < 6 && level <= n;
}

namespace {
// Flags are 1-based, and only the character '1' counts as set.
bool flag_at(size_t pos) {
  std::string flags = element_text(ur::PrintFlags);
  return pos >= 1 && pos <= flags.size() && flags[pos - 1] == '1';
}
}  // namespace

// A negative module number becomes 0, which flag_at refuses.
bool USER_WYDR() { return flag_at(size_t(std::max(USER_SYSTEM(), 0))); }
// Mail flags sit 13 places after the print flags: module 2 reads position 15.
bool USER_EMI() { return USER_SYSTEM() >= 1 && flag_at(size_t(USER_SYSTEM()) + 13); }

// Reads the launcher's copy, not the current record, so it answers even while H_SETGET holds
// another user.
int POZIOM_UPR(int module) {
  Value copy = SETUSERH();
  const Value& r = at(copy, ur::Rights);
  return rights_level(r.is_text() ? r.text() : std::string(), module);
}

// --- Look-ups --------------------------------------------------------------

bool OPENUSER() {
  if (users_area() > 0) return true;
  // The work area is restored whether or not VANTOPEN succeeds, since opening a table may select
  // another area.
  int previous = table::current_area();
  Value args[] = {Value(kUsersTable)};
  bool ok = functions::exists("VANTOPEN") && functions::call("VANTOPEN", args).logical();
  table::select(previous);
  if (!ok) console_clear();
  return ok && users_area() > 0;
}

namespace {

// Runs fn on the users table, opened for the time of the call when it was
// not open; the work area and the table's position are kept. False when
// the table cannot be read.
bool with_users_table(const std::function<void(table::Area&)>& fn) {
  // Position and order are restored only when the table was already open; a table opened here is
  // closed again by alias, so fn may move freely.
  int previous = table::current_area();
  bool opened_here = false;
  if (users_area() == 0) {
    Value args[] = {Value(kUsersTable)};
    if (!functions::exists("VANTOPEN") || !functions::call("VANTOPEN", args).logical() || users_area() == 0) {
      table::select(previous);
      return false;
    }
    opened_here = true;
  }
  table::Area& a = table::area(users_area());
  uint32_t recno = a.recno();
  int order = a.order();
  fn(a);
  if (opened_here) {
    Value args[] = {Value(std::string(kUsersAlias))};
    functions::call("VANTCLOSE", args);
  } else {
    a.set_order(order);
    a.go_to(recno);
  }
  table::select(previous);
  return true;
}

std::string user_field(std::string_view number, const char* field) {
  std::string out;
  with_users_table([&](table::Area& a) {
    if (find_by_number(a, number)) out = trim(a.get(field).text());
  });
  return out;
}

}  // namespace

std::string WEZ_UZYT(std::string_view number) { return user_field(number, "IDENT"); }
std::string WEZ_UZYTN(std::string_view number) { return user_field(number, "NAZWISKO"); }

// Natural order (0) in one pass; try_emplace keeps the first row of a repeated number. Keys are
// NR_UZYTK as stored, while lookups use user_number_key, so a row matches only when it is stored
// right-aligned.
UserIdentifiers::UserIdentifiers() {
  read_ = with_users_table([this](table::Area& a) {
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip()) by_number_.try_emplace(a.get("NR_UZYTK").text(), a.get("IDENT").text());
  });
}

bool UserIdentifiers::holds(std::string_view number) const { return by_number_.count(user_number_key(number)) > 0; }

std::string UserIdentifiers::stored(std::string_view number) const {
  if (!read_) return {};
  auto it = by_number_.find(user_number_key(number));
  return it != by_number_.end() ? it->second : std::string(8, '?');
}

std::string UserIdentifiers::trimmed(std::string_view number) const {
  auto it = by_number_.find(user_number_key(number));
  return it != by_number_.end() ? trim(it->second) : std::string();
}

// A blank number on an existing list is not re-read. A failed re-read answers "" and keeps the old
// list.
std::string USERID(std::string_view number) {
  UsersState& st = state();
  // A number the list does not hold may be a user added since: the list
  // is read again.
  if (!st.ids || (!st.ids->holds(number) && !alltrim(user_number_key(number)).empty())) {
    UserIdentifiers fresh;
    if (!fresh.read()) return {};
    st.ids = std::move(fresh);
  }
  return st.ids->stored(number);
}

Value AKTUZ(bool quiet) {
  Array found;
  std::vector<std::string> lines;
  // PRNTR is held at 0 while the table is walked and given back its old value afterwards.
  const double prntr = vars::get("PRNTR").number();
  vars::set("PRNTR", Value(0));
  with_users_table([&](table::Area& a) {
    a.set_order(0);
    auto add = [&](table::Area& row) {
      std::string number = row.get("NR_UZYTK").text();
      std::string ident = row.get("IDENT").text();
      std::string name = row.get("NAZWISKO").text();
      lines.push_back(padl(std::to_string(found.size() + 1), 2) + " " + ident + " " + name + " " +
                      SYSNAME(to_int(row.get("NRMOD").number())));
      found.push_back(make_array({Value(number), Value(ident), Value(name)}));
    };
    uint32_t own = 0;
    // The user's own row is listed first, and only when he has an identifier; it is then skipped
    // in the walk.
    if (std::string mine = USER_STR(); find_by_number(a, mine) && !USER_IDENT().empty()) {
      own = a.recno();
      add(a);
    }
    // Rows this process already locks are skipped: a test lock followed by unlock_record would
    // release our own lock.
    std::vector<uint32_t> held = a.locked_records();
    for (a.go_top(); !a.eof(); a.skip()) {
      uint32_t r = a.recno();
      if (r == own) continue;
      bool was_held = std::find(held.begin(), held.end(), r) != held.end();
      if (was_held) continue;
      // A row that locks is free and is released at once; a row that will not lock belongs to
      // someone working, so it is listed.
      if (a.lock_record(r, true)) {
        a.unlock_record(r);
      } else {
        add(a);
      }
    }
  });
  vars::set("PRNTR", Value(prntr));
  if (!quiet) {
    // Each entry is numbered from 1 and padded to two places, and entries are joined with ";"
    // after the count.
    std::string text = std::string("Lista zalogowanych użytkowników - "_cp) + padl(std::to_string(found.size()), 2);
    for (const auto& l : lines) text += ";" + l;
    ui_bridge::alert(text);
  }
  return Value::array(std::move(found));
}

// --- Registry marks --------------------------------------------------------

bool REGADDUSER(std::string_view typed_record) {
  return CHKREGRESULT(registry::write_text(users_key(), "DATA", typed_record) == registry::kOk);
}

std::string REGREADUSER() { return registry::read_text(users_key(), "DATA"); }

// The value name is "<module>-<time>" (module 3 gives "3-…"). It is also remembered in marks under
// the upper-case identifier, so only this process can clear it later.
bool REGADDLOGGEDUSER(std::string_view ident, const Value& module) {
  std::string id = trim(ident);
  if (id.empty() || !module.is_number()) return false;
  UsersState& st = state();
  std::string time = time_text();
  std::string name = std::to_string(to_int(module.number())) + "-" + time;
  bool ok = registry::write_text(users_key() + "\\" + id, name, time) == registry::kOk;
  if (ok) st.marks[upper852(id)] = name;
  return CHKREGRESULT(ok);
}

bool ISUSERLOGGED(std::string_view ident) {
  std::string id = trim(ident);
  if (id.empty()) return false;
  int n = 0;
  // Any value under the user's key counts, whichever process wrote it.
  return registry::count_values(users_key() + "\\" + id, n) == registry::kOk && n > 0;
}

bool REGCLEARLOGGEDUSER(std::string_view ident, const Value& module) {
  std::string id = trim(ident);
  if (!module.is_number() || id.empty()) return false;
  UsersState& st = state();
  auto it = st.marks.find(upper852(id));
  std::string prefix = std::to_string(to_int(module.number())) + "-";
  // Only a mark this process wrote for the same module is cleared. Prefix "3-" does not match a
  // mark of module 31 ("31-…").
  if (it == st.marks.end() || it->second.rfind(prefix, 0) != 0) return false;
  const std::string user_key = users_key() + "\\" + id;
  const std::string message(
      "Wystąpił błąd podczas usuwania informacji o zalogowanym użytkowniku;"_cp);
  int rc = registry::delete_value(user_key, it->second);
  // A value that is already gone counts as removed.
  if (rc != registry::kOk && rc != registry::kNotFound) {
    CHKREGRESULT(false);
    ui_bridge::alert(message + std::string("Nie udało się usunąć zapisu o użytkowniku."_cp));
    return false;
  }
  st.marks.erase(it);
  if (WIN_REGKEYEMPTY(user_key) && registry::key_exists(user_key) &&
      registry::delete_key(user_key) != registry::kOk) {
    CHKREGRESULT(false);
    ui_bridge::alert(message + std::string("Nie udało się usunąć klucza użytkownika."_cp));
    // The value is gone, so the mark counts as cleared even though the empty key stays.
    return true;
  }
  // The user record handed over to the session's modules goes with the
  // last of its logged users: nobody may take it over afterwards.
  int subkeys = 0;
  // The cleanup goes from the innermost key outward: each parent can only be found empty after its
  // children are removed.
  if (registry::count_keys(users_key(), subkeys) == registry::kOk && subkeys == 0)
    registry::delete_value(users_key(), "DATA");
  if (registry::key_exists(users_key()) && WIN_REGKEYEMPTY(users_key())) registry::delete_key(users_key());
  std::string session = KEYWINVANT();
  // KEYWINVANT ends in a backslash; it is dropped so that the session key itself is tested and
  // deleted.
  if (!session.empty() && session.back() == '\\') session.pop_back();
  if (registry::key_exists(session) && WIN_REGKEYEMPTY(session)) registry::delete_key(session);
  return true;
}

// The previous identity's mark for the current module is cleared; marks of other modules remain.
void CHNGUSER(std::string_view previous_ident) { REGCLEARLOGGEDUSER(previous_ident, Value(USER_SYSTEM())); }

void end_user_session() {
  std::string id = USER_IDENT();
  if (!id.empty()) REGCLEARLOGGEDUSER(id, Value(USER_SYSTEM()));
  if (int n = users_area(); n > 0) {
    table::Area& a = table::area(n);
    // Releasing the locks ends the row lock that tells other workstations this user works.
    if (a.used()) a.unlock();
  }
  // After this call no further login proofs can be written for the ended session.
  forget_launcher_login();
}

void reset_users() {
  UsersState& st = state();
  st = UsersState{};
  forget_launcher_login();
}

}  // namespace kpr
