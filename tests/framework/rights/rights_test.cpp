// The rights registry: its tables made empty, the check of a function with
// its first registration and a revoked grant, the passwords (new form,
// change, removal, an older plain form replaced at login), the login, the
// check lists and the users screen.
#include <gmock/gmock.h>

#include <functional>

#include "framework/data_sets/locking.h"
#include "framework/rights/rights_registry.h"
#include "tests/framework/login/login_fixture.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/registers.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class Rights : public testing::LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    reset_rights_registry();
    ERASECHECKED();
    ALWORKINIT();
    register_locking_functions();
    register_register_functions();
    register_form_register_functions();
    register_rights_registry_functions();
    functions::add("QEVMCHOICE_REAL", functions::find("QEVMCHOICE")->fn);
    // Plain messages are noted and closed at once; questions and forms wait
    // for the script.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      alerts.push_back(arg(a, 1).is_text() ? cp::to_utf8(arg(a, 1).text()) : std::string());
      return arg(a, 2).is_nil() ? Value(1) : MYALERT_fn(a);
    });
    EWGRCLEAR();
    MW_LINIA(Value(2));
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
    for (const char* name : {"TUZ", "TUPR", "TG", "TNFG"}) ASSERT_TRUE(SYSFILEINIT(name)) << name;
  }
  void TearDown() override {
    EWGRCLEAR();
    reset_rights_registry();
    LoginTest::TearDown();
  }

  // Appends a row to a registry table (opened by name for the time).
  void row(const char* name, std::initializer_list<std::pair<const char*, std::string>> values) {
    RegistryTable t(name);
    ASSERT_GT(t.area(), 0);
    table::AreaScope scope(t.area());
    ASSERT_TRUE(ADDREC(false));
    for (auto& [f, v] : values) table::current().put(f, Value(v));
    table::current().commit();
    table::current().unlock();
  }

  // The rows of a registry table as "field|field|..." texts, trimmed.
  std::vector<std::string> rows_of(const char* name) {
    RegistryTable t(name);
    std::vector<std::string> out;
    if (!t.area()) return out;
    table::Area& a = table::area(t.area());
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip()) {
      std::string line;
      for (int f = 1; f <= a.field_count(); ++f)
        line += (f > 1 ? "|" : "") + std::string(alltrim(a.get(f).text()));
      out.push_back(line);
    }
    return out;
  }

  // Makes the TUZ row of a PESEL the registry user, TUZ left open.
  void become(const std::string& pesel) {
    int tuz = QEVOPEN("TUZ");
    ASSERT_GT(tuz, 0);
    table::Area& a = table::area(tuz);
    a.set_order(2);
    ASSERT_TRUE(a.seek(Value(padr(pesel, 11)), false));
    SOUSET();
  }

  std::string stored_password(const std::string& pesel) { return GETPASSWD(pesel); }

  // Types a password into the masked entry.
  void type(const std::string& text) {
    for (char ch : text) con->script_keys({int(static_cast<unsigned char>(ch))});
    con->script_keys({key::Enter});
  }
};

TEST_F(Rights, InitialisingMakesTheFourTablesEmptyAfterTheQuestion) {
  row("TUZ", {{"PESEL", "1"}, {"SYMBOL", "ADAM"}});
  // "Rezygnacja" keeps them; "Kontynuacja" makes them anew.
  con->script_keys({key::Right, key::Enter});
  SOUINIT();
  EXPECT_EQ(rows_of("TUZ").size(), 1u);
  con->script_keys({key::Enter});
  SOUINIT();
  EXPECT_TRUE(rows_of("TUZ").empty());
  for (const char* f : {"TUZ.DBF", "TUPR.DBF", "TG.DBF", "TNFG.DBF", "TUZSMB.NTX", "TUZPESEL.NTX", "TUPRS.NTX",
                        "TUPRG.NTX", "TGF.NTX", "TGG.NTX", "TNFF.NTX", "TNFN.NTX"})
    EXPECT_TRUE(fs::exists(install / f)) << f;
  EXPECT_TRUE(saw("Tabele systemu obsługi użytkowników zostały zainicjowane poprawnie."));
  EXPECT_TRUE(SYSFILEEXIST("TG"));
  EXPECT_FALSE(SYSFILEINIT("XYZ"));
}

