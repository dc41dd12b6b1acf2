/*
 * Tests the posting of a batch into the book and the column register, on the fixture's month of
 * 2024. KPRPRZE is driven by scripted keys from the choice of batch kind onward, while KPRDOP is
 * called directly once PUTDIRPACZ has set the batch directory and PACZ_NR and PACZ_MCKS are
 * declared in a private scope. Each test checks the message boxes shown, the register's debits,
 * the book's lines, the files left in the batch directory and whether a journal remains. Refusals
 * compare the batch directory, the book and the register byte for byte before and after, and
 * dispose_posted_batch is tested alone for how a posted batch file is renamed or deleted.
 */
#include "ledger/posting/posting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/text/codepage.h"
#include "tests/file_bytes.h"
#include "tests/ledger/posting_fixture.h"

using namespace kpr;
using ::testing::HasSubstr;
using ::testing::Not;
using kpr::testing::dump_rows;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

struct Posting : kpr::testing_support::PostingFixture {
  // Every file of a directory with its bytes.
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // A std::map keeps the names sorted, so comparing two snapshots compares both the set of file
    // names and each file's bytes.
    std::map<std::string, std::string> out;
    // Subdirectories are skipped, so only the files a posting could change or leave are compared.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = file_bytes(e.path());
    return out;
  }
  // The boxes hold text in the program's code page, so UTF-8 literals are converted before they
  // are compared with them.
  std::string box_text(std::string_view utf8) const { return cp::from_utf8(utf8); }
};

TEST_F(Posting, TwoBatchesOfAMonthLandInTheBookAndTheRegister) {
  month();
  purchases_batch();
  sales_batch();
  // Zakupy is the second kind in name order.
  con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
  functions::call("KPRPRZE");
  // With no Down, the first kind in name order is picked, which is Sprzedaż, so this call posts
  // SPR03.
  con->script_keys({key::Enter, key::Enter, key::Enter});
  functions::call("KPRPRZE");

  // Each of the two postings closes with the same success box, so it appears exactly twice.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), box_text("Zapis do księgi przebiegł poprawnie.;Paczka została dopisana.")), 2);
  const std::string screen = con->shown_with("Identyfikator paczki: ZAK03");
  ASSERT_NE(screen, "");
  auto rows = dump_rows(screen);
  // Row 7 of the posting screen holds the identifier and the line count, centred in 74 columns
  // between the frame's borders.
  EXPECT_EQ(rows[7], " │ " + padc("Identyfikator paczki: ZAK03   liczba pozycji: 3", 74) + "  │");
  EXPECT_THAT(rows[6], HasSubstr("Dopisywany zbiór PACZKA z katalogu: C:\\KPR\\ZAKUPY\\"));
  EXPECT_THAT(rows[0] + rows[1], HasSubstr("DOPISANIE PACZKI"));

  // Z/1 and Z/2 both post to 10001: 1000.00 + 230.25 = 1230.25, and 11001 gets only the 45.50 of
  // Z/1.
  EXPECT_EQ(debit("10001"), 1230.25);
  EXPECT_EQ(debit("11001"), 45.50);
  // All three 07001 lines land in the debit, the one marked "M" included: 5000.00 + 0.10 + 0.20 =
  // 5000.30.
  EXPECT_EQ(debit("07001"), 5000.30);
  // 09001 was not in the register before posting, so the posting creates its row, named after the
  // line's column name.
  EXPECT_EQ(debit("09001"), 120.00);
  table::Area& k = open(kpr_table::ColumnRegister);
  ASSERT_TRUE(k.seek(Value("09001"), false));
  EXPECT_EQ(std::string(rtrim(k.get("NAZWA").text())), "Odsetki bankowe");
  // Every row's credit columns, months 1 to 13, stay zero after both postings.
  for (k.go_top(); !k.eof(); k.skip(1))
    for (int m = 1; m <= 13; ++m) EXPECT_EQ(k.get(field_name("MA", m)).number(), 0);
  close(kpr_table::ColumnRegister);

  auto lines = book();
  // Three purchase lines plus four sales lines give seven book lines, all in booking month 03 with
  // transaction "1" and a blank LP.
  ASSERT_EQ(lines.size(), 7u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.month, "03");
    EXPECT_EQ(l.trans, "1");
    EXPECT_EQ(l.lp, "      ");
  }
  // In order 0 the purchases come first and the last sales line, on 07001, comes last.
  EXPECT_EQ(lines[0].number, "Z/1");
  EXPECT_EQ(lines[6].code, "07001");
  // With MEMRENAM true, each batch's lines file is kept under its identifier, and PACZKA.MEM
  // leaves nothing else behind.
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
  EXPECT_EQ(files_in(sales), (std::vector<std::string>{"SPR03.DBF"}));
  // A posting that finished leaves no journal for a later workstation to resume.
  EXPECT_FALSE(read_journal().has_value());
}

