// The form register against the rules a screen's hooks rely on: the field
// load (event 5) runs with its hooks for every record drawn, moving up in a
// condition scope passes over the records outside it, the runners reach
// the events screens call them for, and a print of one record is shown.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "tests/ui/form_register_fixture.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class FormReview : public testing::FormRegisterTest {
 protected:
  // KOD ends with "1": a condition scope whose records are not together in
  // the index order.
  static Value ends_with_1() {
    return Value::block([](std::span<Value>) {
      return Value(std::string(alltrim(table::current().get("KOD").text())).ends_with("1"));
    });
  }
};

TEST_F(FormReview, TheLoadEventsHooksRunForEveryRecordDrawn) {
  shared_table({"A", "B", "C"});
  // The second field has no table field: the epilog of the load computes it.
  BLCHANGE(Value(5), Value(), Value(), Value::block([](std::span<Value> a) {
             if (a.size() > 1 && a[1].is_array() && a[1].arr().size() >= 2)
               at_ref(at_ref(a[1], 2), kFfValue) = Value("x" + std::string(alltrim(table::current().get("KOD").text())));
             return Value();
           }));
  Form f;
  f.fields = make_array({form_field("KOD", 11), form_field("", 20)});
  con->script_keys({key::Esc});
  run(f);
  EXPECT_THAT(shown_row(5), HasSubstr("xA"));
  EXPECT_THAT(shown_row(6), HasSubstr("xB"));
  EXPECT_THAT(shown_row(7), HasSubstr("xC"));
}

TEST_F(FormReview, UpInAConditionScopePassesOverRecordsOutsideIt) {
  shared_table({"A1", "A2", "B1", "B2", "C1"});
  Form f;
  f.scope = ends_with_1();
  // Down twice (B1, C1), up once: back on B1, on the second row.
  con->script_keys({key::Down, key::Down, key::Up, key::Esc});
  run(f);
  EXPECT_EQ(code(), "B1");
  // No "Początek zbioru." warning (it rings).
  EXPECT_EQ(con->bells(), 0);
  EXPECT_THAT(shown_row(5), HasSubstr(" A1"));
  EXPECT_THAT(shown_row(6), HasSubstr(">B1"));
  EXPECT_THAT(shown_row(7), HasSubstr(" C1"));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("A2")));
}

TEST_F(FormReview, ARedrawInAConditionScopeKeepsTheRecordsAboveTheCurrentOne) {
  shared_table({"A1", "A2", "B1", "B2", "C1"});
  Form f;
  f.scope = ends_with_1();
  // Down twice to C1 on the third row; F10 redraws the page.
  con->script_keys({key::Down, key::Down, key::F10, key::Esc});
  run(f);
  EXPECT_EQ(code(), "C1");
  EXPECT_THAT(shown_row(5), HasSubstr(" A1"));
  EXPECT_THAT(shown_row(6), HasSubstr(" B1"));
  EXPECT_THAT(shown_row(7), HasSubstr(">C1"));
}

TEST_F(FormReview, RunnersReachTheRedisplayAndTheEntryFormAtTheNewRow) {
  shared_table({"A", "B", "C"});
  std::vector<std::string> seen;
  BLCHANGE(Value(25), Value::block([&](std::span<Value>) {
             seen.push_back("redisplay");
             return Value();
           }));
  BLCHANGE(Value(20), Value::block([&](std::span<Value>) {
             seen.push_back("header");
             return Value();
           }));
  int form_row = -1;
  BLCHANGE(Value(9), Value::block([&](std::span<Value> a) {
             form_row = int(a[1].number());
             a[4] = Value(false);
             return Value();
           }));
  // The epilog of "next" calls the runners as a screen's hook would.
  BLCHANGE(Value(10), Value(), Value(), Value::block([&](std::span<Value>) {
             seen.clear();
             Value r[] = {Value(true), GETCARGO(), Value(true)};
             functions::call("F_REDISP", r);
             Value g[] = {Value(true), Value(0), Value(1), GETCARGO(), Value(true)};
             functions::call("F_GET", g);
             return Value();
           }));
  con->script_keys({'N', key::Esc});
  run({});
  EXPECT_EQ(seen, std::vector<std::string>{"redisplay"});
  // A new record's form opens below the three drawn records.
  EXPECT_EQ(form_row, 8);
}

TEST_F(FormReview, StandardPrintOfASingleRecordIsShown) {
  shared_table({"A1", "B1"});
  BLCHANGE(Value(4), Value(), Value(), Value::block([](std::span<Value>) {
             SETSTDPRINT(Value(true));
             return Value();
           }));
  Form f;
  f.scope = prefix("A");
  con->script_keys({'W', key::Esc, key::Esc});
  run(f);
  std::string viewer = con->shown_with("Wydruk ewidencji");
  ASSERT_THAT(viewer, Not(IsEmpty()));
  EXPECT_THAT(viewer, HasSubstr("A1"));
  EXPECT_THAT(viewer, Not(HasSubstr("B1")));
}

class FormReviewPages : public FormReview {
 protected:
  static std::vector<std::string> codes(int n) {
    std::vector<std::string> out;
    char buf[16];
    for (int i = 1; i <= n; ++i) {
      std::snprintf(buf, sizeof buf, "A%03d", i);
      out.push_back(buf);
    }
    return out;
  }
};

