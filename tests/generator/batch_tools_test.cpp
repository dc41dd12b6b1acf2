// Compensation, renumbering, deletion and copy of batch files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/generator/generation_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "tests/outside_witness.h"

using namespace kpr;
using kpr::testing_support::BatchLine;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the generation fixture; the C:\KPR paths the tests pass end up under the
// fixture's root, where the checks below look for them as root/C/KPR.
struct BatchTools : kpr::testing_support::GenerationFixture {};

TEST_F(BatchTools, RenumberingCountsLinesWithinEachPostingOrder) {
  // Each row gives posting order, column, value, line and position, the same fields the
  // compensation test reads back; the old lines and positions are scattered, so an output of 1, 2,
  // 3 can only come from renumbering.
  make_batch("C:\\KPR\\IN.DBF", {{"B", "07001", 1, 7, 3},
                                 {"A", "07001", 2, 9, 2},
                                 {"A", "10001", 3, 4, 1},
                                 {"B", "10001", 4, 1, 1},
                                 {"A", "13001", 5, 2, 5}});
  ASSERT_TRUE(PK_PRZENUM("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF"));
  const std::vector<BatchLine> out = batch("C:\\KPR\\OUT.DBF");
  ASSERT_EQ(out.size(), 5u);
  // The three A lines come from the inputs valued 2, 3 and 5 and the two B lines from 1 and 4;
  // numbering restarts at 1 for each posting order, and every position becomes 1.
  const std::pair<const char*, double> expected[] = {{"A", 1}, {"A", 2}, {"A", 3}, {"B", 1}, {"B", 2}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i].order, expected[i].first);
    EXPECT_EQ(out[i].line, expected[i].second);
    EXPECT_EQ(out[i].position, 1.0);
  }
  // Within a posting order the lines keep their order.
  EXPECT_EQ(out[0].value, 2);
  // The value 5 belongs to the fifth input, so the A lines appear as the second, third and fifth
  // inputs did, in that order.
  EXPECT_EQ(out[2].value, 5);
}

// Lines are merged only when order, column and customer all match.
TEST_F(BatchTools, CompensationSumsLinesThatDifferOnlyInValue) {
  struct Case {
    const char* name;
    std::vector<BatchLine> in;
    std::vector<double> values;  // the output's, in order; empty: no output
    const char* message;
  };
  // Only 'same' merges: 10 and -4 give 6. A different customer or column keeps both lines. In
  // 'overflow' the sum would be 110,000,000,000,000, so the message is shown and both lines stay
  // as they were. A zero sum still leaves one line, valued 0. No input lines give no output, and
  // the deletion message is shown.
  const Case cases[] = {
      {"same", {{"A", "07001", 10, 1, 1, "KL1"}, {"A", "07001", -4, 2, 1, "KL1"}}, {6}, nullptr},
      {"customers", {{"A", "07001", 10, 1, 1, "KL1"}, {"A", "07001", -4, 2, 1, "KL2"}}, {10, -4}, nullptr},
      {"columns", {{"A", "07001", 10, 1, 1, "KL1"}, {"A", "10001", -4, 2, 1, "KL1"}}, {10, -4}, nullptr},
      {"overflow",
       {{"A", "07001", 90000000000000, 1, 1, "KL1"}, {"A", "07001", 20000000000000, 2, 1, "KL1"}},
       {90000000000000, 20000000000000},
       "Podczas kompensacji nastąpiło przekroczenie maksymalnej;lub minimalnej wartości. Paczka zostanie utworzona bez kompensacji."},
      {"empty", {{"A", "07001", 10, 1, 1, "KL1"}, {"A", "07001", -10, 2, 1, "KL1"}}, {0}, nullptr},
      {"nothing", {}, {}, "Zbiór C:\\KPR\\OUT.DBF powstał pusty;i zostanie skasowany"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // Removing the previous case's output means that, when a case writes nothing, batch() cannot
    // read back that earlier case's lines.
    fs::remove(root / "C" / "KPR" / "OUT.DBF");
    make_batch("C:\\KPR\\IN.DBF", c.in);
    // PKKOMP is expected to return true even in the cases where it shows a message.
    EXPECT_TRUE(PKKOMP("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF"));
    std::vector<double> values;
    for (const auto& l : batch("C:\\KPR\\OUT.DBF")) values.push_back(l.value);
    EXPECT_EQ(values, c.values);
    if (c.message) {
      EXPECT_TRUE(shown(kpr::cp::from_utf8(c.message))) << ::testing::PrintToString(boxes);
    }
  }
}

// Lines are grouped by posting order and then by column.
TEST_F(BatchTools, CompensationGivesGroupsInKeyOrderEachFromItsFirstLine) {
  make_batch("C:\\KPR\\IN.DBF", {{"B", "07001", 10, 7, 3, "KL1"},
                                 {"A", "10001", 1, 4, 1, "KL1"},
                                 {"B", "07001", -4, 8, 2, "KL1"},
                                 {"A", "07001", 5, 5, 1, "KL1"},
                                 {"B", "07001", 2, 9, 1, "KL1"}});
  EXPECT_TRUE(PKKOMP("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF"));
  const std::vector<BatchLine> out = batch("C:\\KPR\\OUT.DBF");
  ASSERT_EQ(out.size(), 3u);
  const struct {
    const char* order;
    const char* column;
    double value, line, position;
  } expected[] = {{"A", "07001", 5, 5, 1}, {"A", "10001", 1, 4, 1}, {"B", "07001", 8, 7, 3}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].order, expected[i].order);
    EXPECT_EQ(out[i].column.substr(0, 5), expected[i].column);
    EXPECT_EQ(out[i].value, expected[i].value);
    EXPECT_EQ(out[i].line, expected[i].line);
    EXPECT_EQ(out[i].position, expected[i].position);
  }
}