// Posting waits for no key while it appends: its count reaches the
// terminal, and is gone by the closing message.
TEST_F(Posting, TheLinesAppendedShowOnTheTerminal) {
  month();
  purchases_batch();
  con->keep_terminal = true;
  // Zakupy is the second kind in name order.
  con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
  functions::call("KPRPRZE");
  // Every scripted key was consumed, so the posting asked for no key while it was appending.
  EXPECT_EQ(con->script_left(), 0u);
  // The progress count is checked at its first line, 1 of 3, on the raw terminal output kept by
  // keep_terminal.
  EXPECT_NE(con->terminal_with("dopisane pozycje: 1 z 3"), "");
  const std::string last = con->shown_with("Zapis do księgi przebiegł poprawnie.");
  ASSERT_NE(last, "");
  // The closing screen no longer carries the progress count.
  EXPECT_EQ(last.find("dopisane pozycje"), std::string::npos) << last;
}

TEST_F(Posting, AFailedOrDeclinedPostingSaysSoAndLeavesTheBatch) {
  month();
  batch(purchases_dir, {}, Value("ZAK03"));
  // "Rezygnacja" at the question: nothing happens.
  con->script_keys({key::Down, key::Enter, key::Right, key::Enter});
  functions::call("KPRPRZE");
  // After the decline, the last box is still the introductory question, so nothing was posted and
  // no further message appeared.
  EXPECT_EQ(boxes.back(), cp::from_utf8("Przeniesienie zapisów z paczki do księgi;przychodów i rozchodów."));
  // The boxes are cleared so that the next checks see only the second call.
  boxes.clear();
  con->script_keys({key::Down, key::Enter, key::Enter, key::Enter, key::Enter});
  functions::call("KPRPRZE");
  ASSERT_GE(boxes.size(), 2u);
  // The empty-batch box comes just before the general failure box.
  EXPECT_EQ(boxes[boxes.size() - 2], cp::from_utf8("Paczka ZAK03 jest pusta: nie ma w niej żadnej pozycji.;Pustą paczkę skasuj: \"1 Transakcje\" -> \"6 Kasowanie transakcji\";(do tego czasu wstrzymuje ona zamknięcie miesiąca)."));
  EXPECT_EQ(boxes.back(), cp::from_utf8("Podczas zapisu do księgi wystąpiły błędy.;Paczka nie została dopisana."));
  // The refused batch keeps its lines file under its original name.
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
  EXPECT_TRUE(GETDIRPACZ().is_nil()) << "the current batch directory comes back";
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Posting, AnEmptyBatchDirectorySaysSoInPolish) {
  month();
  con->script_keys({key::Down, key::Enter, key::Enter});
  functions::call("KPRPRZE");
  ASSERT_FALSE(boxes.empty());
  // With no PACZKA.DBF in the chosen directory, the program reports it in its own Polish message,
  // not as a raw open error.
  EXPECT_THAT(boxes.back(), HasSubstr(cp::from_utf8("nie zawiera paczki do zapisu;(brak zbioru PACZKA.DBF).")));
  for (const std::string& b : boxes) {
    EXPECT_THAT(b, Not(HasSubstr("Open error")));
    // The introductory question is never reached, so the missing file is reported before it.
    EXPECT_NE(b, cp::from_utf8("Przeniesienie zapisów z paczki do księgi;przychodów i rozchodów."));
  }
  EXPECT_TRUE(GETDIRPACZ().is_nil());
}

TEST_F(Posting, WithoutKeepingTheLinesTheBatchIsDeleted) {
  month();
  purchases_batch();
  // With MEMRENAM false, the posted batch is deleted instead of being renamed to ZAK03.DBF.
  vars::set("MEMRENAM", Value(false));
  PUTDIRPACZ(Value(purchases_dir));
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  con->script_keys({key::Enter});
  EXPECT_TRUE(KPRDOP());
  EXPECT_TRUE(shown("Paczka ZAK03 została skasowana."_cp));
  // Deleting removes every file of the batch directory, while the three lines stay in the book.
  EXPECT_TRUE(files_in(purchases).empty());
  EXPECT_EQ(book().size(), 3u);
}

