/*
 * Checks the column mask helpers directly, and drives the column definition, column register and
 * opening balance screens with scripted keys. Each screen test seeds its tables through define and
 * register_row and closes them. It then scripts the whole key sequence on con before calling the
 * screen function (DEFSUBSYNT, FK_KONTA, FK_BILO). Afterwards it reads the tables back in code
 * order and searches the recorded screens and boxes. The ColumnScreens fixture registers the
 * function groups the screens call and works inside the ledger directory, restoring the previous
 * directory on teardown.
 */
#include "ledger/columns/column_screens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ledger/columns/column_masks.h"
#include "ledger/ledger_pickers.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/sums_fixture.h"
#include "ui/lists/browse.h"
#include "print/reports/output_menu.h"
#include "print/printer.h"
#include "ui/registers/search_dialog.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

// Each case runs check_structure_mask with a limit of 5, which edits the typed mask in place and
// reports a count. Every accepted case here ends with count 5, while "####" under code "07"
// reaches 6 and is refused.
TEST(ColumnMasks, TheMaskEntryIsCheckedAndCompleted) {
  struct Case {
    std::string typed, code;
    bool accepted;
    std::string stored;  // after "##-"
    int count;
  };
  const std::vector<Case> cases = {
      {"#-#  ", "0701", true, "#-##", 5},     // padded with "#" to MEMDLK
      {" # -# ", "0701", true, "#-##", 5},    // blanks anywhere are dropped
      {"###-", "07", true, "###", 5},         // a trailing "-" goes
      {"#--", "07", true, "###", 5},
      {"####", "07", false, "", 6},           // six "#": too long
      {"#", "0", true, "#", 3},               // a one-character code: as typed
      {"", "07", true, "###", 5},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    int count = 0;
    // The count is checked for refused input too, but the edited text only where the mask was
    // accepted.
    EXPECT_EQ(check_structure_mask(text, count, c.code, 5), c.accepted) << c.typed;
    EXPECT_EQ(count, c.count) << c.typed;
    if (c.accepted) {
      EXPECT_EQ(text, c.stored) << c.typed;
    }
  }
}

TEST(ColumnMasks, TheUnusedDefinitionChecks) {
  // With the flag true, the trimmed code must fit length 4, so " 0701 " passes and "07" fails;
  // with the flag false, "07" passes.
  EXPECT_TRUE(definition_code_length_fits(true, " 0701 ", 4));
  EXPECT_FALSE(definition_code_length_fits(true, "07", 4));
  EXPECT_TRUE(definition_code_length_fits(false, "07", 4));
  // Of the listed flags, empty, blank and "T" pass, while "N" and "TT" fail.
  for (auto [flag, ok] : {std::pair{"", true}, {" ", true}, {"T", true}, {"N", false}, {"TT", false}})
    EXPECT_EQ(blank_or_t_flag(flag), ok) << flag;
}

TEST(ColumnMasks, APictureShowsTheCodeInItsMaskWithDots) {
  // RYS_PICT prefixes "@R ". With the flag true, the blank in "##-# #" is dropped; with it false,
  // "##-###" comes back padded with blanks. A 20-character mask comes back whole.
  EXPECT_EQ(RYS_PICT("##-# #", true, 13), "@R ##-##");
  EXPECT_EQ(RYS_PICT("##-###", false, 13), "@R ##-###           ");
  EXPECT_EQ(RYS_PICT(std::string(20, '#'), false, 13), "@R " + std::string(20, '#'));
  // definition_code_display fills the mask's "#" positions with the code's characters and the
  // remaining ones with dots: "07" in "##-###" gives "07-...", and "0701" in "##-#-##" gives
  // "07-0-1.".
  EXPECT_EQ(rtrim(definition_code_display("07           ", "##-###" + std::string(20, ' '))), "07-...");
  EXPECT_EQ(rtrim(definition_code_display("0701", "##-#-##")), "07-0-1.");
}