TEST_F(Rights, InitialisingLeavesATableAnotherWorkstationHasOpen) {
  row("TUZ", {{"PESEL", "1"}, {"SYMBOL", "ADAM"}});
  testing::OtherWorkstation other([](const std::function<void(bool)>& holding) {
    holding(QEVOPEN("TUZ") > 0);
    return 0;
  });
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(SYSFILEINIT("TUZ"));
  other.release();
  EXPECT_EQ(rows_of("TUZ").size(), 1u);
  EXPECT_TRUE(SYSFILEINIT("TUZ"));
  EXPECT_TRUE(rows_of("TUZ").empty());
}

TEST_F(Rights, AFunctionCheckedFirstIsRegisteredAndGrantedToTheGroup) {
  row("TUZ", {{"PESEL", "11111111111"}, {"SYMBOL", "ADAM"}});
  row("TUZ", {{"PESEL", "22222222222"}, {"SYMBOL", "EWA"}});
  row("TUPR", {{"PESEL", "11111111111"}, {"GRUPA", "G1"}});
  become("11111111111");
  EXPECT_TRUE(CHECKIDFUN("F1", "G1", "Funkcja pierwsza", "Grupa pierwsza"));
  EXPECT_THAT(rows_of("TNFG"), ::testing::UnorderedElementsAre("F|F1|Funkcja pierwsza", "G|G1|Grupa pierwsza"));
  EXPECT_THAT(rows_of("TG"), ::testing::ElementsAre("G1|F1"));
  EXPECT_FALSE(saw("Brak uprawnień do wykonania funkcji"));
  // Another user, outside the group.
  become("22222222222");
  EXPECT_FALSE(CHECKIDFUN("F1", "G1", "Funkcja pierwsza", "Grupa pierwsza"));
  EXPECT_TRUE(saw("Brak uprawnień do wykonania funkcji"));
  // An administrator takes the grant away: it does not come back.
  {
    RegistryTable tg("TG");
    table::Area& a = table::area(tg.area());
    a.go_top();
    table::AreaScope scope(tg.area());
    ASSERT_TRUE(LOCKREC(false));
    a.delete_record();
    a.commit();
    a.unlock();
  }
  become("11111111111");
  EXPECT_FALSE(CHECKIDFUN("F1", "G1", "Funkcja pierwsza", "Grupa pierwsza"));
  EXPECT_TRUE(CHECKIDFUN("F2", "G1", "Funkcja druga", ""));
  EXPECT_FALSE(CHECKIDFUN("F1", "G1", "Funkcja pierwsza", "Grupa pierwsza"));
}

TEST_F(Rights, WithoutItsTablesTheCheckRefuses) {
  for (const char* f : {"TG.DBF", "TNFG.DBF"}) fs::remove(install / f);
  EXPECT_FALSE(CHECKIDFUN("F1", "G1", "", ""));
  EXPECT_TRUE(saw("Brak uprawnień do wykonania funkcji"));
}

// The stored form the PESEL salted before the form carried its own salt,
// made here from the derivation the forms are made with.
std::string pesel_salted_form(const std::string& password, const std::string& pesel) {
  unsigned char out[16];
  derive_password_bytes(password, "kpr.tuz:" + pesel, out);
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789./";
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits = (bits << 8) | out[i];
  std::string form(1, '\x01');
  for (int i = 0; i < 7; ++i) form.push_back(digits[(bits >> (6 * i)) & 63]);
  return form;
}

