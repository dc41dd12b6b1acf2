// The login dialog with its five attempts, the masked password entry, the
// screen lock and the password change.
#include <algorithm>

#include "framework/data_sets/locking.h"
#include "framework/module_identity.h"
#include "framework/settings/parameter_store.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "framework/users/users_internal.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

namespace kpr {

using namespace users_detail;

namespace {

constexpr int kRounds = 5;
constexpr int kFailedLoginExit = 1;

Colours colours_of(std::string_view var) {
  Value v = vars::get(var);
  return parse_colours(v.is_text() ? v.text() : std::string(), console().colours());
}

// "14 grudnia 2026"
std::string date_in_words(Date d) {
  static const char* const kMonths[] = {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca",
                                         "sierpnia", "", "", "listopada", "grudnia"};
  Ymd y = split_date(d);
  if (y.m < 1) return {};
  std::string month = kMonths[y.m - 1];
  // The two month names with Polish letters, in code page 852.
  if (y.m == 9) month = std::string("września"_cp);
  if (y.m == 10) month = std::string("października"_cp);
  return std::to_string(y.d) + " " + month + " " + std::to_string(y.y) + " r.";
}

void alert(std::string_view text) { ui_bridge::alert(text); }

int ask_other_user() {
  console().tone(3000, 2);
  return ui_bridge::alert("Podałeś błędne dane !;Czy chcesz zalogować się;jako inny użytkownik?"_cp, {"Nie", "Tak"});
}

void reset_colour() { console().set_colours(kDefaultColours); }

void launcher_data(int what) { call_if("SETDATA", {Value(what), Value("")}); }

bool password_right(std::string_view password, const Value& stored, std::string_view number) {
  return int64_t(stored.number()) == H_CHKSUM(password, number);
}

// Whether a password given (not typed in the box) opens the user's row:
// the login with identifier and password given, and the launcher's
// hand-over, check it alike.
bool password_opens_row(const Value& stored, std::string_view number, std::string_view password) {
  return has_no_password(stored, number) || password_right(password, stored, number);
}

// An identifier is 8 characters; a longer file is none of ours.
constexpr size_t kMostLastIdent = 64;

std::string read_last_ident() {
  std::string text;
  auto host = paths::find_existing(kLastIdFile);
  if (host && paths::read_inside(*host, text, kMostLastIdent) != 0) text.clear();
  return text;
}

void write_last_ident(std::string_view ident) {
  paths::replace_inside(paths::to_host(kLastIdFile), trim(ident), files::Flush::No);
}

// The identifier form; nil on Esc.
Value ask_identifier(const std::string& prefill) {
  if (!functions::exists("ALERTGET") || !functions::exists("MYALERT")) return {};
  auto cell = std::make_shared<Value>(Value(padr(prefill, long(kIdentWidth))));
  Value block = Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
  Value get_args[] = {block,   Value("IDENT"), Value("@!K"), Value(), Value(), Value(), Value(),
                      Value("_PASSIDENT"), Value(), Value(0), Value(0)};
  Value field = functions::call("ALERTGET", get_args);
  auto static_text = [](std::string text, int row) {
    Value label = Value::block([text](std::span<Value>) { return Value(text); });
    Value args[] = {label, Value(), Value(), Value(row), Value(0), Value(7)};
    return functions::call("BUTTONNEW", args);
  };
  Array fields{field};
  if (functions::exists("BUTTONNEW")) {
    fields.push_back(static_text(replicate("─"_cp, 25), 1));
    fields.push_back(static_text(std::string("Aktualna data: ") + date_in_words(today()), 2));
  }
  Value alert_args[] = {Value("Podaj identyfikator użytkownika;"_cp), Value::array(std::move(fields))};
  if (functions::call("MYALERT", alert_args).number() == 0) return {};
  return Value(trim(cell->text()));
}

// The first active user whose trimmed identifier equals the text.
bool find_active_ident(table::Area& a, const std::string& ident) {
  a.set_order(1);
  for (a.go_top(); !a.eof(); a.skip())
    if (a.get("AKTYWNY").logical() && trim(a.get("IDENT").text()) == ident) return true;
  return false;
}

[[noreturn]] void intruder() {
  table::commit_all();
  table::close_all();
  Console& c = console();
  reset_colour();
  c.clear_window();
  c.write(0, 0, "U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną"_cp);
  c.tone(3000, 2);
  c.clear_window();
  throw ModuleExit(kFailedLoginExit);
}

// The user row is current: lock it for the session, or not.
bool take_row(table::Area& a, int module) {
  int previous = table::select(a.number());
  bool locked = LOCKREC(false, false, true);
  if (locked) {
    a.put("NRMOD", Value::num(module, 0, 2));
    a.commit();
  }
  table::select(previous);
  return locked;
}

}  // namespace

// --- Masked entry ----------------------------------------------------------

Value H_GETBOXED(std::string_view prompt, std::string_view help_topic, const Value& width_value) {
  Console& c = console();
  const int width = width_value.is_number() ? std::max(1, to_int(width_value.number())) : int(kPasswordLength);
  const int plen = int(prompt.size());
  const int inner = std::max(width, plen);
  std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  Value item;
  if (!help_topic.empty()) {
    item = call_if("GETHELPITEM", {Value(help_topic)});
    call_if("DISPHELPLINE", {item});
  }
  DialogOptions o;
  o.rows = 5;
  o.cols = inner + 2;
  o.top = 8;
  o.left = std::max(0, (c.max_col() - inner) / 2 - 3);
  o.tag = "BWVGCRT";
  o.title = "Win VANT";
  o.resizable = false;
  std::string colour_before = c.colour_string();
  c.open_dialog(o);
  c.set_colours(colours_of("C_K"));
  c.clear_window();
  c.write(1, 1, prompt);
  const int col = (plen - width) / 2 + 1;
  const Attr entry = colours_of("C_I1")[kStandard];
  CursorShape shape = c.set_cursor_shape(CursorShape::Normal);
  std::string typed;
  Value result;
  for (;;) {
    c.write(3, col, padr(std::string(typed.size(), '*'), width), entry);
    c.set_cursor(3, col + int(typed.size()));
    Event e = c.wait(0, Input::Keys);
    if (e.code == key::Esc) break;
    if (e.code == key::Enter) {
      result = Value(trim(typed));
      break;
    }
    if (e.code == key::F1) {
      call_if("DISPHELPTEXT", {item});
    } else if (e.code == key::Backspace) {
      if (!typed.empty()) typed.pop_back();
    } else if (e.code >= 32 && e.code <= 254 && e.code != 127 && !e.ctrl() && !e.alt()) {
      if (int(typed.size()) < width) typed.push_back(char(e.code));
    }
  }
  c.set_cursor_shape(shape);
  c.close_dialog();
  c.set_colour(colour_before);
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
  return result;
}

// --- Login -----------------------------------------------------------------

bool H_CHECK(bool skip_rights, const Value&, const Value& module_value, const Value& ident, const Value& password) {
  Value kept = H_SETGET();
  Value kept_copy = Value::array(kept.arr());
  if (!OPENUSER()) throw ModuleExit(kFailedLoginExit);
  // Without its secret the installation checks no password: a damaged one
  // would turn every right password away, or let a guessed salt in.
  if (installation_secret_state() == SecretState::Damaged) {
    alert(std::string("Klucz instalacji "_cp) + std::string(kInstallationSecretFile) + " jest uszkodzony!;" +
          std::string("Hasła nie mogą zostać sprawdzone.;;Instalację należy założyć od nowa:;"_cp) +
          std::string("kpr_demo --force --root <katalog instalacji>"));
    return false;
  }
  const int module = module_value.is_number() ? to_int(module_value.number()) : USER_SYSTEM();
  std::string prefill = read_last_ident();
  const bool typed_ident = !ident.is_text();
  const bool both_given = ident.is_text() && password.is_text();
  int round = 0;
  for (;;) {
    if (++round > kRounds) intruder();
    std::string id;
    if (typed_ident) {
      Value got = ask_identifier(prefill);
      if (!got.is_text()) {
        H_SETGET(kept_copy);
        return false;
      }
      id = got.text();
      prefill = id;
    } else {
      id = trim(ident.text());
    }
    table::Area& a = table::area(users_area());
    // A change of user gives up the previous user's row.
    if (std::string number = USER_STR(); to_int(at(H_SETGET(), ur::Recno).number()) > 0 && find_by_number(a, number))
      a.unlock_record(a.recno());

    bool found = !id.empty() && find_active_ident(a, id);
    bool right = false;
    std::string entered;
    if (found) {
      std::string number = a.get("NR_UZYTK").text();
      Value stored = a.get("HASLO");
      if (password.is_text()) {
        entered = password.text();
        right = password_opens_row(stored, number, entered);
      } else if (has_no_password(stored, number)) {
        right = true;
      } else {
        uint32_t recno = a.recno();
        Value typed = H_GETBOXED(id + std::string(" podaj hasło"_cp), "_PASSCHECK");
        a.go_to(recno);
        if (typed.is_text()) entered = typed.text();
        right = typed.is_text() && password_right(typed.text(), stored, number);
      }
    }
    if (found && right) {
      Value record = record_from_row(a);
      H_SETGET(record);
      if (!skip_rights && USER_LEVEL() >= 6) {
        console().tone(3000, 2);
        if (typed_ident)
          alert(std::string("Użytkownik nr:"_cp) + trim(at(record, ur::Number).text()) + ", " + at(record, ur::Name).text() + " (" +
                at(record, ur::Ident).text() + std::string(");BRAK UPRAWNIEŃ"_cp));
        H_SETGET(kept_copy);
        continue;
      }
      // The lock on the row, not any registry mark, tells whether the user
      // works already: a mark left by a module that died must not let a
      // second session in.
      if (take_row(a, module)) {
        write_last_ident(id);
        launcher_login_proved();
        return true;
      }
      H_SETGET(kept_copy);
      if (!typed_ident) return false;
      alert("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."_cp);
      continue;
    }
    if (both_given) return false;
    if (ask_other_user() == 2) {
      reset_colour();
      launcher_data(3);
      return false;
    }
  }
}

bool HASLO(const Value& module) {
  if (!module.is_number() || module.number() == 0) alert("Nie zainicjowane hasła"_cp);
  if (!H_CHECK(false, Value(), module)) {
    console_clear();
    throw ModuleExit(kFailedLoginExit);
  }
  return true;
}

namespace {

// The hand-over: only when this process was started by the launcher (the
// flag came on its input), the session key is there and the launcher's
// proof followed the flag: the launcher's file for its secret, made for
// this module and this user, was there and this module took it (a proof
// logs in once), and the user it names is still an active user of the
// users table. The row (not anything stored) gives the record. The
// launcher holds the row's lock for the session, so the row is not locked
// again here.
bool take_handed_over_user(int module) {
  if (!IS_SHELL() || GETINSTANCEFLAG().empty()) return false;
  std::string session = KEYWINVANT();
  if (!session.empty() && session.back() == '\\') session.pop_back();
  if (!registry::key_exists(session)) return false;
  HandedOverLogin proof;
  if (!read_login_proof(handover_input(), proof) || users_area() == 0) return false;
  // A damaged secret checks no password; the dialog says so.
  if (installation_secret_state() == SecretState::Damaged) return false;
  table::Area& a = table::area(users_area());
  const std::string proof_number = proof.number, proof_ident = proof.ident;
  if (!consume_login_proof(proof, module)) return false;
  proof.clear();
  if (!find_by_number(a, proof_number) || !a.get("AKTYWNY").logical()) return false;
  if (trim(a.get("IDENT").text()) != proof_ident) return false;
  Value record = record_from_row(a);
  H_SETGET(record);
  SETUSERH(record);
  if (USER_LEVEL() >= 6) HASLO(Value(module));
  return true;
}

}  // namespace

bool UZYTKOWNIK(bool dialog, const Value& module_value, std::string_view, const Value& ident, const Value& password) {
  OPENUSER();
  const int module = module_value.is_number() ? to_int(module_value.number()) : 0;
  USER_SYSTEM(module);
  bool ok = false;
  if (!dialog && take_handed_over_user(module)) {
    ok = true;
  } else if (module == 9) {
    ok = true;
    if (users_area() > 0) {
      table::Area& a = table::area(users_area());
      if (find_by_number(a, " 0")) {
        if (has_no_password(a.get("HASLO"), " 0")) {
          Value record = record_from_row(a);
          at_ref(record, ur::Constant) = Value(5);
          H_SETGET(record);
          launcher_login_proved();
        } else {
          ok = H_CHECK(true, Value(), module_value, ident, password);
        }
      }
    }
    if (ok) launcher_data(1);
  } else {
    ok = H_CHECK(true, Value(), module_value, ident, password);
    if (ok) launcher_data(1);
  }
  if (!ok) return false;
  if (IS_SHELL() && !REGADDUSER(A2S(H_SETGET()))) return false;
  INITVALPRMS(Value(USER_IDENT()));
  if (!REGADDLOGGEDUSER(USER_IDENT(), Value(module))) return false;
  std::string number = trim(USER_STR());
  state().menu_file = installation_directory() + "wmenu.scr" + padl(number, 3, '0') + ".scr";
  return true;
}

// --- Screen lock and passwords ---------------------------------------------

bool HASLO0() {
  const std::string id = USER_IDENT();
  if (id.empty()) return true;
  const std::string number = USER_STR();
  const Value stored = at(H_SETGET(), ur::Check);
  if (has_no_password(stored, number)) {
    alert("Nie możesz zablokować programu;ponieważ nie masz ustawionego hasła"_cp);
    return true;
  }
  Console& c = console();
  std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  std::string colour = c.colour_string();
  c.clear_window();
  for (;;) {
    Value typed = H_GETBOXED("BLOKADA - " + id + std::string(" podaj hasło"_cp), "_PASSBLOCK");
    if (typed.is_text() && password_right(typed.text(), stored, number)) break;
    if (ask_other_user() == 2) {
      // Someone else wants the workstation: the locked session ends here
      // instead of going back to the work it protected.
      reset_colour();
      launcher_data(3);
      c.clear_window();
      end_user_session();
      throw ModuleExit(kFailedLoginExit);
    }
  }
  c.set_colour(colour);
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
  return true;
}

bool CHKPASSWD(std::string_view password) {
  Value stored = at(H_SETGET(), ur::Check);
  return has_no_password(stored, USER_STR()) || password_right(password, stored, USER_STR());
}

bool SPRHASLO() {
  Value stored = at(H_SETGET(), ur::Check);
  if (has_no_password(stored, USER_STR())) return true;
  Value typed = H_GETBOXED(USER_IDENT() + std::string(" podaj hasło"_cp), "_PASSCHECK");
  return typed.is_text() && password_right(typed.text(), stored, USER_STR());
}

namespace {

void store_check(table::Area& a, int64_t check) {
  a.put("HASLO", Value::num(double(check), 0, kPasswordCheckDigits));
  a.commit();
  Value record = H_SETGET();
  at_ref(record, ur::Check) = Value::num(double(check), 0, kPasswordCheckDigits);
}

}  // namespace

bool H_SETPASSWD(std::string_view password) {
  if (users_area() == 0) return false;
  table::Area& a = table::area(users_area());
  int previous = table::select(a.number());
  bool ok = LOCKREC(false, false, true);
  if (ok) {
    store_check(a, H_CHKSUM(password, USER_STR()));
  }
  table::select(previous);
  return ok;
}

void USTHASLO() {
  int previous = table::current_area();
  if (!OPENUSER()) return;
  table::Area& a = table::area(users_area());
  const std::string id = USER_IDENT();
  a.set_order(0);
  bool found = false;
  for (a.go_top(); !a.eof(); a.skip())
    if (trim(a.get("IDENT").text()) == id) {
      found = true;
      break;
    }
  if (!found) {
    alert(std::string("Brak użytkownika "_cp) + id + std::string(" w zbiorze użytkowników,;nowe hasło nie zostało zapisane !"_cp));
    table::select(previous);
    return;
  }
  const uint32_t recno = a.recno();
  const std::string number = a.get("NR_UZYTK").text();
  const Value stored = a.get("HASLO");
  bool allowed = has_no_password(stored, number);
  if (!allowed) {
    Value old = H_GETBOXED(id + std::string(" podaj hasło"_cp), "_PASSCHECK");
    if (!old.is_text()) {
      table::select(previous);
      return;
    }
    allowed = password_right(old.text(), stored, number);
    if (!allowed) alert("Nie jesteś uprawniony do zmiany hasła."_cp);
  }
  if (allowed) {
    Value first = H_GETBOXED(id + std::string(" podaj NOWE hasło"_cp), "_PASSNEW");
    Value second = first.is_text() ? H_GETBOXED(id + std::string(" podaj NOWE hasło w celu weryfikacji"_cp), "_PASSVER") : Value();
    if (first.is_text() && second.is_text()) {
      if (first.text() == second.text()) {
        a.go_to(recno);
        int keep = table::select(a.number());
        if (LOCKREC(false, false, false)) {
          store_check(a, H_CHKSUM(first.text(), number));
          alert(id + std::string(" masz nowe hasło;;NIE ZAPOMNIJ !"_cp));
        }
        table::select(keep);
      } else {
        alert(id + std::string(" podałeś różne hasła,;nowe hasło nie zostało zapisane."_cp));
      }
    }
  }
  table::select(previous);
}

// --- Registration ----------------------------------------------------------

namespace {

using Args = std::span<Value>;

std::string text_arg(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }

}  // namespace

void register_user_functions() {
  auto add = [](std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); };
  add("H_SETGET", [](Args a) { return H_SETGET(arg(a, 1)); });
  add("SETUSERH", [](Args a) { return SETUSERH(arg(a, 1)); });
  add("USER_STR", [](Args) { return Value(USER_STR()); });
  add("USER_USER", [](Args) { return Value(USER_USER()); });
  add("USER_IDENT", [](Args) { return Value(USER_IDENT()); });
  add("USER_NAME", [](Args) { return Value(USER_NAME()); });
  add("USER_LEVEL", [](Args) { return Value(USER_LEVEL()); });
  add("USER_RIGHT", [](Args a) { return Value(USER_RIGHT(to_int(arg(a, 1).number()))); });
  add("USER_WYDR", [](Args) { return Value(USER_WYDR()); });
  add("USER_EMI", [](Args) { return Value(USER_EMI()); });
  add("POZIOM_UPR", [](Args a) { return Value(POZIOM_UPR(to_int(arg(a, 1).number()))); });
  add("UZYTKOWNIK", [](Args a) {
    return Value(UZYTKOWNIK(arg(a, 1).logical(), arg(a, 2), text_arg(a, 3), arg(a, 4), arg(a, 5)));
  });
  add("H_CHECK", [](Args a) { return Value(H_CHECK(arg(a, 1).logical(), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5))); });
  add("HASLO", [](Args a) { return Value(HASLO(arg(a, 1))); });
  add("OPENUSER", [](Args) { return Value(OPENUSER()); });
  add("HASLO0", [](Args) { return Value(HASLO0()); });
  add("SPRHASLO", [](Args) { return Value(SPRHASLO()); });
  add("CHKPASSWD", [](Args a) { return Value(CHKPASSWD(text_arg(a, 1))); });
  add("USTHASLO", [](Args) {
    USTHASLO();
    return Value();
  });
  add("H_SETPASSWD", [](Args a) { return Value(H_SETPASSWD(text_arg(a, 1))); });
  add("H_GETBOXED", [](Args a) { return H_GETBOXED(text_arg(a, 1), text_arg(a, 3), arg(a, 4)); });
  add("H_CHKSUM", [](Args a) {
    return Value::num(double(H_CHKSUM(text_arg(a, 1), text_arg(a, 2))), 0, kPasswordCheckDigits);
  });
  add("WEZ_UZYT", [](Args a) { return Value(WEZ_UZYT(text_arg(a, 1))); });
  add("WEZ_UZYTN", [](Args a) { return Value(WEZ_UZYTN(text_arg(a, 1))); });
  add("USERID", [](Args a) {
    const Value& n = arg(a, 1);
    return Value(USERID(n.is_number() ? std::to_string(long(n.number())) : n.text()));
  });
  add("AKTUZ", [](Args a) { return AKTUZ(arg(a, 1).logical()); });
  add("REGADDUSER", [](Args a) { return Value(REGADDUSER(text_arg(a, 1))); });
  add("REGREADUSER", [](Args) { return Value(REGREADUSER()); });
  add("REGADDLOGGEDUSER", [](Args a) { return Value(REGADDLOGGEDUSER(text_arg(a, 1), arg(a, 2))); });
  add("ISUSERLOGGED", [](Args a) { return Value(ISUSERLOGGED(text_arg(a, 1))); });
  add("REGCLEARLOGGEDUSER", [](Args a) { return Value(REGCLEARLOGGEDUSER(text_arg(a, 1), arg(a, 2))); });
  add("CHNGUSER", [](Args a) {
    CHNGUSER(text_arg(a, 1));
    return Value();
  });
}

}  // namespace kpr