TEST(ColumnMasks, AGroupMaskTakesTheCodesOfItsPositions) {
  struct Case {
    std::string mask, code;
    bool taken;
  };
  // A "?" takes any one character, so "?7" takes 17001 and 07001 but not 18001. An empty mask
  // takes every code here, and trailing blanks are ignored. The mask is compared from the code's
  // start, so "PK?/" takes "PK1/24" but not "PK12/4". Among these codes, "0'.or..T..or.'" takes
  // only itself.
  const std::vector<Case> cases = {
      {"07?1", "07011", true},  {"07?1", "07001", false}, {"?7", "17001", true},   {"?7", "07001", true},
      {"?7", "18001", false},   {"", "16001", true},      {"07   ", "07001", true}, {"0'.or..T..or.'", "07001", false},
      {"0'.or..T..or.'", "0'.or..T..or.'", true},         {"PK?/", "PK1/24", true}, {"PK?/", "PK12/4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(group_mask_matches(c.mask, c.code), c.taken) << c.mask << " " << c.code;
}

}  // namespace

namespace {

// Extends SumsFixture with the screen function groups and a working directory switch; the helpers
// below seed the two column tables and read them back.
struct ColumnScreens : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    register_column_mask_functions();
    register_column_screen_functions();
    register_ledger_picker_functions();
    register_search_dialog_functions();
    kpr::testing_support::start_register_screens();
    register_browse_functions();
    register_print_functions();
    // The search dialog's result index goes into the current directory.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
  }
  void TearDown() override {
    // The saved directory is restored first, then teardown runs in the reverse order of SetUp.
    std::filesystem::current_path(cwd);
    kpr::testing_support::end_register_screens();
    SumsFixture::TearDown();
  }

  // Appends and commits one definition, leaving the definitions table open; each test closes it
  // before running the screen. A failed append fails the test and returns from this helper only.
  void define(const char* code, const char* name, const char* mask) {
    table::Area& a = open(kpr_table::ColumnDefinitions);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NAZWA", Value(std::string(name)));
    a.put("STRUKT", Value(mask));
    a.commit();
  }

  // Code and mask of every definition in code order.
  std::vector<std::string> definitions() {
    std::vector<std::string> out;
    table::Area& a = open(kpr_table::ColumnDefinitions);
    // Order 1 lists the rows in code order.
    a.set_order(1);
    for (a.go_top(); !a.eof(); a.skip())
      out.push_back(std::string(rtrim(a.get("KONTO").text())) + " " + std::string(rtrim(a.get("STRUKT").text())));
    // Closed again, so that a later used() check reflects only what the screen left behind.
    close(kpr_table::ColumnDefinitions);
    return out;
  }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    table::Area& a = open(kpr_table::ColumnRegister);
    a.set_order(1);
    for (a.go_top(); !a.eof(); a.skip())
      out.push_back(std::string(rtrim(std::string(rtrim(a.get("KONTO").text())) + " " + a.get("NAZWA").text())));
    close(kpr_table::ColumnRegister);
    return out;
  }
  std::filesystem::path cwd;
  uint32_t register_records() {
    // Counts every record of the register, then closes it like the other readers.
    uint32_t n = open(kpr_table::ColumnRegister).reccount();
    close(kpr_table::ColumnRegister);
    return n;
  }
};

TEST_F(ColumnScreens, DefinitionsAddWithTheMaskCompletedAndShowCodesInTheirMasks) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  // A letter in the mask is refused; "#-#" becomes "##-#-##".
  con->script_keys({'D'});
  con->script_text("0701");
  con->script_keys({key::Enter});
  con->script_text("Sprzedaz");
  con->script_keys({key::Enter});
  con->script_text("#x-#");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  DEFSUBSYNT();
  EXPECT_EQ(definitions(), (std::vector<std::string>{"07 ##-###", "0701 ##-#-##"}));
  const std::string screen = con->shown_with("DEFINICJA KOLUMN");
  EXPECT_THAT(screen, HasSubstr("Kolumna"));
  EXPECT_THAT(screen, HasSubstr("Struktura"));
  // "07-..." is definition 07 shown in its own mask, as definition_code_display builds it.
  EXPECT_THAT(screen, HasSubstr("07-...    "));
  EXPECT_FALSE(table::area(kpr_table::ColumnDefinitions).used());
}