TEST_F(Rights, StoredPasswordFormsHideThePasswordAndDependOnNoOtherField) {
  const std::string a = registry_password_form("tajne");
  EXPECT_EQ(a.size(), 8u);
  EXPECT_THAT(a, Not(HasSubstr("tajne")));
  // Each form has its salt: the same password twice is stored twice apart.
  const std::string b = registry_password_form("tajne");
  EXPECT_NE(a, b);
  for (const std::string& form : {a, b}) {
    EXPECT_TRUE(registry_password_matches("tajne", form, "11111111111"));
    EXPECT_TRUE(registry_password_matches("tajne", form, "22222222222"));
    EXPECT_FALSE(registry_password_matches("tajnf", form, "11111111111"));
    EXPECT_FALSE(registry_password_matches("", form, "11111111111"));
  }
  const std::string older = pesel_salted_form("tajne", "11111111111");
  struct Case {
    std::string stored;
    bool empty, plain, outdated;
  } cases[] = {{"        ", true, false, false}, {"", true, false, false}, {"TAJNE   ", false, true, true},
               {a, false, false, false},         {older, false, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(EMPTYPASSWD(Value(c.stored)), c.empty) << c.stored;
    EXPECT_EQ(is_plain_password_form(c.stored), c.plain) << c.stored;
    EXPECT_EQ(is_outdated_password_form(c.stored), c.outdated) << c.stored;
  }
  EXPECT_EQ(registry_password_form(""), "        ");
  EXPECT_TRUE(registry_password_matches("TAJNE", "TAJNE   ", "1"));
  EXPECT_FALSE(registry_password_matches("tajne", "TAJNE   ", "1"));
  // The older derived form is still checked with the user's PESEL.
  EXPECT_TRUE(registry_password_matches("tajne", older, "11111111111"));
  EXPECT_FALSE(registry_password_matches("tajne", older, "22222222222"));
}

TEST_F(Rights, ChangingThePasswordChecksTheOldOneAndCanRemoveIt) {
  row("TUZ", {{"PESEL", "11111111111"}, {"SYMBOL", "ADAM"}, {"HASLO", "TAJNE"}});
  become("11111111111");
  // A wrong old password stops the change.
  type("ZLE");
  NEWPASSWD();
  EXPECT_TRUE(saw("Niestety, hasło nie odpowiada istniejącemu."));
  EXPECT_EQ(stored_password("11111111111"), "TAJNE   ");
  // Esc at the new password leaves it as it was.
  type("TAJNE");
  con->script_keys({key::Esc});
  NEWPASSWD();
  EXPECT_EQ(stored_password("11111111111"), "TAJNE   ");
  // A new one is kept only in its form.
  type("TAJNE");
  type("nowe");
  NEWPASSWD();
  const std::string form = stored_password("11111111111");
  EXPECT_TRUE(registry_password_matches("nowe", form, "11111111111"));
  EXPECT_FALSE(is_outdated_password_form(form));
  // An empty one removes it.
  type("nowe");
  type("");
  NEWPASSWD();
  EXPECT_TRUE(saw("Hasło zostało usunięte."));
  EXPECT_TRUE(EMPTYPASSWD(Value(stored_password("11111111111"))));
}

// A password kept as typed, or in the form the PESEL salted, logs in once
// and is put into the current form then.
TEST_F(Rights, LoginReplacesAnOutdatedPasswordForm) {
  for (const std::string& older : {std::string("TAJNE"), pesel_salted_form("TAJNE", "11111111111")}) {
    SCOPED_TRACE(older[0] == '\x01' ? "PESEL-salted" : "as typed");
    ASSERT_TRUE(SYSFILEINIT("TUZ"));
    row("TUZ", {{"PESEL", "11111111111"}, {"SYMBOL", "ADAM"}, {"HASLO", older}});
    row("TUZ", {{"PESEL", "22222222222"}, {"SYMBOL", "EWA"}});
    auto login = [&](const std::string& symbol, const std::string& password) {
      type(symbol);
      if (!password.empty()) type(password);
      return LOGIN();
    };
    EXPECT_FALSE(login("ADAM", "ZLE"));
    EXPECT_EQ(stored_password("11111111111"), padr(older, 8));
    EXPECT_TRUE(login("ADAM", "TAJNE"));
    EXPECT_EQ(GETUSERPESEL(), "11111111111");
    const std::string form = stored_password("11111111111");
    EXPECT_FALSE(is_outdated_password_form(form));
    EXPECT_TRUE(registry_password_matches("TAJNE", form, ""));
    EXPECT_TRUE(login("ADAM", "TAJNE"));
    EXPECT_EQ(stored_password("11111111111"), form);
    // No password: in at once; an unknown symbol: refused.
    EXPECT_TRUE(login("EWA", ""));
    EXPECT_FALSE(login("OLA", ""));
    EXPECT_TRUE(saw("Użytkownik OLA nie jest uprawniony do obsługi systemu."));
    EXPECT_EQ(table::area_of("TUZ"), 0);
  }
}

TEST_F(Rights, TheGroupCheckListSavesTheMarksOfAUser) {
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G1"}, {"NAZWA", std::string("Księgowość"_cp)}});
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G2"}, {"NAZWA", "Kadry"}});
  row("TNFG", {{"WSKAZNIK", "F"}, {"SYMBOL", "F1"}, {"NAZWA", "Wydruk"}});
  row("TNFG", {{"WSKAZNIK", "F"}, {"SYMBOL", "F2"}, {"NAZWA", std::string("Zamknięcie"_cp)}});
  row("TG", {{"GRUPA", "G1"}, {"FUNKCJA", "F2"}});
  row("TUPR", {{"PESEL", "11111111111"}, {"GRUPA", "G2"}});
  // Space on G1, down, Space on G2 (it was marked), Enter.
  con->script_keys({' ', key::Down, ' ', key::Enter});
  EXPECT_EQ(UZGR(Value("11111111111"), "TUPR", "ADAM", "Adam Nowak", "G", "U", 1), 2);
  EXPECT_THAT(rows_of("TUPR"), ::testing::ElementsAre("11111111111|G1"));
  // Tab shows the functions of the group, marked by its grants, read only;
  // Esc leaves without saving.
  std::vector<std::string> titles, items;
  functions::add("QEVMCHOICE", [&](std::span<Value> a) -> Value {
    titles.push_back(cp::to_utf8(a[3].text()));
    Value r = functions::call("QEVMCHOICE_REAL", a);
    for (const Value& it : a[2].arr())
      items.push_back(cp::to_utf8(std::string(rtrim(it.arr()[0].text()))) + (it.arr()[2].logical() ? " *" : ""));
    return r;
  });
  con->script_keys({key::Tab, ' ', key::Esc, key::Esc});
  UZGR(Value("11111111111"), "TUPR", "ADAM", "Adam Nowak", "G", "U", 1);
  EXPECT_THAT(titles, ::testing::ElementsAre("Grupy, do których należy;Adam Nowak [ADAM];zostały zaznaczone.",
                                             "Funkcje należące do grupy G1;zostały zaznaczone."));
  EXPECT_THAT(items, ::testing::ElementsAre("F1         Wydruk *", "F2         Zamknięcie *",
                                            "G1         Księgowość *", "G2         Kadry"));
  EXPECT_THAT(rows_of("TUPR"), ::testing::ElementsAre("11111111111|G1"));
  EXPECT_THAT(rows_of("TG"), ::testing::ElementsAre("G1|F2"));
}

TEST_F(Rights, TheGroupCheckListOfAFunctionSavesItsGrants) {
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G1"}, {"NAZWA", "Kadry"}});
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G2"}, {"NAZWA", "Szef"}});
  row("TNFG", {{"WSKAZNIK", "F"}, {"SYMBOL", "F1"}, {"NAZWA", "Wydruk"}});
  row("TNFG", {{"WSKAZNIK", "F"}, {"SYMBOL", "F2"}, {"NAZWA", "Zestawienie"}});
  row("TG", {{"GRUPA", "G1"}, {"FUNKCJA", "F1"}});
  row("TG", {{"GRUPA", "G1"}, {"FUNKCJA", "F2"}});
  // G1 taken away from F1, G2 given.
  con->script_keys({' ', key::Down, ' ', key::Enter});
  UZGR(Value("F1"), "TG", "F1", "Wydruk", "G", "F", 1);
  EXPECT_THAT(rows_of("TG"), ::testing::UnorderedElementsAre("G1|F2", "G2|F1"));
  // The functions of a group are shown, not saved.
  con->script_keys({' ', key::Enter});
  EXPECT_EQ(UZGR(Value("G1"), "TG", "G1", "Kadry", "F", "G", 2), 1);
  EXPECT_THAT(rows_of("TG"), ::testing::UnorderedElementsAre("G1|F2", "G2|F1"));
}

TEST_F(Rights, TheUsersScreenShowsTheUsersAndOpensTheirGroups) {
  row("TUZ", {{"PESEL", "11111111111"}, {"SYMBOL", "ADAM"}, {"NAZWISKO", "Nowak"}, {"IMIE", "Adam"}});
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G1"}, {"NAZWA", std::string("Księgowość"_cp)}});
  row("TUPR", {{"PESEL", "11111111111"}, {"GRUPA", "G1"}});
  std::vector<std::string> titles;
  std::string screen;
  functions::add("QEVMCHOICE", [&](std::span<Value> a) -> Value {
    titles.push_back(cp::to_utf8(a[3].text()));
    screen = con->screen_dump();
    return Value(0);
  });
  // F7 opens the groups of the current user; Esc leaves.
  make_users();
  // The screen is the register of F2 among the registry's registers.
  USTEWSOU();
  con->script_keys({key::F7, key::Esc});
  EWGRDO(Value(-1));
  EXPECT_THAT(titles, ::testing::ElementsAre("Grupy, do których należy;Nowak Adam [ADAM];zostały zaznaczone."));
  for (const char* text : {"Ewidencja uzytkowników", "PESEL", "Symbol", "Nazwisko", "Imie",
                           "Grupy, do których należy użytkownik", "11111111111", "ADAM", "G1", "Księgowość", "╔", "┌"})
    EXPECT_THAT(screen, HasSubstr(text));
  for (const char* alias : {"TUZ", "TUPR", "TG", "TNFG"}) EXPECT_EQ(table::area_of(alias), 0) << alias;
}

// An administrator corrects a user's PESEL in the users screen
// ("Aktualizuj"): the password set before still logs in, and "Hasło
// użytkownika" still takes it as the old one.
TEST_F(Rights, CorrectingThePeselKeepsThePassword) {
  row("TUZ", {{"PESEL", "11111111111"}, {"SYMBOL", "ADAM"}, {"NAZWISKO", "Nowak"}, {"IMIE", "Adam"}});
  become("11111111111");
  type("tajne");
  NEWPASSWD();
  QEVCLOSE("TUZ");
  make_users();
  USTEWSOU();
  con->script_keys({'A'});
  con->script_text("11111111112");
  con->script_keys({key::PgDn, key::Esc});
  EWGRDO(Value(-1));
  EXPECT_THAT(rows_of("TUZ"), ::testing::ElementsAre(::testing::StartsWith("11111111112|ADAM|Nowak|Adam|")));
  type("ADAM");
  type("tajne");
  EXPECT_TRUE(LOGIN());
  EXPECT_EQ(GETUSERPESEL(), "11111111112");
  become("11111111112");
  type("tajne");
  type("nowe");
  NEWPASSWD();
  EXPECT_FALSE(saw("Niestety, hasło nie odpowiada istniejącemu."));
  EXPECT_TRUE(registry_password_matches("nowe", stored_password("11111111112"), ""));
}

TEST_F(Rights, TheFunctionsScreenShowsGrantsAndHidesTheirCommands) {
  row("TNFG", {{"WSKAZNIK", "F"}, {"SYMBOL", "F1"}, {"NAZWA", "Wydruk"}});
  row("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "G1"}, {"NAZWA", std::string("Księgowość"_cp)}});
  row("TG", {{"GRUPA", "G1"}, {"FUNKCJA", "F1"}});
  std::vector<std::string> titles, screens;
  functions::add("QEVMCHOICE", [&](std::span<Value> a) -> Value {
    titles.push_back(cp::to_utf8(a[3].text()));
    screens.push_back(con->screen_dump());
    return Value(0);
  });
  // Alone among the registers, so that F2 moves between its parts.
  EWGRADD(key::F3, Value::block([](std::span<Value>) { FGEWID(1); return Value(); }));
  // F7 on the function, F2 to its grants, F7 again, Esc.
  con->script_keys({key::F7, key::F2, key::F7, key::Esc});
  EWGRDO(Value(key::F3));
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_THAT(titles, Contains("Grupy uprawnione do wykonania;Wydruk [F1];zostały zaznaczone."));
  for (const char* text : {"Ewidencja funkcji", "Wskaźnik", "Funkcja", "F1", "Wydruk",
                           "Grupy, do których należy funkcja", "G1", "Dopisz"})
    EXPECT_THAT(screens[0], HasSubstr(text));
  // The active part has the double frame.
  EXPECT_THAT(screens[0], HasSubstr("╔═Wskaźnik"));
  EXPECT_THAT(screens[1], HasSubstr("┌─Wskaźnik"));
  EXPECT_THAT(screens[1], HasSubstr("╔════"));
  EXPECT_THAT(screens[1], Not(HasSubstr("Dopisz")));
  EXPECT_THAT(screens[1], Not(HasSubstr("Kasuj")));
}

TEST_F(Rights, ImportTakesTheFamilysUsersOnce) {
  make_users();
  int tuz = QEVOPEN("TUZ");
  ASSERT_GT(tuz, 0);
  GETVANTUZ();
  EXPECT_THAT(rows_of("TUZ"), ::testing::ElementsAre("1|ADAM|Adam Nowak||", "2|EWA|Ewa Kowalska||",
                                                     "3|ZENON|Zenon Nieczynny||", "4|OLA|Ola Bez Praw||"));
  GETVANTUZ();
  EXPECT_EQ(rows_of("TUZ").size(), 4u);
}

}  // namespace
}  // namespace kpr
