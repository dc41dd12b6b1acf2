// The adaptation of the book to the 2007 layout, its check and question,
// the old layout test and the menu items it decides.
#include <gtest/gtest.h>

#include "tests/ledger/column_layout_fixture.h"

using namespace kpr;

namespace {

// Adds to the column layout fixture the messages the adaptation shows and a 2007 book in the old
// layout. The messages are code-page text in which ';' separates box lines.
struct Layout2007 : kpr::testing_support::ColumnLayoutFixture {
  const std::string kDone = std::string(
      "Zakończono dostosowanie księgi do zmienionych przepisów.;Została usunięta kolumna 12 - \"koszty reprezentacji;"
      "i reklamy\", numery kolumn od 13 do 16 zostały zmienione;na numery od 12 do 15.;Proszę pamiętać o "
      "przystosowaniu algorytmów do nowych;definicji kolumn."_cp);
  const std::string kQuestion = std::string(
      "Usunięcie kolumny 12 - koszty reprezentacji;i reklamy w celu dostosowania księgi do ;przepisów "
      "obowiązujących w roku 2007.;Zmiana spowoduje przenumerowanie kolejnych ;(od 13 do 16) kolumn księgi.;"
      "UWAGA !;"_cp);
  // Appended to kQuestion only on calls that pass 1 and on the first run; the menu call ends the
  // question with a shorter sentence instead.
  const std::string kFirstRunEnding = std::string(
      "Operacja jest nieodwracalna, ale można ją;wykonać w późniejszym terminie poprzez wybór;opcji: "
      "Administracja -> Parametry systemu ->;Dostosowanie do przepisów roku 2007."_cp);

  // A 2007 book in the old layout.
  void old_book(const std::string& start = "200701") {
    // With a start of 200701 and change month "05", layout_change_month gives 200705, the value
    // stored after the adaptation.
    parameters(start, "05", 5);
    // Definitions 12 to 16, column 14 included, make the book count as the old layout.
    for (const char* c : {"12", "13", "14", "15", "16"}) definition(c);
    // 12001 carries no turnover, so column 12 is empty and the adaptation is allowed.
    register_record("12001");
    register_record("13001", {{"WN05", 40}});
    register_record("14001", {{"WN05", 20}});
    register_record("16001", {{"BOWN", 7}});
    // Five lines on 13001, not one after another in the file.
    book_line("13001", 1, 1);
    book_line("14001", 2, 20);
    book_line("13001", 3, 3);
    book_line("16001", 4, 7);
    book_line("13001", 5, 5);
    book_line("13001", 6, 6);
    book_line("14001", 7, 1);
    book_line("13001", 8, 8);
  }
};

TEST_F(Layout2007, TheAdaptationRenumbersEveryTable) {
  old_book();
  // starts[0] == 1 shows that Wykonanie is the preselected button, so Enter accepts it.
  con->script_keys({key::Enter});  // "Wykonanie", preselected on the first run
  con->script_keys({key::Enter});  // the closing message
  FKASETBK12(1);
  EXPECT_EQ(con->script_left(), 0u);
  // Exactly two boxes are shown: the question and the closing message.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], kQuestion + kFirstRunEnding);
  EXPECT_EQ(starts[0], 1);
  EXPECT_EQ(boxes[1], kDone);
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions})
    EXPECT_FALSE(table::area(id).used()) << "left for other workstations: " << id;

  // The old 12001 is gone, 13001 became 12001, 14001 became 13001 and 16001 became 15001.
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"12001", "13001", "15001"}));
  EXPECT_EQ(codes(kpr_table::Book), (std::vector<std::string>{"12001", "13001", "12001", "15001", "12001", "12001",
                                                              "13001", "12001"}));
  EXPECT_EQ(codes(kpr_table::ColumnDefinitions), (std::vector<std::string>{"12", "13", "14", "15"}));
  // The register's turnovers went with their codes.
  table::Area& reg = open(kpr_table::ColumnRegister);
  reg.set_order(1);
  ASSERT_TRUE(reg.seek(Value("12001"), false));
  // WN05 of 40 belonged to 13001 before the renumbering.
  EXPECT_EQ(reg.get("WN05").number(), 40);
  ASSERT_TRUE(reg.seek(Value("15001"), false));
  EXPECT_EQ(reg.get("BOWN").number(), 7);
  close(kpr_table::ColumnRegister);

  EXPECT_EQ(stored("MEMCHNGBK").text(), "200705");
  table::Area& book = open(kpr_table::Book);
  // Order 4's condition lists the new column numbers, 15 in place of 16.
  EXPECT_EQ(book.order_for(4), "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;15\"");
  // The renumbered lines are still the printed ones.
  book.set_order(4);
  int printed = 0;
  for (book.go_top(); !book.eof(); book.skip(1)) ++printed;
  // All eight lines still pass order 4's condition after their codes changed.
  EXPECT_EQ(printed, 8);
  close(kpr_table::Book);
  // The change's journal is gone once it has finished.
  EXPECT_FALSE(std::filesystem::exists(ledger_dir / "KPRLAYJ.$$$"));
}