TEST_F(Posting, RefusedBatchesStayAsTheyWere) {
  struct Case {
    const char* what;
    std::function<void(Posting&)> prepare;
    std::vector<int> keys;
    std::vector<std::string> boxes;  // UTF-8, in order, at the end of the boxes shown
  };
  const std::vector<Case> cases = {
      {"processing month 13",
       [](Posting& t) {
         t.purchases_batch();
         // Processing month 13 refuses the batch as outside the current accounting year.
         vars::set("MEMMM", Value("13"));
       },
       {key::Enter},
       {"Paczka nie należy do bieżącego roku księgowego."}},
      {"booking month 04",
       [](Posting& t) {
         // The batch's booking month 04 differs from MEMMM 03, so it is refused as another month's
         // batch.
         t.batch(t.purchases_dir, {{"Z/1", "10001", 10, 4}}, Value("ZAK04"), Value("04"));
       },
       {key::Enter},
       {"Paczka nie należy do bieżącego miesiąca księgowego."}},
      {"no lines", [](Posting& t) { t.batch(t.purchases_dir, {}, Value("ZAK03")); }, {key::Enter},
       {"Paczka ZAK03 jest pusta: nie ma w niej żadnej pozycji.;Pustą paczkę skasuj: \"1 Transakcje\" -> \"6 Kasowanie transakcji\";(do tego czasu wstrzymuje ona zamknięcie miesiąca)."}},
      {"a line dated in February",
       [](Posting& t) { t.batch(t.purchases_dir, {{"Z/1", "10001", 10, 28}}, Value("ZAK03"), Value("03"), 2); },
       {key::Enter, key::Enter},
       {"Niepoprawna data operacji: 2024.02.28;.................... w PK: Z/1;", "Paczka zawiera błędne zapisy."}},
      {"Z/1 already in months 01 and 02",
       [](Posting& t) {
         // Two book lines for Z/1 already exist, so posting another Z/1 is reported as a duplicate
         // PK number.
         t.purchases_batch();
         table::Area& b = t.open(kpr_table::Book);
         for (const char* mm : {"01", "02"}) {
           ASSERT_TRUE(b.append_blank());
           b.put("MM", Value(mm));
           b.put("NRDOW", Value("Z/1"));
           b.put("KONTO", Value("10001"));
         }
         b.commit();
         t.close(kpr_table::Book);
       },
       {key::Enter, key::Enter},
       {"Duplikat numeru PK: Z/1;Duplikat numeru PK: Z/1;Zmień numer PK w paczce: Transakcje -> Wprowadzanie "
        "transakcji,;Ctrl+F9 na dowodzie, potem ponów zapis do księgi.;",
        "Paczka zawiera błędne zapisy."}},
      {"column 12 in a 2007 book",
       [](Posting& t) {
         // The book's year becomes 2007 through MEMMC, so the lines on column 12 are questioned,
         // and Right then Enter refuses them.
         vars::set("MEMMC", Value("200701"));
         t.batch(t.purchases_dir, {{"R/1", "12001", 10, 5}}, Value("REP03"), Value("03"), 3, 2007);
       },
       {key::Enter, key::Right, key::Enter},
       {"Zapis na kolumnę 12 - koszty reprezentacji;i reklamy w PK: R/1;",
        "Paczka zawiera zapisy na kolumnę;\"Koszty reprezentacji i reklamy\"."}},
      {"column 14 after the layout change",
       [](Posting& t) {
         vars::set("MEMMC", Value("200701"));
         vars::set("MEMMM", Value("06"));
         // MEMCHNGBK sets the layout change to May 2007; processing month 06 comes after it, so
         // column 14 is questioned.
         vars::set("MEMCHNGBK", Value("200705"));
         t.batch(t.purchases_dir, {{"K/1", "14001", 10, 10}}, Value("K06"), Value("06"), 6, 2007);
       },
       {key::Enter, key::Right, key::Enter},
       {"Zapisy na kolumny 14 lub 16 po dostosowaniu KPR;do przepisów roku 2007 w PK: K/1;",
        "Paczka zawiera zapisy na kolumny 14 lub 16, których;rola uległa zmianie w wyniku dostosowania KPR "
        "do;przepisów obowiązujących w 2007 r."}},
      {"Esc in the identifier form",
       [](Posting& t) { t.batch(t.purchases_dir, {{"Z/1", "10001", 10, 4}}, Value()); },
       {key::Esc, key::Enter},
       {"Przerwano dopisywanie paczki."}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty ledger directory and the fixture's values, including
    // MEMCHNGBK, which two cases change.
    fs::remove_all(ledger_dir);
    fs::create_directories(purchases);
    fs::create_directories(sales);
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("03"));
    vars::set("MEMCHNGBK", Value(""));
    month();
    c.prepare(*this);
    // Batch, book and register are captured after the case prepares them, so any change made by
    // the refused posting shows.
    const auto batch_before = snapshot(purchases);
    const std::string book_before = file_bytes(ledger_dir / "KPRROCZ.DBF");
    const std::string register_before = file_bytes(ledger_dir / "KPRKSO.DBF");
    PUTDIRPACZ(Value(purchases_dir));
    PrivateScope names;
    names.declare("PACZ_NR");
    names.declare("PACZ_MCKS");
    boxes.clear();
    for (int k : c.keys) con->script_keys({k});
    EXPECT_FALSE(KPRDOP()) << c.what;
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    // The expected boxes are matched against the last ones shown, in order.
    ASSERT_GE(boxes.size(), c.boxes.size()) << c.what;
    for (size_t i = 0; i < c.boxes.size(); ++i)
      EXPECT_EQ(boxes[boxes.size() - c.boxes.size() + i], cp::from_utf8(c.boxes[i])) << c.what;
    EXPECT_EQ(snapshot(purchases), batch_before) << c.what;
    EXPECT_EQ(file_bytes(ledger_dir / "KPRROCZ.DBF"), book_before) << c.what;
    EXPECT_EQ(file_bytes(ledger_dir / "KPRKSO.DBF"), register_before) << c.what;
    // A refusal must leave the batch lines table closed.
    EXPECT_FALSE(table::area(kpr_table::BatchLines).used()) << c.what;
  }
}