TEST_F(ColumnScreens, DefinitionsRefuseAnEmptyOrRepeatedCodeAndATooLongMask) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  con->script_keys({'D', key::Enter, key::Enter});  // empty code
  con->script_text("07");
  con->script_keys({key::Enter, key::Enter});       // repeated
  con->script_text("08");
  con->script_keys({key::Enter, key::Enter});
  con->script_text("####");                         // six "#"
  con->script_keys({key::Enter, key::Enter});
  con->script_keys({25});
  con->script_text("##");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  DEFSUBSYNT();
  EXPECT_TRUE(shown(std::string("Pole musi być wypełnione!"_cp)));
  EXPECT_TRUE(shown(std::string("Powtórzenie wartości pola!"_cp)));
  EXPECT_TRUE(shown(std::string("Za długa kolumna."_cp)));
  // Only 08 was added, with its mask completed the same way as 07's.
  EXPECT_EQ(definitions(), (std::vector<std::string>{"07 ##-###", "08 ##-###"}));
}

TEST_F(ColumnScreens, ADefinitionWhoseColumnHasRegisterCodesStays) {
  define("07", "Przychody", "##-###");
  define("0701", "Sprzedaz", "##-#-##");
  define("10", "Koszty", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  close(kpr_table::ColumnRegister);
  // 0701 is refused because of 07001; 10 goes after "Kasowanie".
  con->script_keys({key::Home, key::Down, 'K', key::Enter, key::Down, 'K', key::Enter, key::Esc});
  DEFSUBSYNT();
  EXPECT_TRUE(shown(std::string("Nie można skasować kolumny 07,; gdyż istnieje ta kolumna w KSO!"_cp)));
  EXPECT_EQ(definitions(), (std::vector<std::string>{"07 ##-###", "0701 ##-#-##"}));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

// A typed code completed with zeros that exists is refused as it leaves
// its field: the form stays, with what was typed, for correcting.
TEST_F(ColumnScreens, TheRegisterCompletesAddedCodesAndRefusesOneThatExistsSoInItsForm) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  close(kpr_table::ColumnRegister);
  // Types a code and a name into the open new-code form, closing each with Enter.
  auto add = [&](const char* code, const char* name) {
    con->script_text(code);
    con->script_keys({key::Enter});
    con->script_text(name);
    con->script_keys({key::Enter});
  };
  con->script_keys({'D'});
  add("07", "Nowa");
  con->script_text("07");
  con->script_keys({key::Enter});  // "Ta kolumna już istnieje!"
  con->script_keys({key::Enter});  // the box
  con->script_keys({key::Home});
  add("09", "Druga");
  add("08", "Inna");
  con->script_keys({key::Esc, key::Esc});
  FK_KONTA();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(std::string("Ta kolumna już istnieje!"_cp)));
  // The box gone, the code typed waits in its field.
  size_t box = 0;
  while (box < con->shown.size() && con->shown[box].find("Ta kolumna już istnieje!") == std::string::npos) ++box;
  ASSERT_LT(box + 1, con->shown.size());
  // Row 8 of that screen holds the code field, which must still begin with the typed "07-".
  const std::string field_row = kpr::testing::dump_row(con->shown[box + 1], 8);
  EXPECT_EQ(field_row.rfind("│ 07-   ", 0), 0u) << field_row;
  // Short codes are completed with zeros to five characters, so "07" becomes "07000". 09 was added
  // before 08, but the list follows code order.
  EXPECT_EQ(codes(), (std::vector<std::string>{"07000 Nowa", "07001", "08000 Inna", "09000 Druga"}));
  EXPECT_EQ(register_records(), 4u) << "nothing written for the refused code";
  const std::string screen = con->shown_with("KOLUMNY KSIĘGI");
  EXPECT_THAT(screen, HasSubstr("Kolumna-podział"));
  EXPECT_THAT(screen, HasSubstr("07-001"));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

TEST_F(ColumnScreens, TheRegisterRefusesATypedCodeThatExistsAndHasNoMiscellaneousCommand) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  close(kpr_table::ColumnRegister);
  // 'R' is sent before 'D' to show that it opens nothing: the add form still receives the full
  // code typed after it.
  con->script_keys({'R', 'D'});
  con->script_text("07001");
  con->script_keys({key::Enter, key::Esc, key::Esc, key::Esc});
  FK_KONTA();
  EXPECT_TRUE(shown(std::string("Powtórzenie wartości pola!"_cp)));
  EXPECT_TRUE(con->shown_with("Różne").empty()) << "the command is off the bar";
  EXPECT_EQ(codes(), (std::vector<std::string>{"07001"}));
}

