// The list register over a small table: the commands a user's rights
// allow, the jumps to the end of a scope, deleting, adding until Esc and a
// record held by another process.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "tests/ui/register_test_fixture.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test builds a shared table, queues keys and runs the list register TST, whose callbacks are
// the functions added in SetUp.
class ListRegister : public testing::RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    row_callback("TST");
    // The entry form takes one key: Esc leaves, a letter is the new code.
    functions::add("Gt_TST", [this](std::span<Value>) {
      forms_opened++;
      Event e = console().wait(0);
      if (e.code != key::Esc) vars::set("M_KOD", Value(std::string(1, char(e.code))));
      return Value();
    });
    functions::add("Us_TST", [](std::span<Value>) {
      vars::set("M_KOD", Value(""));
      return Value();
    });
    // Sp_TST accepts every form, Rp_TST writes M_KOD into KOD of the current record, and Kas_TST
    // allows each delete.
    functions::add("Sp_TST", [](std::span<Value>) { return Value(true); });
    functions::add("Rp_TST", [](std::span<Value>) {
      table::current().put("KOD", vars::get("M_KOD"));
      return Value();
    });
    functions::add("Kas_TST", [](std::span<Value>) { return Value(true); });
  }
  void TearDown() override {
    // Callbacks replaced by tests capture their locals by reference, so each one is reset to a
    // no-op before those locals are gone.
    for (const char* n : {"Ds_TST", "Gt_TST", "Us_TST", "Sp_TST", "Rp_TST", "Kas_TST", "STARTEWID", "FC_TST"})
      functions::add(n, [](std::span<Value>) { return Value(); });
    RegisterTest::TearDown();
  }

  static Value prefix(const std::string& p) {
    // Records whose code starts with p are in scope, for example K1..K3 but not L1.
    return Value::block([p](std::span<Value>) { return Value(p); });
  }

  void run(Value scope = Value("")) {
    ListRegisterArgs l;
    l.top = 5, l.left = 10, l.bottom = 14, l.right = 30;
    l.area = Value(1);
    l.scope = std::move(scope);
    l.short_name = "TST";
    EWIDENGR(l);
  }

  // The code on a window row of the last screen shown.
  std::string shown_row(int row) const { return testing::dump_row(con->shown.back(), row); }

  // Number of times Gt_TST, the entry form, was opened.
  int forms_opened = 0;
};

TEST_F(ListRegister, UserBelowLevelFourSeesNoAddUpdateDelete) {
  shared_table({"K1", "K2"});
  // Level 5 is below level 4 in rights.
  user_level = 5;
  con->script_keys({key::Esc});
  run();
  // The first screen shown carries the command bar.
  std::string bar = con->shown.front();
  EXPECT_THAT(bar, HasSubstr("Szukaj"));
  EXPECT_THAT(bar, HasSubstr("Zakończ"));
  for (const char* hidden : {"Dopisz", "Aktualizuj", "Kasuj"}) EXPECT_THAT(bar, Not(HasSubstr(hidden)));

  user_level = 4;
  con->shown.clear();
  con->script_keys({key::Esc});
  run();
  for (const char* shown : {"Dopisz", "Aktualizuj", "Kasuj"}) EXPECT_THAT(con->shown.front(), HasSubstr(shown));
}

TEST_F(ListRegister, EndJumpsByHundredsTensAndOnes) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 250; ++i) codes.push_back("K" + std::to_string(1000 + i));
  codes.push_back("L0001");  // after the scope
  shared_table(codes);
  PrivateScope scope;
  scope.declare("S_F", prefix("K"));
  scope.declare("E_F", Value(".T."));
  table::current().go_top();
  std::vector<long> jumps;
  // From K1001, 249 records remain in scope. SKEND moves in steps of 100 while they fit (200),
  // then 10 (240, as a fifth 10 would overshoot), then 1 nine times. It returns the total, 249.
  EXPECT_EQ(SKEND([&](long j) { jumps.push_back(j); }), 249);
  EXPECT_THAT(jumps, ElementsAre(100, 100, 10, 10, 10, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(current_code(), "K1250 ");
}

TEST_F(ListRegister, EndInTheRegisterPutsTheLastRecordOnTheLastRow) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 250; ++i) codes.push_back("K" + std::to_string(1000 + i));
  codes.push_back("L0001");
  shared_table(codes);
  con->script_keys({key::End, key::Esc});
  run(prefix("K"));
  EXPECT_EQ(current_code(), "K1250 ");
  // Rows 5..14: the last row holds the highlighted last record of the scope.
  EXPECT_THAT(shown_row(14), HasSubstr(">K1250"));
  // The ten rows show K1241..K1250, and L0001, outside the scope, is never drawn.
  EXPECT_THAT(shown_row(5), HasSubstr("K1241"));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("L0001")));
}

