// The finer rights registry of the family: users, groups of rights and
// named functions, in four tables of the installation directory opened by
// name. A user may run a function when one of his groups is granted it.
// Nothing in this module's menus reaches it; the family's other programs
// and the tests do.
//
//   TUZ  "TUZ.DBF"   users: PESEL, SYMBOL, NAZWISKO, IMIE, HASLO
//   TUPR "TUPR.DBF"  memberships: PESEL, GRUPA
//   TG   "TG.DBF"    grants: GRUPA, FUNKCJA
//   TNFG "TNFG.DBF"  names: WSKAZNIK ("F" function, "G" group), SYMBOL, NAZWA
//
// The screens run on the form register and the check list (QEVMCHOICE) of
// the screen toolkit, reached by name.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// The by-name table definitions of the four tables (nil for other names).
Value VANT_SOU(std::string_view name);

// Opens a registry table by name for the time of a scope when it is not
// open yet, and closes it again at the scope's end only then.
class RegistryTable {
 public:
  // Mode letters of the opener ("E": silently).
  explicit RegistryTable(std::string name, std::string mode = {});
  ~RegistryTable();
  RegistryTable(const RegistryTable&) = delete;
  RegistryTable& operator=(const RegistryTable&) = delete;
  // The work area; 0 when the table could not be opened.
  int area() const { return area_; }

 private:
  std::string name_;
  int area_ = 0;
  bool opened_here_ = false;
};

// The current registry user: {PESEL, SYMBOL, NAZWISKO, IMIE, HASLO} of a
// TUZ row, set from the current TUZ row.
void SOUSET();
std::string GETUSERPESEL();

// Whether the registry user may run the function; a function checked for
// the first time is registered and granted to the group.
bool CHECKIDFUN(std::string_view function, std::string_view group, std::string_view function_name,
                std::string_view group_name);

// --- Passwords -------------------------------------------------------------

// The stored form of a password: 8 blanks for the empty password;
// otherwise a marker byte that no typed character can be, a random salt of
// 2 characters and 5 characters derived from the password (slow, salted
// with that salt and the installation's secret). It depends on no other
// field of the user, so correcting the PESEL or the symbol keeps the
// password. Each call gives a new salt.
std::string registry_password_form(std::string_view password);
// The form is an older one: the password as typed, padded to 8.
bool is_plain_password_form(std::string_view stored);
// The form is one the next login replaces: the password as typed, or the
// earlier derived form salted with the user's PESEL.
bool is_outdated_password_form(std::string_view stored);
// The typed password matches the stored form of that user (the PESEL
// counts for the earlier PESEL-salted form only).
bool registry_password_matches(std::string_view password, std::string_view stored, std::string_view pesel);

// The masked entry of 8 characters; the typed text, nil on Esc.
Value PASSWORD(std::string_view prompt);
// Asks "Wprowadź hasło." and answers whether it matches (the registry
// user's PESEL salts it).
bool LOGINPASSWD(std::string_view stored);
std::string GETPASSWD(std::string_view pesel);
bool EMPTYPASSWD(const Value& stored);
// The password change of the current TUZ row.
void NEWPASSWD();
bool LOGIN();

// --- Screens and check lists ------------------------------------------------

void USTEWSOU();
void SOUINIT();
void SOUEWID();
void FGEWID(int part);
void GETVANTUZ();
bool TESTUZ(std::string_view symbol);
bool TESTUZ0(std::string_view symbol);
// The check list of the groups or functions of a user, function or group;
// saves the marks for modes "U" and "F". Answers the check list's answer.
int UZGR(const Value& key, std::string_view table, std::string_view symbol, std::string_view name,
         std::string_view kind, std::string_view mode, int order);
void UZINGR(const Value& key, std::string_view table, std::string_view symbol, std::string_view name,
            std::string_view kind, int order);
// The TAB action of the check list: the functions of the item's group.
Value FUNCINGROUP(int item, int row, const Value& items);

// Back to no registry user; for tests.
void reset_rights_registry();

void register_rights_registry_functions();

}  // namespace kpr