TEST_F(ColumnScreens, ARegisterRowWithBalancesOrBookLinesIsNotDeleted) {
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("04"));
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  // With the processing month at 04, only month 2's 80 counts toward the turnover shown in the
  // box; month 4's 500 is left out, and 250 is the opening debit.
  register_row("07001", {{2, 80}, {4, 500}}, {}, 250);
  register_row("08001", {{4, 2000}});
  register_row("09001", {{4, 10}});
  // 08001 has only processing-month turnover, so it passes the balance checks and is held back by
  // this book line.
  book_line("08001", 4, 2000);
  close(kpr_table::Book);
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  // KAS_BO checks the register's current record, so each check first seeks its code.
  k.seek(Value("07001"), false);
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(KAS_BO());
  EXPECT_EQ(boxes.back(), std::string("Nie można skasować kolumny \"07001\".;Niezerowy bilans otwarcia    :;"
                                      "  Wn =       250.00   Ma =         0.00;Niezerowe obroty narastające :;"
                                      "  Wn =        80.00   Ma =         0.00;"_cp));
  k.seek(Value("08001"), false);
  EXPECT_FALSE(KAS_BO()) << "turnovers of the processing month are not checked, book lines are";
  EXPECT_EQ(boxes.back(),
            std::string("Nie można skasować kolumny \"08001\".;Zapisy na tę kolumnę występują już w księdze."_cp));
  EXPECT_FALSE(table::area(kpr_table::Book).used());
  // A refused delete leaves the register on the row it checked.
  EXPECT_EQ(rtrim(k.get("KONTO").text()), "08001");
  close(kpr_table::ColumnRegister);
  // The clean code goes after "Kasowanie" in the screen.
  boxes.clear();
  // End moves to 09001, the last row, which has neither balances nor book lines, so 'K' and Enter
  // delete it.
  con->script_keys({key::End, 'K', key::Enter, key::Esc});
  FK_KONTA();
  EXPECT_EQ(codes(), (std::vector<std::string>{"07001", "08001"}));
}

TEST_F(ColumnScreens, TheRegisterFindsARowByItsCode) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  register_row("08001", {});
  register_row("09001", {});
  close(kpr_table::ColumnRegister);
  // Found on 08001, the row is changed there.
  con->script_keys({'S'});
  // 'S' opens the search dialog; the typed code and PgDn find the row, and 'A' then edits that
  // row's name.
  con->script_text("08001");
  con->script_keys({key::PgDn, 'A'});
  con->script_text("Znaleziona");
  con->script_keys({key::Enter, key::Esc});
  FK_KONTA();
  EXPECT_NE(con->shown_with("Kolumna: "), "");
  EXPECT_EQ(codes(), (std::vector<std::string>{"07001", "08001 Znaleziona", "09001"}));
}