TEST_F(ListRegister, OneRecordPerWindowMovesByOneAndPagesByFifteen) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 40; ++i) codes.push_back("K" + std::to_string(100 + i));
  shared_table(codes);
  ListRegisterArgs l;
  l.top = 5, l.left = 10, l.bottom = 5, l.right = 30;
  l.area = Value(1);
  l.short_name = "TST";
  // "Następny" moves one record; PgDn fifteen.
  con->script_keys({'N', key::PgDn, key::Esc});
  EWIDENGR(l);
  // N moves to K102 and PgDn 15 further to K117. A one-row window draws neither the cursor mark
  // nor the more-arrow.
  EXPECT_EQ(current_code(), "K117  ");
  EXPECT_THAT(shown_row(5), HasSubstr("K117"));
  EXPECT_THAT(shown_row(5), Not(HasSubstr(">")));
  EXPECT_THAT(shown_row(5), Not(HasSubstr("»")));
}

TEST_F(ListRegister, StartingAtTheCurrentRecordPlacesItByWhatFollows) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 30; ++i) codes.push_back("K" + std::to_string(100 + i));
  shared_table(codes);
  PrivateScope scope;
  scope.declare("GO_TOP", Value(false));
  table::current().go_to(rec_of("K128"));
  con->script_keys({key::Esc});
  run();
  // Two records follow K128: it lands on the third row from the bottom.
  EXPECT_THAT(shown_row(12), HasSubstr(">K128"));
  EXPECT_THAT(shown_row(14), HasSubstr("K130"));
}

TEST_F(ListRegister, DeletingTheLastRecordOfTheScopeMovesToThePreviousOne) {
  shared_table({"K1", "K2", "K3", "L1"});
  // End, "Kasuj", "Kasowanie", then leave.
  con->script_keys({key::End, 'K', key::Up, key::Enter, key::Esc});
  run(prefix("K"));
  // K3 is gone and the cursor is on K2, not on L1, which lies outside the scope.
  EXPECT_EQ(current_code(), "K2    ");
  EXPECT_EQ(rec_of("K3"), 0u);
  EXPECT_THAT(shown_row(6), HasSubstr(">K2"));
  EXPECT_THAT(shown_row(7), Not(HasSubstr("K3")));
}

TEST_F(ListRegister, DeletingTheLastRecordOfTheTableMovesToThePreviousOne) {
  shared_table({"K1", "K2", "K3"});
  con->script_keys({key::End, 'K', key::Up, key::Enter, key::Esc});
  run(prefix("K"));
  EXPECT_EQ(current_code(), "K2    ");
  EXPECT_THAT(shown_row(6), HasSubstr(">K2"));
  EXPECT_THAT(shown_row(7), Not(HasSubstr("K3")));
}

TEST_F(ListRegister, DeletingTheOnlyRecordLeavesAnEmptyList) {
  shared_table({"K1", "L1"});
  con->script_keys({'K', key::Up, key::Enter, key::Esc});
  run(prefix("K"));
  EXPECT_EQ(rec_of("K1"), 0u);
  // The list is empty, and L1 is not shown in K1's place.
  EXPECT_THAT(shown_row(5), Not(HasSubstr("K1")));
  EXPECT_THAT(shown_row(5), Not(HasSubstr("L1")));
}

TEST_F(ListRegister, RefusingTheDeleteKeepsTheRecord) {
  shared_table({"K1", "K2"});
  con->script_keys({'K', key::Enter, key::Esc});  // "Rezygnacja" is pre-selected
  run();
  EXPECT_NE(rec_of("K1"), 0u);
  // After the refusal, no record lock remains.
  EXPECT_TRUE(table::current().locked_records().empty());
}

TEST_F(ListRegister, AddRepeatsUntilEsc) {
  shared_table({"A"});
  // D opens the form, and X and Y each add a record and reopen it. The first Esc closes the third
  // form and the second Esc leaves the register.
  con->script_keys({'D', 'X', 'Y', key::Esc, key::Esc});
  run();
  EXPECT_EQ(forms_opened, 3);
  EXPECT_NE(rec_of("X"), 0u);
  EXPECT_NE(rec_of("Y"), 0u);
  EXPECT_EQ(table::current().reccount(), 3u);
  EXPECT_TRUE(table::current().locked_records().empty());
  // Each new record was drawn on the row below the one before.
  EXPECT_THAT(shown_row(6), HasSubstr("X"));
  EXPECT_THAT(shown_row(7), HasSubstr("Y"));
}

