#include "ledger/batches/batch_deletion.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ledger/batches/batch_hold.h"
#include "platform/text/codepage.h"
#include "tests/write_counter.h"
#include "tests/ledger/posting_fixture.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct BatchDeletion : kpr::testing_support::PostingFixture {
  int level = 4;  // the user's rights level

  void SetUp() override {
    PostingFixture::SetUp();
    register_batch_deletion_functions();
    reset_batch_deletion();
    functions::add("SPRHASLO", [](std::span<Value>) { return Value(true); });
    functions::add("USER_RIGHT", [this](std::span<Value> a) { return Value(arg(a, 1).number() >= level); });
    month();
  }
  void TearDown() override {
    reset_batch_deletion();
    PostingFixture::TearDown();
  }

  // "6 Kasowanie transakcji" as the menu runs it.
  void delete_from_menu() {
    Value run = Value::block([](std::span<Value>) -> Value {
      FKPR_KAS();
      return {};
    });
    JAKAPACZKA(run);
  }
  std::string utf8_box(size_t i) const { return cp::to_utf8(boxes.at(i)); }
};

TEST_F(BatchDeletion, LevelFiveIsRefusedAndLevelFourDeletesTheBatchFiles) {
  purchases_batch();
  for (const char* f : {"DOW_PK.DBF", "DOW_PK.NTX"}) std::ofstream(purchases / f) << "x";
  level = 5;
  con->script_keys({key::Down, key::Enter, key::Enter});
  delete_from_menu();
  EXPECT_TRUE(shown("Nie można wykonać tej funkcji.;Musisz mieć wyższy poziom uprawnień."_cp));
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));

  level = 4;
  boxes.clear();
  // The directory of the refused attempt is offered first.
  con->script_keys({key::Enter, key::Enter, key::Enter});
  delete_from_menu();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(utf8_box(1),
            "Kasowany zbiór PACZKA z katalogu: C:\\KPR\\ZAKUPY\\;Identyfikator paczki: ZAK03   liczba pozycji: 3");
  EXPECT_EQ(utf8_box(2), "Zbiór PACZKA.DBF został usunięty.");
  EXPECT_TRUE(files_in(purchases).empty());
  EXPECT_TRUE(GETDIRPACZ().is_nil()) << "the current batch directory comes back";
}

TEST_F(BatchDeletion, DirectoryWithoutABatchIsAskedAgain) {
  purchases_batch();
  con->script_keys({key::Enter, key::Enter, key::Esc});  // Sprzedaż: no batch there
  delete_from_menu();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1], "Brak podanej paczki!");
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
}

TEST_F(BatchDeletion, MissingBatchFileAsksANewIdentifierFirst) {
  batch(purchases_dir, {{"Z/1", "10001", 10, 4}}, Value());
  con->script_keys({key::Down, key::Enter});
  con->script_text("nowa");
  con->script_keys({key::Enter});
  con->script_keys({key::Right, key::Enter});  // "Rezygnacja"
  delete_from_menu();
  EXPECT_NE(con->shown_with("Brak zbioru z identyfikatorem paczki."), "");
  EXPECT_NE(con->shown_with("Podaj nowy: "), "");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(utf8_box(boxes.size() - 1),
            "Kasowany zbiór PACZKA z katalogu: C:\\KPR\\ZAKUPY\\;Identyfikator paczki: NOWA   liczba pozycji: 1");
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF")) << "given up";
  PrivateScope names;
  names.declare("PACZ_NR");
  ASSERT_TRUE(bool(mem::restore(purchases_dir + "PACZKA.MEM",
                                mem::Names::prefix("PACZ_"))));
  EXPECT_EQ(vars::get("PACZ_NR").text(), "NOWA    ");
}

// An unlink that fails (a failing disk or share): the report says what
// went and what stayed, and why. With the lines gone the rest goes when
// the batch is next taken, here at the next start; with the lines there
// nothing went and nothing is left to finish.
TEST_F(BatchDeletion, AFailedUnlinkIsReportedAsItIsAndTheRestGoesAtTheNextStart) {
  struct Case {
    const char* failing;
    std::string report;
    std::vector<std::string> left, after_start;
  };
  const Case cases[] = {
      {"PACZKA.MEM",
       "Zbiór PACZKA.DBF został usunięty.;Nie udało się usunąć pozostałych zbiorów paczki;(zostaną usunięte przy "
       "następnym uruchomieniu);PACZKA.MEM: ",
       {"PACZKA.LCK", "PACZKA.MEM"}, {}},
      {"PACZKA.DBF", "Zbiór PACZKA.DBF NIE ZOSTAŁ usunięty.;PACZKA.DBF: ", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    table::close_all();
    for (const auto& e : fs::directory_iterator(purchases)) fs::remove(e.path());
    purchases_batch();
    table::close_all();
    std::vector<std::string> all = files_in(purchases);
    boxes.clear();
    reset_batch_deletion();  // the choice starts at its first kind again
    kpr::testing_support::failing_unlink_of = c.failing;
    con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
    delete_from_menu();
    kpr::testing_support::failing_unlink_of = nullptr;
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().rfind(cp::from_utf8(c.report), 0), 0u) << cp::to_utf8(boxes.back());
    EXPECT_EQ(files_in(purchases), c.left.empty() ? all : c.left);
    boxes.clear();
    con->script_keys({key::Enter});
    recover_batch_holds();
    EXPECT_EQ(files_in(purchases), c.left.empty() ? all : c.after_start);
    EXPECT_EQ(boxes.empty(), c.left.empty()) << ::testing::PrintToString(boxes);
  }
}

// A batch whose posting reached the book, its workstation dying before it
// disposed of it: the deletion has it disposed of first (kept as
// ZAK03.DBF), and never deletes it as a batch nobody posted.
TEST_F(BatchDeletion, ABatchADeadPostingLeftIsDisposedOfNotDeleted) {
  purchases_batch();
  PostingJournal j;
  j.book_dir = "C:\\KPR\\";
  j.batch_dir = purchases_dir;
  j.identifier = "ZAK03";
  j.month = "03";
  j.done = true;
  ASSERT_TRUE(kpr::testing_support::plant_journal(j));
  // Zakupy; the recovery's report; the batch no longer there.
  con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
  delete_from_menu();
  EXPECT_TRUE(shown("Księgowanie paczki ZAK03 z katalogu C:\\KPR\\ZAKUPY\\ zostało dokończone."_cp))
      << ::testing::PrintToString(boxes);
  EXPECT_TRUE(shown("Brak podanej paczki!"));
  for (const std::string& b : boxes) EXPECT_EQ(b.find("Kasowany"), std::string::npos) << b;
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
}

}  // namespace