TEST_F(Layout2007, TheMonthOfTheNewLayout) {
  struct Case {
    std::string start, month, expected;
  };
  // For a start year up to 2007, the start's year is joined with the month, padded to two digits
  // (so "2" becomes 02); for a start in 2008 or later the answer is 200801.
  for (const Case& c : std::vector<Case>{{"200701", "05", "200705"},
                                         {"200701", "13", "200713"},
                                         {"200801", "03", "200801"},
                                         {"200901", "05", "200801"},
                                         {"200601", "2", "200602"}})
    EXPECT_EQ(layout_change_month(c.start, c.month), c.expected) << c.start << " " << c.month;
  // And through a whole adaptation of a 2009 book, from the menu.
  old_book("200901");
  // Without the argument the question preselects button 2, so Left moves to Wykonanie before
  // Enter; the second Enter closes the message.
  con->script_keys({key::Left, key::Enter, key::Enter});
  FKASETBK12();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(boxes[0], kQuestion + std::string("Operacja jest nieodwracalna."_cp));
  EXPECT_EQ(starts[0], 2);
  // A 2009 book takes 200801 as the month of the new layout.
  EXPECT_EQ(stored("MEMCHNGBK").text(), "200801");
}

TEST_F(Layout2007, RefusedWhileColumn12HoldsEntries) {
  struct Case {
    bool register_used, book_used;
    std::string where;
  };
  for (const Case& c : std::vector<Case>{{true, false, "KSO"},
                                         {false, true, std::string("obrotów"_cp)},
                                         {true, true, std::string("KSO i obrotów"_cp)}}) {
    SCOPED_TRACE(c.where);
    // Each case rebuilds the data set, because old_book adds records to whatever is there.
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(ledger_dir);
    boxes.clear();
    old_book();
    // Even an amount of 0.01 on column 12 counts as an entry.
    if (c.register_used) register_record("12002", {{"WN03", 0.01}});
    if (c.book_used) book_line("12001", 9);
    const auto before = snapshot();
    con->script_keys({key::Enter});
    FKASETBK12();
    EXPECT_EQ(con->script_left(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string("Usunięcie kolumny \"Koszty reprezentacji i reklamy\";nie może zostać wykonane, "
                                    "ponieważ na kolumnie tej;istnieją zapisy w tabelach: "_cp) +
                            c.where + std::string(";Proszę usunąć zapisy, a następnie ponowić próbę."_cp));
    // A refusal leaves every file exactly as it was.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(Layout2007, RefusedWhileAnotherWorkstationHoldsTheDefinitions) {
  old_book();
  const auto before = snapshot();
  // Another process holds the definitions, so the adaptation cannot lock all three tables.
  const pid_t holder = hold_in_child(kpr_table::ColumnDefinitions);
  con->script_keys({key::Enter});  // "Wykonanie"
  // The wait for the table (holding none of the others) given up with
  // Esc, the refusal, the failure.
  con->script_keys({key::Esc, key::Enter, key::Enter});
  FKASETBK12(1);
  release_child(holder);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(std::string("Usunięcie kolumny \"Koszty reprezentacji i reklamy\";nie może zostać wykonane, "
                                "ponieważ nie powiodła się próba;zablokowania tabel.Proszę zakończyć pracę ze "
                                "zbiorami KSO, obrotów;i definicją planu kont, a następnie ponowić próbę."_cp)));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), std::string("Wykonanie funkcji nie powiodło sie."_cp));
  EXPECT_EQ(snapshot(), before);
  // After a failure the MEMCHNGBK variable stays empty as well.
  EXPECT_EQ(vars::get("MEMCHNGBK").text(), "");
}

TEST_F(Layout2007, ACallerHoldingTheTablesGetsThemBack) {
  old_book();
  const int ids[] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};
  // The caller opens all three tables itself before calling CHANGEBK.
  for (int id : ids) ASSERT_TRUE(ARCHOPEN(id, {}, "X"));
  con->script_keys({key::Enter});  // the closing message
  // Only the closing message needs a key, because CHANGEBK asks no question.
  EXPECT_TRUE(CHANGEBK());
  EXPECT_EQ(con->script_left(), 0u);
  for (int id : ids) {
    EXPECT_TRUE(table::area(id).used()) << id;
    // CHANGEBK gives the tables back open and exclusive, as the caller had them.
    EXPECT_TRUE(table::area(id).exclusive()) << id;
  }
  table::Area& reg = table::area(kpr_table::ColumnRegister);
  reg.set_order(1);
  EXPECT_TRUE(reg.seek(Value("15001"), false));
  for (int id : ids) close(id);
  // Nothing stored by CHANGEBK itself.
  EXPECT_EQ(vars::get("MEMCHNGBK").text(), "200705");
  EXPECT_EQ(stored("MEMCHNGBK").text(), "");
}