TEST_F(ListRegister, AddWithDopiAddsOneRecord) {
  shared_table({"A"});
  PrivateScope scope;
  // With Dopi true, one form is opened and the key after it goes to the register.
  scope.declare("Dopi", Value(true));
  con->script_keys({'D', 'X', key::Esc});
  run();
  EXPECT_EQ(forms_opened, 1);
  EXPECT_EQ(table::current().reccount(), 2u);
}

TEST_F(ListRegister, UpdateWritesAndReleasesTheRecord) {
  shared_table({"A", "B"});
  // Down to B, then "Aktualizuj" with Z as the new code. Record 2 now holds Z and its lock is
  // released.
  con->script_keys({key::Down, 'A', 'Z', key::Esc});
  run();
  EXPECT_EQ(rec_of("B"), 0u);
  EXPECT_EQ(rec_of("Z"), 2u);
  EXPECT_TRUE(table::current().locked_records().empty());
}

TEST_F(ListRegister, RefusedUpdateCheckOffersTheFormAgain) {
  shared_table({"A", "B"});
  int checks = 0;
  // The first check refuses Q and the form opens again; the second check accepts Z.
  functions::add("Sp_TST", [&](std::span<Value>) { return Value(++checks > 1); });
  con->script_keys({'A', 'Q', 'Z', key::Esc});
  run();
  EXPECT_EQ(forms_opened, 2);
  EXPECT_EQ(rec_of("Z"), 1u);
  EXPECT_EQ(rec_of("Q"), 0u);
  EXPECT_TRUE(table::current().locked_records().empty());
}

TEST_F(ListRegister, UpdateOfARecordHeldElsewhereWaitsThenSaysItIsBusy) {
  shared_table({"A", "B"});
  testing::OtherWorkstation other([](const std::function<void(bool)>& holding) {
    table::close_all();
    // The other workstation opens the same table and locks record 1; holding() reports whether
    // both succeeded.
    holding(table::use("C:\\KL.DBF", "KL", false) && table::current().lock_record(1));
    return 0;
  });
  ASSERT_TRUE(other.holding());
  table::current().go_to(1);
  // "Aktualizuj"; the wait counts down (5 s); then the question is left
  // with Esc; then the register with Esc.
  con->script_keys({'A'});
  // Six seconds pass before the Esc, outlasting the five-second countdown.
  con->script_pause(6);
  con->script_keys({key::Esc, key::Esc});
  vars::set("PRNTR", Value(5));
  run();
  // release() lets the other workstation finish and returns its status.
  EXPECT_EQ(other.release(), 0);
  EXPECT_THAT(con->shown_with("Proszę czekać na dostęp do rekordu"), Not(IsEmpty()));
  EXPECT_THAT(con->shown_with("Rekord chwilowo niedostępny"), Not(IsEmpty()));
  EXPECT_EQ(forms_opened, 0);
  // No form was opened and record 1 still holds A.
  EXPECT_EQ(rec_of("A"), 1u);
}

TEST_F(ListRegister, EndInAShortScopeShowsTheArrowAboveTheFirstRow) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 12; ++i) codes.push_back("K" + std::to_string(100 + i));
  shared_table(codes);
  con->script_keys({key::End, key::Esc});
  run(prefix("K"));
  EXPECT_EQ(current_code(), "K112  ");
  // K103 heads the window; K101 and K102 lie above it.
  EXPECT_THAT(shown_row(5), HasSubstr("K103"));
  // « marks that K101 and K102 lie above the window.
  EXPECT_THAT(shown_row(5), HasSubstr("«"));
  EXPECT_THAT(shown_row(14), Not(HasSubstr("»")));
}

TEST_F(ListRegister, StartHookGetsTheCargoAndMayNarrowTheList) {
  shared_table({"A", "B", "C"});
  functions::add("STARTEWID", [](std::span<Value> a) {
    // STARTEWID receives the cargo and sets it to "mine". Its E_F condition drops C and any later
    // code.
    if (!a.empty()) a[0] = Value("mine");
    vars::set("E_F", Value("KOD < 'C'"));
    return Value();
  });
  std::vector<std::string> cargo_seen;
  functions::add("Ds_TST", [&](std::span<Value> a) {
    console().write(int(a[0].number()), 11, table::current().get("KOD").text());
    // The fourth argument of the row callback is the cargo.
    cargo_seen.push_back(a.size() > 3 && a[3].is_text() ? a[3].text() : "?");
    return Value();
  });
  con->script_keys({key::End, key::Esc});
  run();
  // End stops at B, the last record that meets the end condition.
  EXPECT_EQ(current_code(), "B     ");
  for (int row = 5; row <= 14; ++row) EXPECT_THAT(shown_row(row), Not(HasSubstr("C"))) << row;
  ASSERT_FALSE(cargo_seen.empty());
  EXPECT_THAT(cargo_seen, ::testing::Each(std::string("mine")));
}