TEST_F(ColumnScreens, TheOpeningBalanceViewOnlyShowsAndTheWalkAddsTheBalances) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  // The last two arguments are the opening debit and credit, which the view shows as the 250.00
  // and 0.00 columns.
  register_row("07001", {}, {}, 250, 0);
  register_row("08001", {}, {}, 0, 1234.5);
  table::Area& k = open(kpr_table::ColumnRegister);
  k.put("NAZWA", Value("Sprzedaz"));
  k.commit();
  close(kpr_table::ColumnRegister);
  // 'D' and 'K' are scripted to show that the view neither adds nor deletes, so the register still
  // has two rows afterwards.
  con->script_keys({'D', 'K', key::Esc});
  FK_BILO();
  const std::string screen = con->shown_with("BILANS OTWARCIA");
  EXPECT_THAT(screen, HasSubstr("│Kolumna           Nazwa"));
  EXPECT_THAT(screen, HasSubstr("BO WN"));
  EXPECT_THAT(screen, HasSubstr("07-001"));
  EXPECT_THAT(screen, HasSubstr("Sprzedaz"));
  EXPECT_THAT(screen, HasSubstr("      250.00         0.00"));
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("Dopisz")));
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("Kasuj")));
  EXPECT_EQ(codes().size(), 2u);

  table::Area& r = open(kpr_table::ColumnRegister);
  r.go_bottom();
  const uint32_t here = r.recno();
  // SPR_BO adds up the opening balances of every row: 250 + 0 debit and 0 + 1234.5 credit. It then
  // puts the record pointer back where it was.
  OpeningTotals t = SPR_BO();
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.debit, Money::from_double(250));
  EXPECT_EQ(t.credit, Money::from_double(1234.5));
  EXPECT_EQ(r.recno(), here);
  con->script_keys({key::Esc});
  // The scripted Esc ends the walk early, so the totals come back incomplete, yet the pointer is
  // still restored.
  EXPECT_FALSE(SPR_BO().complete);
  EXPECT_EQ(r.recno(), here);
}

TEST_F(ColumnScreens, TabInTheNewCodePicksADefinitionAndCompletesIt) {
  define("07", "Przychody", "##-###");
  define("0701", "Sprzedaz", "##-#-##");
  define("10", "Koszty", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  close(kpr_table::ColumnRegister);
  con->script_keys({'D'});
  con->script_text("07");
  // Tab opens the definition picker, Down moves to 0701 and Enter takes it; the picked code is
  // completed with a zero to "07010".
  con->script_keys({key::Tab, key::Down, key::Enter, key::Enter});
  con->script_text("Podzial");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  FK_KONTA();
  EXPECT_NE(con->shown_with("Definicja kolumn"), "");
  EXPECT_EQ(codes(), (std::vector<std::string>{"07001", "07010 Podzial"}));
}

TEST_F(ColumnScreens, DefinitionsCanBeShownInNameOrder) {
  define("07", "Zakupy", "##-###");
  define("10", "Akcyza", "##-###");
  close(kpr_table::ColumnDefinitions);
  // "Różne", "Porządek", "Nazwa kolumny"; then "Aktualizuj" changes the
  // first row of that order.
  con->script_keys({'R', key::Down, key::Enter, key::Down, key::Enter, key::Home, 'A', key::Enter});
  con->script_text("Akcyza i cla");
  con->script_keys({key::Enter, key::Enter, key::Esc});
  DEFSUBSYNT();
  EXPECT_NE(con->shown_with("Nazwa kolumny"), "");
  table::Area& a = open(kpr_table::ColumnDefinitions);
  // In code order "10" is the last row, so go_bottom finds the definition that came first in name
  // order.
  a.set_order(1);
  a.go_bottom();
  EXPECT_EQ(rtrim(a.get("NAZWA").text()), "Akcyza i cla");
}

TEST_F(ColumnScreens, ThePrintCommandAsksTheRangeAndShowsTheList) {
  register_report_functions();
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  register_row("10001", {});
  table::Area& k = open(kpr_table::ColumnRegister);
  k.put("NAZWA", Value("Koszty towarow"));
  k.commit();
  close(kpr_table::ColumnRegister);
  // "Wydrukuj" opens the output menu; "Ekran" asks the range (from 10)
  // and prints. Esc leaves the preview, the output menu and the register.
  con->script_keys({'W', key::Enter});
  con->script_text("10");
  con->script_keys({key::PgDn});
  // The print run looks for Esc between lines: the preview's Esc comes later.
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc});
  FK_KONTA();
  // Records the index of the first screen showing the output menu and of the first screen asking
  // the range; the range must come later.
  long menu = -1, range = -1;
  for (size_t i = 0; i < con->shown.size(); ++i) {
    if (menu < 0 && con->shown[i].find("Drukarka") != std::string::npos) menu = long(i);
    if (range < 0 && con->shown[i].find("Kolumny: od") != std::string::npos) range = long(i);
  }
  ASSERT_GE(menu, 0);
  EXPECT_GT(range, menu) << "the range is asked inside the run chosen in the output menu";
  const std::string preview = con->shown_with("Wydruk Kolumn księgi");
  // Only codes from 10 are printed, numbered from 1.
  EXPECT_THAT(preview, HasSubstr("   1 10-001                 Koszty towarow"));
  EXPECT_THAT(preview, ::testing::Not(HasSubstr("07-001 ")));
  // The register's own header is back after the print.
  EXPECT_THAT(kpr::testing::dump_row(con->shown.back(), 0), HasSubstr("KOLUMNY KSIĘGI"));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