// A compensated group keeps its first line's numbers, and renumbering then sets them anew.
TEST_F(BatchTools, StandAloneCompensationGivesACompensatedRenumberedBatch) {
  make_batch("C:\\KPR\\IN.DBF", {{"B", "07001", 10, 1, 1, "KL1"},
                                 {"A", "07001", 5, 1, 1, "KL1"},
                                 {"B", "07001", -4, 2, 1, "KL1"},
                                 {"A", "10001", 1, 2, 1, "KL1"}});
  // AZB's value is what appears, padded to eight characters, as the first entry of the batch's
  // .mem file checked below.
  vars::set("AZB", Value("FV"));
  PK_STERKOMP("C:\\KPR\\IN.DBF", "C:\\KPR\\PACZKA.DBF", true);
  const std::vector<BatchLine> out = batch("C:\\KPR\\PACZKA.DBF");
  ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(out[0].order, "A");
  EXPECT_EQ(out[0].line, 1);
  EXPECT_EQ(out[1].order, "A");
  EXPECT_EQ(out[1].line, 2);
  EXPECT_EQ(out[2].order, "B");
  EXPECT_EQ(out[2].value, 6);
  EXPECT_EQ(out[2].line, 1);
  EXPECT_EQ(mem_file("C:\\KPR\\PACZKA.mem").front().value.text(), "FV      ");
  // No name containing fktmp may remain anywhere under the root once the stand-alone compensation
  // returns.
  for (const auto& e : fs::recursive_directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find("fktmp"), std::string::npos) << e.path();
}

// Each of the three names is refused or deleted on its own. A failure on one does not stop the
// others.
TEST_F(BatchTools, DeletionTakesOnlyABatchNobodyHasOpen) {
  // The password check is stubbed to succeed, so the run reaches the deletions themselves.
  functions::add("SPRHASLO", [](std::span<Value>) { return Value(true); });
  make_batch("C:\\KPR\\STARA.DBF", {{"A", "07001", 1, 1, 1}});
  make_batch("C:\\KPR\\UZYWANA.DBF", {{"A", "07001", 1, 1, 1}});
  // OBCA has only an NR column, and deleting it is reported as an error, like deleting the held
  // file.
  table::create("C:\\KPR\\OBCA.DBF", {{"NR", 'C', 10, 0}});
  // The other workstation keeps UZYWANA open in work area 200 for the whole test.
  kpr::testing_support::OtherWorkstation other([] {
    table::Area& a = table::area(200);
    return a.open("C:\\KPR\\UZYWANA.DBF", "U", false);
  });
  ASSERT_TRUE(other.held());
  for (const char* name : {"C:\\KPR\\STARA", "C:\\KPR\\OBCA", "C:\\KPR\\UZYWANA"}) {
    con->script_text(name);
    con->script_keys({key::Enter});
  }
  // The open waits for the other workstation until Esc; Esc then leaves.
  con->script_keys({key::Esc, key::Esc});
  PKDEL();
  EXPECT_TRUE(shown(kpr::cp::from_utf8("Błąd kasowania zbioru C:\\KPR\\UZYWANA.DBF"))) << ::testing::PrintToString(boxes);
  EXPECT_TRUE(shown(kpr::cp::from_utf8("Błąd kasowania zbioru C:\\KPR\\OBCA.DBF")));
  EXPECT_TRUE(shown("Zbiór C:\\KPR\\STARA.DBF skasowany"_cp));
  EXPECT_TRUE(fs::exists(root / "C" / "KPR" / "UZYWANA.DBF"));
  EXPECT_TRUE(fs::exists(root / "C" / "KPR" / "OBCA.DBF"));
  EXPECT_FALSE(fs::exists(root / "C" / "KPR" / "STARA.DBF"));
}