TEST_F(Posting, BatchNamesNeverLeaveTheDirectoryNorReplaceAFile) {
  // Each scenario rebuilds the batch directory with a one-line batch and three extra files that
  // disposal should remove.
  auto fresh = [&](const char* id) {
    fs::remove_all(purchases);
    fs::create_directories(purchases);
    batch(purchases_dir, {{"Z/1", "10001", 10, 4}}, Value(id));
    for (const char* f : {"PACZKA.NTX", "PACZKA1.NTX", "DOW_PK.DBF"}) std::ofstream(purchases / f) << "x";
  };
  // A plain identifier.
  fresh("A1");
  EXPECT_TRUE(dispose_posted_batch(purchases_dir, "A1"));
  // For a plain identifier, only the lines file survives, renamed to A1.DBF, and the extra files
  // are gone.
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"A1.DBF"}));

  // "a1.dbf" is there: not replaced; another name is asked; "A/1" is no
  // name; Esc does not leave the form.
  fresh("A1");
  // A lower-case a1.dbf already exists, and the refusal title below names A1.DBF, so the name
  // check ignores case.
  std::ofstream(purchases / "a1.dbf") << "earlier batch";
  con->script_keys({key::Esc});                // the form comes back
  con->script_keys({key::Down, key::Down});    // past " Skasować" to the name
  con->script_text("A/1");
  con->script_keys({key::Enter, key::Enter});  // refused, the refusal's box
  con->script_keys({25});
  con->script_text("A2");
  con->script_keys({key::Enter, key::Enter});  // the name, then OK
  boxes.clear();
  EXPECT_TRUE(dispose_posted_batch(purchases_dir, "A1"));
  // The title says why: the batch file of that name is there already.
  EXPECT_EQ(boxes.front(), cp::from_utf8("Paczce nie można nadać nazwy A1;Zbiór C:\\KPR\\ZAKUPY\\A1.DBF już istnieje."));
  // The earlier file keeps its name and bytes, and the batch takes the second name given.
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"A2.DBF", "a1.dbf"}));
  EXPECT_EQ(file_bytes(purchases / "a1.dbf"), "earlier batch");
  // The refused name "A/1" brings the invalid-data message before another name is asked for.
  EXPECT_NE(con->shown_with("Wprowadzono błędne/niepełne dane!"), "");
  const std::string form = con->shown_with("(*) Zmienić nazwę");
  EXPECT_NE(form, "");
  EXPECT_NE(form.find("( ) Skasować"), std::string::npos);
  EXPECT_NE(form.find("Nazwa tabeli: "), std::string::npos);
  EXPECT_EQ(con->script_left(), 0u);

  // Identifiers from another module's batch file with path characters.
  for (const char* id : {"../X", "A\\B"}) {
    // Identifiers with path separators are refused with the batch_identifier_refused text, and the
    // batch is then deleted.
    fresh(id);
    con->script_keys({key::Down, key::Space, key::PgDn, key::Enter});  // " Skasować", then the box
    boxes.clear();
    EXPECT_TRUE(dispose_posted_batch(purchases_dir, id)) << id;
    EXPECT_EQ(boxes.front(), cp::from_utf8("Paczce nie można nadać nazwy ") + id + ";" + batch_identifier_refused()) << id;
    EXPECT_EQ(boxes.back(), cp::from_utf8("Paczka ") + id + cp::from_utf8(" została skasowana.")) << id;
    EXPECT_TRUE(files_in(purchases).empty()) << id;
    // Nothing is written above the batch directory under the name of the ../X path.
    EXPECT_FALSE(fs::exists(ledger_dir / "X.DBF"));
    EXPECT_FALSE(fs::exists(ledger_dir / "X.dbf"));
  }
}

}  // namespace