TEST_F(ColumnScreens, TheDefinitionsPrintCommandRunsTheDefinitionsPrint) {
  register_report_functions();
  define("07", "Przychody", "##-###");
  define("10", "Koszty", "##-###");
  close(kpr_table::ColumnDefinitions);
  // "Wydrukuj", "Ekran", the range as it stands; Esc leaves the preview,
  // the output menu and the screen.
  con->script_keys({'W', key::Enter, key::PgDn});
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc});
  DEFSUBSYNT();
  const std::string preview = con->shown_with("Definicje kolumn");
  // Left as it stands, the range covers every definition; 10 is the second in code order.
  EXPECT_THAT(preview, HasSubstr("Zakres kolumn: WSZYSTKIE"));
  EXPECT_THAT(preview, HasSubstr("  2 10         Koszty"));
  EXPECT_THAT(kpr::testing::dump_row(con->shown.back(), 0), HasSubstr("DEFINICJA KOLUMN"));
  EXPECT_FALSE(table::area(kpr_table::ColumnDefinitions).used());
}

}  // namespace

// Enter on an empty name is refused until a name is typed.
TEST_F(ColumnScreens, TheRegisterRefusesANewCodeWithoutAName) {
  define("07", "Przychody", "##-###");
  close(kpr_table::ColumnDefinitions);
  register_row("07001", {});
  close(kpr_table::ColumnRegister);
  con->script_keys({'D'});
  con->script_text("08");
  con->script_keys({key::Enter, key::Enter, key::Enter});  // the empty name, the box
  con->script_text("Inna");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  FK_KONTA();
  EXPECT_TRUE(shown(std::string("Pole musi być wypełnione!"_cp)));
  // The name was refused while empty; "08" was then stored completed to "08000".
  EXPECT_EQ(codes(), (std::vector<std::string>{"07001", "08000 Inna"}));
}

namespace {

// The register's order prolog is a program function by its name, as the
// engine's event table names it: it offers the two orders and leaves the
// engine's own choice to run.
TEST_F(ColumnScreens, TheRegistersOrderPrologIsCalledByName) {
  ASSERT_TRUE(functions::exists("BO_BORDER"));
  // The five arguments go in by span, so the prolog's writes land in args: the second receives the
  // two order names, and the fifth must still be true afterwards.
  std::vector<Value> args{Value(), Value(), Value(true), Value::array(), Value(true)};
  functions::call("BO_BORDER", args);
  ASSERT_TRUE(args[1].is_array());
  ASSERT_EQ(args[1].arr().size(), 2u);
  EXPECT_EQ(args[1].arr()[0].text(), "Kolumna");
  EXPECT_EQ(args[1].arr()[1].text(), "Nazwa kolumny");
  EXPECT_TRUE(args[4].logical());
}

}  // namespace