TEST_F(Layout2007, AFailedParameterSaveUndoesTheAdaptation) {
  old_book();
  auto tables = [this] {
    auto files = snapshot();
    // .NTX index files are left out, so only the table files must match their state before.
    std::erase_if(files, [](const auto& f) { return f.first.ends_with(".NTX"); });
    return files;
  };
  const auto before = tables();
  // Undone under its holds, the change leaves the telling to its caller.
  EXPECT_FALSE(CHANGEBK([] { return false; }));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_FALSE(shown(kDone));
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(vars::get("MEMCHNGBK").text(), "");
  // The old code 16001 is found again through the register's order.
  EXPECT_TRUE(seek_finds(kpr_table::ColumnRegister, "16001"));
}

TEST_F(Layout2007, OldLayoutTest) {
  // Definitions with column 14: the old layout, nothing stored.
  old_book();
  EXPECT_TRUE(OLDDPK());
  EXPECT_EQ(stored("MEMCHNGBK").text(), "");
  // Without column 14 the new layout applies from the start of the year.
  table::Area& d = open(kpr_table::ColumnDefinitions);
  d.set_order(1);
  ASSERT_TRUE(d.seek(Value("14"), false));
  // Renaming definition 14 to 17 leaves no column 14, which OLDDPK takes as the new layout.
  d.put("KONTO", Value("17"));
  close(kpr_table::ColumnDefinitions);
  EXPECT_FALSE(OLDDPK());
  // Then 200701, the start of the year, is both stored and set in the variable.
  EXPECT_EQ(stored("MEMCHNGBK").text(), "200701");
  EXPECT_EQ(vars::get("MEMCHNGBK").text(), "200701");
  // Definitions that cannot be opened count as the old layout.
  std::filesystem::remove(ledger_dir / "DEFPLK.DBF");
  // With DEFPLK.DBF removed, the definitions cannot be opened, and OLDDPK reports the old layout.
  EXPECT_TRUE(OLDDPK());
}

TEST_F(Layout2007, MenuOffersTheAdaptationUntilItIsDone) {
  register_menu_functions();
  old_book();
  digit = 1;
  auto visible = [] {
    std::vector<std::string> out;
    // Empty menu texts are dropped, so the counts below cover visible items only.
    for (const auto& t : menu_texts("ADM_PS"))
      if (!t.empty()) out.push_back(t);
    return out;
  };
  std::vector<std::string> items = visible();
  // Item 5 is the adaptation, offered while the book has the old layout.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[5], std::string("5 Dostosowanie do przepisów roku 2007"_cp));
  EXPECT_EQ(items[6], std::string("6 Wydruk parametrów"_cp));
  // Adapted definitions without column 14 (the old 15 was removed first).
  table::Area& d = open(kpr_table::ColumnDefinitions);
  d.set_order(1);
  ASSERT_TRUE(d.seek(Value("15"), false));
  // With 15 deleted, the adaptation leaves definitions 12, 13 and 15 with no 14, and the item
  // disappears.
  d.delete_record();
  close(kpr_table::ColumnDefinitions);
  con->script_keys({key::Enter, key::Enter});
  FKASETBK12(1);
  ASSERT_EQ(con->script_left(), 0u);
  items = visible();
  ASSERT_EQ(items.size(), 6u);
  // Wydruk parametrów moves up from 6 to 5.
  EXPECT_EQ(items[5], std::string("5 Wydruk parametrów"_cp));
}

TEST_F(Layout2007, FirstRunOffersTheAdaptation) {
  // An old-layout data set without a parameter file yet.
  parameters("200701", "05", 5);
  for (const char* c : {"12", "13", "14", "15", "16"}) definition(c);
  // With no parameter file, KPRINITMEM runs its first-start dialogue before it asks the question.
  std::filesystem::remove(parameter_file());
  boxes.clear();
  starts.clear();
  con->script_keys({key::Enter});  // the introduction
  con->script_text("2007");
  con->script_keys({key::Enter, key::Enter, key::Enter});  // picture, month, OK
  // Esc declines the adaptation, which can still be done later through the menu.
  con->script_keys({key::Esc});                            // the question: not now
  EXPECT_TRUE(KPRINITMEM());
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), kQuestion + kFirstRunEnding);
  EXPECT_EQ(starts.back(), 1);
  // Declining leaves all five old definitions in place.
  EXPECT_EQ(codes(kpr_table::ColumnDefinitions), (std::vector<std::string>{"12", "13", "14", "15", "16"}));
}

}  // namespace
