// The re-close's layout change of the current year.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/ledger/close_fixture.h"

using namespace kpr;

namespace {

struct Reclose : kpr::testing_support::CloseFixture {};

}  // namespace

namespace {

TEST_F(Reclose, ReclosingOffersTheLayoutChangeOfTheCurrentYear) {
  december();
  script_december_close();
  KPRZAMM();
  ASSERT_EQ(con->script_left(), 0u);
  // The current year's definitions still hold column 14 of the old layout.
  table::Area& d = open(kpr_table::ColumnDefinitions);
  ASSERT_TRUE(d.append_blank());
  d.put("KONTO", Value("14001"));
  d.commit();
  close(kpr_table::ColumnDefinitions);
  SETARCHIWUM(Value(true));
  vars::set("MEMMC", Value("202401"));
  KPRINITMEM();
  boxes.clear();
  // "Wykonanie" (the other button is preselected), the change's report,
  // the carry, the report.
  con->script_keys({key::Enter, key::Left, key::Enter, key::Enter, key::Enter, key::Enter});
  EXPECT_TRUE(KPRZAMR());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(cp::from_utf8("Prawdopodobnie tabele roku bieżącego zawierają;kolumnę 12")));
  EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMCHNGBK"), "200801");
  EXPECT_EQ(saved("C:\\KPR\\AR_KPR\\202401\\QevKPRme.mem", "MEMCHNGBK"), "");
  EXPECT_EQ(vars::get("MEMMC").text(), "202401");
  EXPECT_EQ(vars::get("MEMCHNGBK").text(), "");
  SETARCHIWUM(Value(false));
  // The current year's definitions renumbered.
  table::Area& defs = open(kpr_table::ColumnDefinitions);
  defs.go_top();
  EXPECT_EQ(std::string(rtrim(defs.get("KONTO").text())), "13001");
  close(kpr_table::ColumnDefinitions);
}

}  // namespace