TEST_F(ListRegister, AddingNotesEachNewRecordForTheCallbacks) {
  shared_table({"A"});
  std::vector<long> nurek_seen;
  functions::add("Gt_TST", [&](std::span<Value>) {
    // The three form openings see NUREK as 1, 2 and 3.
    nurek_seen.push_back(long(vars::get("NUREK").number()));
    Event e = console().wait(0);
    if (e.code != key::Esc) vars::set("M_KOD", Value(std::string(1, char(e.code))));
    return Value();
  });
  con->script_keys({'D', 'X', 'Y', key::Esc, key::Esc});
  run();
  EXPECT_THAT(nurek_seen, ElementsAre(1, 2, 3));
}

TEST_F(ListRegister, EndInATableShorterThanTheWindowKeepsTheRecordsAbove) {
  shared_table({"A", "B", "C"});
  con->script_keys({key::End, key::Esc});
  run();
  EXPECT_EQ(current_code(), "C     ");
  // The table has fewer records than rows, so End keeps A and B above C rather than putting C on
  // the last row.
  EXPECT_THAT(shown_row(5), HasSubstr("A"));
  EXPECT_THAT(shown_row(6), HasSubstr("B"));
  EXPECT_THAT(shown_row(7), HasSubstr(">C"));
}

TEST_F(ListRegister, CommandFunctionTakesEveryCommandButAddUpdateDelete) {
  shared_table({"A", "B"});
  int calls = 0;
  functions::add("FC_TST", [&](std::span<Value> a) {
    ++calls;
    if (!a.empty()) a[0] = Value("seen");
    return Value(1);
  });
  std::string cargo;
  functions::add("Us_TST", [&](std::span<Value> a) {
    vars::set("M_KOD", Value(""));
    cargo = a.size() > 3 && a[3].is_text() ? a[3].text() : "?";
    return Value();
  });
  ListRegisterArgs l;
  l.top = 5, l.left = 10, l.bottom = 14, l.right = 30;
  l.area = Value(1);
  l.short_name = "TST";
  l.command_function = Value("FC_TST");
  // "Szukaj", "Następny", "Poprzedni", "Grupa", "Wydrukuj", "F-spec" go to
  // the function; "Dopisz" (left with Esc) and "Aktualizuj" (Esc) do not.
  con->script_keys({'S', 'N', 'P', 'G', 'W', 'F', 'D', key::Esc, 'A', key::Esc, key::Esc});
  EWIDENGR(l);
  // Six commands reached FC_TST. D and A opened the form instead, and the cargo "seen" set by
  // FC_TST reached Us_TST.
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(forms_opened, 2);
  EXPECT_EQ(cargo, "seen");
  // Both forms were left with Esc, so no record was added.
  EXPECT_EQ(table::current().reccount(), 2u);
}

TEST_F(ListRegister, MovingPastEitherEndWarnsAndKeepsTheRecord) {
  shared_table({"A", "B"});
  // Up on the first record and Down on the last each ring once, and B stays current.
  con->script_keys({key::Up, key::End, key::Down, key::Esc});
  run();
  // "Początek zbioru." and "Koniec zbioru." each ring.
  EXPECT_EQ(con->bells(), 2);
  EXPECT_EQ(current_code(), "B     ");
}

TEST_F(ListRegister, SpecialFunctionsBeyondTheUsersRightsAreRefused) {
  shared_table({"A"});
  user_level = 5;
  bool ran = false;
  PrivateScope scope;
  // The one special function needs level 2, so at level 5 it is refused with a message and its
  // block never runs.
  scope.declare("FUNSPECX", make_array({make_array({Value("Przelicz"), Value::block([&](std::span<Value>) {
                                                      ran = true;
                                                      return Value();
                                                    }),
                                                    Value(2)})}));
  con->script_keys({'F', key::Enter, key::Esc});
  run();
  EXPECT_FALSE(ran);
  EXPECT_THAT(con->shown_with("Nie posiadasz uprawnień do funkcji specjalnych!"), Not(IsEmpty()));
}

}  // namespace
}  // namespace kpr
