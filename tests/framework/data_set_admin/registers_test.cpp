// The registers and forms of the registry through scripted keys: the
// branch form, a new branch with its first data set, the class form's
// name and path checks, and the branches and sets of a user.
#include "tests/framework/data_set_admin/admin_fixture.h"

#include "data/table_access.h"
#include "framework/module_identity.h"
#include "tests/ui/ui_fixture.h"
#include "ui/help/help.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;

class Registers : public AdminTest {};

// The screen of a register as it waits for its first key.
std::string first_screen(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(Registers, MarkedRowsShowTheMark) {
  marks().branches.insert(1);
  marks().classes.insert(1);
  const std::string branches = first_screen(SETDRVRSET);
  EXPECT_NE(branches.find("Obsługa oddziałów"), std::string::npos) << branches;
  EXPECT_NE(branches.find("!DEMO"), std::string::npos) << branches;
  EXPECT_NE(branches.find("Składowe Weryfikacja Raport Dopisz Aktualizuj Kasuj Zakończ"), std::string::npos)
      << branches;
  Registry r;
  ASSERT_TRUE(find_number(area(kHeads), "SET", 1));
  const std::string groups = first_screen(EWIITEM);
  EXPECT_NE(groups.find("!Księga podatkowa - dane"), std::string::npos) << groups;
  EXPECT_NE(groups.find(" Księga podatkowa - archiw "), std::string::npos) << groups;
}

// A branch's name is shown by whole lines that fit in the row: never cut
// off in the middle of a word at the screen's edge.
TEST_F(Registers, BranchRowsShowTheNameLinesThatFitWhole) {
  const std::string branches = first_screen(SETDRVRSET);
  EXPECT_NE(branches.find("Przykładowa Firma Handlowa"), std::string::npos) << branches;
  EXPECT_EQ(branches.find("Handlowa J"), std::string::npos) << branches;
  {
    Registry r;
    ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
    ASSERT_TRUE(change_row(area(kGroups), {{"NAZWA1", Value("Firma")}, {"NAZWA2", Value("Jan Kowalski")}}));
  }
  const std::string short_name = first_screen(SETDRVRSET);
  EXPECT_NE(short_name.find("Firma Jan Kowalski"), std::string::npos) << short_name;
}

// Reached from the launcher, which is module 9, the branch register's
// commands show their hint on the status line and their text on F1: the
// demo ships them for every module, under the register's own topics.
TEST_F(Registers, TheBranchRegisterHelpsFromTheLauncher) {
  const int module = USER_SYSTEM();
  USER_SYSTEM(9);
  register_help_functions();
  SETHELPING(true);
  HLPINIT();
  ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));  // the help texts
  con->keep_waits = true;
  // The hint line is drawn while no key waits.
  con->script_pause(0.1);
  con->script({Event::fkey(1), Event::key(key::Esc)});  // on "Składowe"
  con->script_keys({key::Right, key::Right, key::Right, key::Right});
  con->script_pause(0.1);
  con->script({Event::fkey(1), Event::key(key::Esc)});  // on "Aktualizuj"
  con->script_keys({key::Esc});
  SETDRVRSET();
  USER_SYSTEM(module);
  EXPECT_EQ(con->script_left(), 0u);
  auto screen_with = [&](std::string_view text) {
    for (const std::string& s : con->at_wait)
      if (s.find(text) != std::string::npos) return s;
    return std::string();
  };
  const std::string first = screen_with("Składowe: zestawy danych oddziału");
  EXPECT_NE(kpr::testing::dump_row(first, 24).find("Składowe: zestawy danych oddziału"), std::string::npos) << first;
  EXPECT_NE(screen_with("Otwiera listę zestawów danych bieżącego oddziału"), "");
  const std::string update = screen_with("Poprawia dane oddziału: nazwę, adres, NIP, nagłówek");
  EXPECT_NE(kpr::testing::dump_row(update, 24).find("F1-POMOC"), std::string::npos) << update;
  EXPECT_NE(screen_with("do nagłówków wydruków (\"Aktualizuj nagłówek formularza\"); PgDn"), "");
}

