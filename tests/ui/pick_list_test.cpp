// The pick-list over a scoped table, its incremental search and the mouse
// hit tests.
#include <gmock/gmock.h>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "tests/ui/browse_fixture.h"
#include "ui/lists/pick_list.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::TableUiTest;

class PickList : public TableUiTest {
 protected:
  void SetUp() override {
    TableUiTest::SetUp();
    // The line callback writes the code right of the ">" column.
    functions::add("Ds_TST", [](std::span<Value> a) {
      int left = int(vars::get("X_KP").number());
      console().write(int(a[0].number()), left + 1, table::current().get("KOD").text());
      return Value();
    });
  }
  // Rows 5..14, columns 10..30, search field below the list.
  PickListArgs args(Value scope = Value("")) {
    PickListArgs p;
    p.top = 5;
    p.left = 10;
    p.bottom = 14;
    p.right = 30;
    p.scope = std::move(scope);
    p.short_name = "TST";
    p.search = true;
    p.search_length = 5;
    p.search_column = 11;
    return p;
  }
};

TEST_F(PickList, TypingFindsTheRecordAndEnterChoosesIt) {
  make_table({"AB001", "AB002", "AC001", "BA001"});
  con->script_text("ac");
  con->script_keys({key::Enter});
  EXPECT_EQ(EWIDTAB(args()), 1);
  EXPECT_EQ(current_code(), "AC001 ");
  // The typed text was upper-cased and shown in the search field.
  EXPECT_THAT(con->shown.back(), HasSubstr("AC"));
}

TEST_F(PickList, UnmatchedCharacterBeepsAndIsDropped) {
  make_table({"AB001", "AB002", "AC001"});
  con->script_text("AQB");
  con->script_keys({key::Enter});
  EXPECT_EQ(EWIDTAB(args()), 1);
  EXPECT_EQ(con->bells(), 1);
  // "A" then "Q" refused, then "B": AB001.
  EXPECT_EQ(current_code(), "AB001 ");
}

TEST_F(PickList, EmptyScopeSaysSoAndAnswersZero) {
  make_table({"AB001"});
  EXPECT_EQ(EWIDTAB(args(Value::block([](std::span<Value>) { return Value("ZZ"); }))), 0);
  EXPECT_EQ(con->bells(), 1);
}

TEST_F(PickList, ScopeLimitsTheListAndTheFrameShrinksToIt) {
  make_table({"AA001", "AB001", "AB002", "AB003", "BA001"});
  Value scope = Value::block([](std::span<Value>) { return Value("AB"); });
  PickListArgs p = args(scope);
  p.search = false;
  con->script_keys({key::End, key::Down, key::Enter});
  EXPECT_EQ(EWIDTAB(p), 1);
  EXPECT_EQ(current_code(), "AB003 ");
  std::string first = con->shown.front();
  EXPECT_THAT(first, Not(HasSubstr("AA001")));
  EXPECT_THAT(first, Not(HasSubstr("BA001")));
  // Down past the end of the scope warned with the bell.
  EXPECT_EQ(con->bells(), 1);
  // Three records: the frame's bottom is on row 5 + 3.
  EXPECT_EQ(con->screen_cell(8, 9).ch, static_cast<unsigned char>("└"_cp[0]));
}

TEST_F(PickList, ExpressionScopeWithEndCondition) {
  make_table({"AA001", "AB001", "AB002", "BA001"});
  PickListArgs p = args(Value("'AB'"));
  p.end_condition = "KOD = 'AB'";
  p.search = false;
  con->script_keys({key::Down, key::Down, key::Enter});
  EXPECT_EQ(EWIDTAB(p), 1);
  EXPECT_EQ(current_code(), "AB002 ");
}

TEST_F(PickList, ClickMovesByTheRowsAndDoubleClickChooses) {
  make_table({"AA001", "AB001", "AC001", "AD001"});
  PickListArgs p = args();
  p.search = false;
  // The list starts on row 5; row 7 holds the third record.
  con->script({Event::click(key::LeftDown, 7, 15), Event::key(key::Enter)});
  EXPECT_EQ(EWIDTAB(p), 1);
  EXPECT_EQ(current_code(), "AC001 ");
  table::current().go_top();
  con->script({Event::click(key::LeftDouble, 8, 15)});
  EXPECT_EQ(EWIDTAB(p), 1);
  EXPECT_EQ(current_code(), "AD001 ");
}

TEST_F(PickList, EscAnswersZeroAndTheSearchFieldComesBack) {
  make_table({"AA001", "AB001"});
  PickListArgs p = args();
  p.frame = false;
  // Without the frame the list keeps rows 5..14; the search field is row 15.
  con->write(15, 11, "POLE");
  con->script_text("A");
  con->script_keys({key::Esc});
  EXPECT_EQ(EWIDTAB(p), 0);
  // While typed the field showed the text instead.
  std::string last = con->shown.back();
  EXPECT_EQ(testing::dump_row(last, 15), "           A");
  EXPECT_EQ(con->screen_text(15).substr(11, 4), "POLE");
}

TEST_F(PickList, DialogFlagRunsTheListInADialogWindow) {
  make_table({"AA001", "AB001"});
  int depth = -1, row = -1;
  functions::add("Ds_DLG", [&](std::span<Value> a) {
    depth = console().dialog_depth();
    row = int(a[0].number());
    return Value();
  });
  PickListArgs p = args();
  p.short_name = "DLG";
  p.dialog = true;
  con->script_keys({key::Enter});
  EXPECT_EQ(EWIDTAB(p), 1);
  EXPECT_EQ(depth, 1);
  // Inside the window the list starts below its frame's top row.
  EXPECT_EQ(row, 1);
  EXPECT_EQ(con->dialog_depth(), 0);
}

TEST_F(PickList, MouseHitTests) {
  EXPECT_EQ(MOUSEINLIST(5, 10, 14, 30, 5, 10), 1);
  EXPECT_EQ(MOUSEINLIST(5, 10, 14, 30, 14, 30), 10);
  EXPECT_EQ(MOUSEINLIST(5, 10, 14, 30, 15, 20), 0);
  EXPECT_EQ(MOUSEINLIST(5, 10, 14, 30, 8, 31), 0);
  EXPECT_EQ(HITTEST(5, 10, 14, 30, 9, 12, 1, 1), 3);
  EXPECT_EQ(HITTEST(5, 10, 14, 30, 5, 12, 2, 1), -2);
  EXPECT_EQ(HITTEST(5, 10, 14, 30, 9, 12, 0, 2), 2);  // two rows per record
  EXPECT_TRUE(MOUSEINDOWN(14, 31, 14, 31));
  EXPECT_FALSE(MOUSEINUP(14, 31, 5, 31));
  EXPECT_TRUE(MOUSEINESC(2, 1));
  EXPECT_FALSE(MOUSEINESC(2, 30));
}

TEST_F(PickList, ScopeTests) {
  make_table({"AA001", "AB001", "BA001"});
  EXPECT_TRUE(SCOPEHOME(Value("'AB'")));
  EXPECT_EQ(current_code(), "AB001 ");
  EXPECT_TRUE(ISINSCOPE(Value("'AB'")));
  EXPECT_TRUE(ISINSCOPE(Value("")));
  EXPECT_FALSE(ISINSCOPE(Value::block([](std::span<Value>) { return Value("B"); })));
  EXPECT_FALSE(SCOPEHOME(Value::block([](std::span<Value>) { return Value("C"); })));
}

}  // namespace
}  // namespace kpr