TEST_F(FormReviewPages, PageUpGoesToThePagesFirstRowThenAPageBack) {
  shared_table(codes(30));
  // PgDn twice: A019 on the last row (the page A010..A019); PgUp: A010 on
  // row 0; PgUp: nine records back, A001 starts the page.
  con->script_keys({key::PgDn, key::PgDn, key::PgUp, key::Esc});
  run({});
  EXPECT_EQ(code(), "A010");
  EXPECT_THAT(shown_row(5), HasSubstr(">A010"));
  con->script_keys({key::PgDn, key::PgDn, key::PgUp, key::PgUp, key::Esc});
  run({});
  EXPECT_EQ(code(), "A001");
  EXPECT_THAT(shown_row(5), HasSubstr(">A001"));
  EXPECT_THAT(shown_row(14), HasSubstr(" A010"));
  EXPECT_EQ(con->bells(), 0);
  // One more PgUp at the top of the file: the warning, and Home.
  con->script_keys({key::PgUp, key::Esc});
  run({});
  EXPECT_EQ(code(), "A001");
  EXPECT_EQ(con->bells(), 1);
}

TEST_F(FormReviewPages, PageDownOnAPartPageSaysItIsTheEndAndGoesToTheLast) {
  shared_table(codes(4));
  con->script_keys({key::PgDn, key::Esc});
  run({});
  EXPECT_EQ(code(), "A004");
  // The "Koniec zbioru." warning rang.
  EXPECT_EQ(con->bells(), 1);
  EXPECT_THAT(shown_row(8), HasSubstr(">A004"));
}

class FormReviewHeader : public FormReview {
 protected:
  void SetUp() override {
    FormReview::SetUp();
    header_tables({"1", "2", "3"}, {{"1", "P11"}, {"1", "P12"}, {"2", "P21"}});
  }
  static Form two_parts() { return FormRegisterTest::two_parts(7); }
};

TEST_F(FormReviewHeader, AnAddInTheHeaderPartLeftWithEscLeavesNoFormOnItsPage) {
  // F2 to the header part, "Dopisz", Esc: the form opened below the three
  // headers is gone again.
  con->script_keys({key::F2, 'D', key::Esc, key::Esc});
  run(two_parts());
  EXPECT_THAT(shown_row(4), HasSubstr(">1"));
  EXPECT_THAT(shown_row(6), HasSubstr(" 3"));
  EXPECT_EQ(shown_row(7).find_first_not_of(' '), std::string::npos) << shown_row(7);
  EXPECT_EQ(table::area(table::area_of("NG")).reccount(), 3u);
}

TEST_F(FormReviewPages, EndInAConditionScopeLandsOnItsLastRecordOnTheLastRow) {
  shared_table(codes(30));
  Form f;
  // The odd numbers: fifteen records, every other one of the table.
  f.scope = Value::block([](std::span<Value>) {
    std::string k(alltrim(table::current().get("KOD").text()));
    return Value(!k.empty() && (k.back() - '0') % 2 == 1);
  });
  con->script_keys({key::End, key::Esc});
  run(f);
  EXPECT_EQ(code(), "A029");
  EXPECT_THAT(shown_row(14), HasSubstr(">A029"));
  EXPECT_THAT(shown_row(5), HasSubstr(" A011"));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("A030")));
}

TEST_F(FormReviewHeader, PreviousWithThePositionsPartActiveGoesBackToTheEarlierHeader) {
  con->script_keys({'N', key::Down, 'P', key::Esc});
  run(two_parts());
  EXPECT_EQ(table::area(table::area_of("NG")).get("NR").text(), "1   ");
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P11   ");
  EXPECT_THAT(shown_row(4), HasSubstr(">1"));
  EXPECT_THAT(shown_row(10), HasSubstr(">P11"));
  EXPECT_THAT(shown_row(11), HasSubstr(" P12"));
}

TEST_F(FormReviewHeader, DeletingALineInTheMiddleKeepsTheRowAndShowsTheNextLine) {
  con->script_keys({'K', key::Enter, key::Esc});
  run(two_parts());
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P12   ");
  EXPECT_THAT(shown_row(10), HasSubstr(">P12"));
  EXPECT_EQ(shown_row(11).find("P"), std::string::npos);
}

TEST_F(FormReviewHeader, TheFirstDrawingExchangesThePartsWithoutTheFocusHooks) {
  int inner = 0, outer = 0;
  BLCHANGE(Value(24), Value::block([&](std::span<Value>) {
             ++inner;
             return Value();
           }));
  BLCHANGE(Value(21), Value::block([&](std::span<Value>) {
             ++outer;
             return Value();
           }));
  con->script_keys({key::Esc});
  run(two_parts());
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(outer, 0);
  // Both parts were drawn all the same.
  EXPECT_THAT(shown_row(4), HasSubstr(" 1"));
  EXPECT_THAT(shown_row(10), HasSubstr(">P11"));
  // F2 runs them: the focus change around the inner exchange.
  con->script_keys({key::F2, key::Esc});
  BLCHANGE(Value(24), Value::block([&](std::span<Value>) {
             ++inner;
             return Value();
           }));
  BLCHANGE(Value(21), Value::block([&](std::span<Value>) {
             ++outer;
             return Value();
           }));
  run(two_parts());
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
}

}  // namespace
}  // namespace kpr