TEST_F(Registers, BranchFormChecksTheCodeAndMakesTheDirectory) {
  Registry r;
  ASSERT_TRUE(append_row(area(kGroups), {{"SETGROUP", Value("")}, {"GROUP", Value(7)}}));
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 7));
  con->script_keys({key::PgDn, key::Enter});
  con->script_text("nowyoddzial");
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_text("Firma");
  con->script_keys({key::PgDn, key::Right, key::Enter});
  EXPECT_TRUE(SETDRVRMG());
  EXPECT_TRUE(saw("Nazwa oddziału musi być podana!"));
  EXPECT_TRUE(saw("Brak katalogu: \\TQ\\NOWYODDZ\\;Utworzyć?"));
  EXPECT_TRUE(saw("Uwaga, pusty nagłówek formularza!"));
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 7));
  EXPECT_EQ(text(kGroups, "SETGROUP"), "NOWYODDZIAL");
  EXPECT_EQ(text(kGroups, "NAME"), "NOWYODDZIAL");
  EXPECT_EQ(text(kGroups, "PATH"), "\\TQ\\NOWYODDZ\\");
  EXPECT_EQ(text(kGroups, "NAZWA1"), "Firma");
  EXPECT_TRUE(fs::is_directory(root / "C" / "TQ" / "NOWYODDZ"));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Registers, EmptyFormHeaderIsTakenFromTheBranchName) {
  Registry r;
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
  ASSERT_TRUE(change_row(area(kGroups), {{"NAZWAF1", Value("")}}));
  // OK; "Aktualizuj" the empty header; in the header editor down to
  // "Pobierz nazwę" (the dialog shows the new lines), OK; OK on the
  // branch form again.
  con->script_keys({key::PgDn, key::Enter});
  for (int i = 0; i < 7; ++i) con->script_keys({key::Down});
  con->script_keys({key::Enter, key::PgDn, key::PgDn});
  EXPECT_TRUE(SETDRVRMG());
  EXPECT_TRUE(saw("Uwaga, pusty nagłówek formularza!"));
  EXPECT_TRUE(saw("Podaj nagłówek formularza:"));
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
  EXPECT_EQ(text(kGroups, "NAZWAF1"), std::string("Przykładowa Firma Handlowa"_cp));
  EXPECT_EQ(text(kGroups, "NAZWAF2"), "Jan Kowalski");
  EXPECT_EQ(text(kGroups, "NAZWAF3"), "");
  EXPECT_EQ(text(kGroups, "NAZWAF4"), std::string("ul. Marszałkowska 1 Warszawa 00-950"_cp));
  EXPECT_EQ(text(kGroups, "NAZWAF5"), "Tel: 22 000 00 00");

  // "Aktualizuj nagłówek formularza" below the twelve fields, "Centruj",
  // OK, back up to a field (PgDn would press the button again), OK; then
  // the same with "Do lewej".
  for (int across : {8, 9}) {
    for (int i = 0; i < 12; ++i) con->script_keys({key::Down});
    con->script_keys({key::Enter});
    for (int i = 0; i < across; ++i) con->script_keys({key::Down});
    con->script_keys({key::Enter, key::PgDn, key::Up, key::PgDn});
    EXPECT_TRUE(SETDRVRMG());
    ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
    const std::string line = area(kGroups).get("NAZWAF2").text();
    EXPECT_EQ(line.find("Jan Kowalski"), across == 8 ? 24u : 0u) << across;
  }
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Registers, BranchCodeOfAnotherBranchIsRefused) {
  Registry r;
  ASSERT_TRUE(append_row(area(kGroups), {{"SETGROUP", Value("")}, {"GROUP", Value(7)}}));
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 7));
  con->script_text("demo");
  con->script_keys({key::Enter, key::Enter});
  con->script_text("Firma");
  con->script_keys({key::PgDn, key::Enter, key::Esc});
  EXPECT_FALSE(SETDRVRMG());
  EXPECT_TRUE(saw("Powtórzenie wartości pola!"));
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 7));
  EXPECT_EQ(text(kGroups, "SETGROUP"), "");
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Registers, NewBranchGetsTheNextNumberAndItsFirstSetVerified) {
  con->script_keys({'D'});
  con->script_text("drugi");
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_text("Druga firma");
  con->script_keys({key::PgDn, key::Right, key::Enter});
  // "Tak" to the first set, the ledger module among the family's.
  con->script_keys({key::Enter});
  for (int i = 0; i < 11; ++i) con->script_keys({key::Down});
  con->script_keys({key::Space, key::Enter});
  // The ledger group from the demo set ("Wybierz", its one candidate),
  // then every other group from it ("Wszystkie"); the register ends.
  con->script_keys({key::Enter, key::Enter, key::Right, key::Enter, key::Esc});
  SETDRVRSET();
  EXPECT_TRUE(saw("Dopisano nowy oddział: DRUGI;Czy stworzyć zestaw danych dla oddziału?"));
  EXPECT_TRUE(saw("W ścieżce: \\TQ\\DRUGI\\KPR\\;brak grupy danych typu: Księga podatkowa - dane"));
  EXPECT_EQ(con->script_left(), 0u);

  Registry r;
  ASSERT_TRUE(go(kGroups, [](table::Area& a) { return text_of(a, "SETGROUP") == "DRUGI"; }));
  EXPECT_EQ(number(kGroups, "GROUP"), 2);
  EXPECT_EQ(text(kGroups, "PATH"), "\\TQ\\DRUGI\\");
  ASSERT_TRUE(go(kHeads, [](table::Area& a) { return text_of(a, "SETGROUP") == "DRUGI"; }));
  EXPECT_EQ(number(kHeads, "SET"), 2);
  EXPECT_EQ(text(kHeads, "NAME"), "DRUGI");
  EXPECT_EQ(text(kHeads, "SYSTEMS"), "15");
  table::Area& it = area(kItems);
  int items = 0;
  for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == 2; })) {
    it.go_to(rec);
    ++items;
    EXPECT_GT(number_of(it, "CLASS"), 0) << text_of(it, "TYPE");
  }
  EXPECT_EQ(items, 7);
  EXPECT_TRUE(FINDFILES("\\TQ\\DRUGI\\KPR\\", member_list("15_KPR")));
  EXPECT_TRUE(FINDFILES("\\TQ\\DRUGI\\KLIENCI\\", member_list("04_BA0")));
  EXPECT_FALSE(marks().any());
}