// Refusal is judged on the two names being equal; the second call then copies the file byte for
// byte.
TEST_F(BatchTools, CopyRefusesTheSameFileAndCopiesToAnother) {
  make_batch("C:\\KPR\\IN.DBF", {{"A", "07001", 1, 1, 1}});
  PKKOP("C:\\KPR\\IN.DBF", "C:\\KPR\\IN.DBF");
  EXPECT_TRUE(shown("Zbiór wejściowy powinien być inny niż wyjściowy."_cp));
  boxes.clear();
  PKKOP("C:\\KPR\\IN.DBF", "C:\\KPR\\KOPIA.DBF");
  EXPECT_TRUE(shown("Zbiór C:\\KPR\\IN.DBF skopiowany"_cp)) << ::testing::PrintToString(boxes);
  EXPECT_EQ(kpr::testing_support::file_bytes(root / "C" / "KPR" / "KOPIA.DBF"),
            kpr::testing_support::file_bytes(root / "C" / "KPR" / "IN.DBF"));
}

// "5 Kasowanie zbiorów" deletes a waiting batch as "6 Kasowanie
// transakcji" does, so it asks what that asks first: the password, then
// rights level 4. A level-5 user, or a wrong password, deletes nothing.
TEST_F(BatchTools, DeletionAsksThePasswordAndTheLevelOfTheBatchDeletion) {
  // The values are shared through pointers, so the functions registered once see each case's
  // settings.
  auto level = std::make_shared<int>(5);
  auto password_right = std::make_shared<bool>(true);
  // The level check passes when the user's level is at most the number asked for: level 4 passes a
  // check of 4, and level 5 does not.
  functions::add("USER_RIGHT", [level](std::span<Value> a) { return Value(*level <= int(arg(a, 1).number())); });
  functions::add("SPRHASLO", [password_right](std::span<Value>) { return Value(*password_right); });
  struct Case {
    const char* what;
    int level;
    bool password;
    bool deleted;
  } cases[] = {
      {"level 5", 5, true, false},
      {"level 4, a wrong password", 4, false, false},
      {"level 4 with the password", 4, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    *level = c.level;
    *password_right = c.password;
    // The batch is recreated in each round because the passing case deletes it.
    make_batch("C:\\KPR\\PACZKA.DBF", {{"A", "07001", 1, 1, 1}});
    // Only when both checks pass does PKDEL reach the name prompt, so only then are a name and
    // keys scripted.
    if (c.level <= 4 && c.password) {
      con->script_text("C:\\KPR\\PACZKA");
      con->script_keys({key::Enter, key::Esc});
    }
    PKDEL();
    // In the passing case this shows that the name, Enter and Esc were all used up.
    EXPECT_EQ(con->script_left(), 0u);
    EXPECT_EQ(!fs::exists(root / "C" / "KPR" / "PACZKA.DBF"), c.deleted) << ::testing::PrintToString(boxes);
    if (c.level > 4) {
      EXPECT_TRUE(shown("Nie można wykonać tej funkcji.;Musisz mieć wyższy poziom uprawnień."_cp))
          << ::testing::PrintToString(boxes);
    }
  }
}

// The copy's output through a directory that leads out of the
// installation: refused before anything is deleted or written there; the
// other place's batch, its indexes and its header stay as they were.
TEST_F(BatchTools, ACopyIntoADirectoryLeadingOutTouchesNothingThere) {
  kpr::testing::OutsideWitness outside;
  for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA.mem"})
    std::ofstream(outside.dir() / f) << "obcy " << f;
  outside.settle();
  // C:\OBCY reaches the witness's folder through this link, and that folder holds files under the
  // names the copy would delete or write.
  fs::create_directory_symlink(outside.dir(), root / "C" / "OBCY");
  make_batch("C:\\KPR\\IN.DBF", {{"A", "07001", 1, 1, 1}});
  // The child returns true only when the expected outcome is seen, so an empty string means the
  // check held and the run stayed within its bound.
  const std::string failure = kpr::testing::in_bounded_child([&] {
    boxes.clear();
    PKKOP("C:\\KPR\\IN.DBF", "C:\\OBCY\\PACZKA.DBF");
    // No deletion message for PACZKA.NTX shows that the refusal came before any old index was
    // removed.
    return shown(kpr::cp::from_utf8("Utworzenie zbioru;C:\\OBCY\\PACZKA.DBF;nie jest możliwe!!!")) &&
           !shown("Kasowanie zbioru C:\\OBCY\\PACZKA.NTX");
  });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

}  // namespace