TEST_F(Registers, ChangedCodeTakesTheBranchsSetsAlong) {
  // "Aktualizuj" on the demo branch: a new code over the old one, the
  // rest as it is.
  con->script_keys({'A'});
  con->script_text("DEMO2");
  con->script_keys({key::PgDn, key::Esc});
  SETDRVRSET();
  EXPECT_EQ(con->script_left(), 0u);
  Registry r;
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
  EXPECT_EQ(text(kGroups, "SETGROUP"), "DEMO2");
  ASSERT_TRUE(find_number(area(kHeads), "SET", 1));
  EXPECT_EQ(text(kHeads, "SETGROUP"), "DEMO2");
}

TEST_F(Registers, DeletedBranchTakesItsSetsAndTheirGroups) {
  // "Kasuj", "Kasowanie".
  con->script_keys({'K', key::Up, key::Enter, key::Esc});
  SETDRVRSET();
  EXPECT_EQ(con->script_left(), 0u);
  Registry r;
  EXPECT_TRUE(rows_where(area(kGroups), [] { return true; }).empty());
  EXPECT_TRUE(rows_where(area(kHeads), [] { return true; }).empty());
  EXPECT_TRUE(rows_where(area(kItems), [] { return true; }).empty());
  // The directories' classes stay for another set.
  EXPECT_FALSE(rows_where(area(kClasses), [] { return true; }).empty());
}

TEST_F(Registers, ClassFormRefusesAUsedNameAndWarnsOfAUsedPath) {
  Registry r;
  ASSERT_TRUE(demo_item("15_KPR"));
  const int classes_before = int(rows_where(area(kClasses), [] { return true; }).size());
  // "Dopisz": the name of the demo's ledger class is refused; Esc ends
  // the adding.
  con->script_keys({'D'});
  con->script_text("Księga podatkowa - dane");
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Esc});
  // Again: a new name over the demo's ledger directory is accepted after
  // the warning.
  con->script_keys({'D'});
  con->script_text("NOWA");
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Esc, key::Esc});
  EWICLASS();
  EXPECT_TRUE(saw("Nazwa już wykorzystywana przez; ten typ danych!"));
  EXPECT_TRUE(saw("Ścieżka już wykorzystywana przez; ten typ danych!"));
  EXPECT_EQ(int(rows_where(area(kClasses), [] { return true; }).size()), classes_before + 1);
  ASSERT_TRUE(go(kClasses, [](table::Area& a) { return text_of(a, "NAME") == "NOWA"; }));
  EXPECT_EQ(text(kClasses, "TYPE"), "15_KPR");
  EXPECT_EQ(text(kClasses, "PATH"), "C:\\TQ\\DEMO\\KPR\\");
  EXPECT_GT(number(kClasses, "CLASS"), 0);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Registers, NewSetOfTheBranchTakesItsDirectories) {
  Registry r;
  ASSERT_TRUE(find_number(area(kGroups), "GROUP", 1));
  // "Dopisz": symbol and name in the row, then the ledger module.
  con->script_keys({'D'});
  con->script_text("ab");
  con->script_keys({key::Enter});
  con->script_text("Nowy zestaw");
  con->script_keys({key::Enter});
  for (int i = 0; i < 11; ++i) con->script_keys({key::Down});
  con->script_keys({key::Space, key::Enter, key::Esc, key::Esc});
  EWIHEAD();
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_TRUE(find_number(area(kHeads), "SET", 2));
  EXPECT_EQ(text(kHeads, "SETGROUP"), "DEMO");
  EXPECT_EQ(text(kHeads, "SYMBOL"), "AB");
  EXPECT_EQ(text(kHeads, "NAME"), "Nowy zestaw");
  EXPECT_EQ(text(kHeads, "SYSTEMS"), "15");
  table::Area& it = area(kItems);
  int items = 0;
  for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == 2; })) {
    it.go_to(rec);
    ++items;
    const std::string type = text_of(it, "TYPE");
    const int cls = number_of(it, "CLASS");
    ASSERT_TRUE(demo_item(type));
    EXPECT_EQ(cls, number(kItems, "CLASS")) << type;
  }
  EXPECT_EQ(items, 7);
}

TEST_F(Registers, ClassChosenOrDeletedInTheClassRegister) {
  Registry r;
  ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(60)}, {"NAME", Value("INNA")}, {"TYPE", Value("15_KPR")},
                                          {"PATH", Value("C:\\TQ\\DEMO\\KPR\\")}}));
  ASSERT_TRUE(demo_item("15_KPR"));
  const int demo_class = number(kItems, "CLASS");
  // "INNA" comes first by name: "Wybierz" gives it to the item and ends.
  con->script_keys({'W'});
  EWICLASS();
  ASSERT_TRUE(demo_item("15_KPR"));
  EXPECT_EQ(number(kItems, "CLASS"), 60);
  // "Kasuj", "Kasowanie" on it: the item has no class.
  con->script_keys({'K', key::Up, key::Enter, key::Esc});
  EWICLASS();
  EXPECT_FALSE(find_number(area(kClasses), "CLASS", 60));
  ASSERT_TRUE(demo_item("15_KPR"));
  EXPECT_EQ(number(kItems, "CLASS"), 0);
  EXPECT_TRUE(find_number(area(kClasses), "CLASS", demo_class));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Registers, UserGetsTheChosenBranchesAndSets) {
  Registry r;
  ASSERT_TRUE(append_row(area(kGroups), {{"SETGROUP", Value("DRUGI")}, {"NAME", Value("Drugi")}, {"GROUP", Value(2)},
                                         {"PATH", Value("C:\\TQ\\DRUGI\\")}}));
  ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(2)}, {"NAME", Value("Drugi zestaw")}, {"SYSTEMS", Value("15")},
                                        {"SETGROUP", Value("DRUGI")}}));
  ASSERT_TRUE(OPENUSER());
  table::Area& uz = table::area(table::area_of(kUsersAlias));
  ASSERT_TRUE(find_row(uz, [&] { return text_of(uz, "IDENT") == "ADMIN"; }));
  // The demo branch is chosen already: off with it, the second one on,
  // and its one set.
  con->script_keys({key::Space, key::Down, key::Space, key::Enter, key::Space, key::Enter});
  EXPECT_TRUE(SETDRVRUSER());
  EXPECT_TRUE(saw("Oddzialy dla: ADMIN Administrator"));
  EXPECT_TRUE(saw("Zestawy danych dla: ADMIN Administrator"));
  EXPECT_EQ(text_of(uz, "GROUPS"), "2");
  EXPECT_EQ(text_of(uz, "SETS"), "2");

  // Esc among the sets goes back to the branches; no branch clears both.
  con->script_keys({key::Space, key::Down, key::Space, key::Enter, key::Esc, key::Down, key::Space, key::Enter});
  EXPECT_TRUE(SETDRVRUSER());
  EXPECT_EQ(text_of(uz, "GROUPS"), "");
  EXPECT_EQ(text_of(uz, "SETS"), "");
  EXPECT_EQ(con->script_left(), 0u);
}

}  // namespace
}  // namespace kpr::testing
