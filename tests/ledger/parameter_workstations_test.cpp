// Two workstations on one data set: the other closes the month or the year
// while this one still holds the parameters it read before; this one must
// follow, never write into the closed month nor put it back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ledger/closes/column_layout.h"
#include "ledger/ledger_codes.h"
#include "ledger/menus.h"
#include "ledger/year_state.h"
#include "platform/text/codepage.h"
#include "tests/ledger/close_fixture.h"
#include "tests/ledger/other_workstation.h"

using namespace kpr;
using kpr::testing_support::run_on_other_workstation;

namespace {

struct ParameterWorkstations : kpr::testing_support::CloseFixture {
  const std::string changed_elsewhere =
      cp::from_utf8("Miesiąc księgowy został zmieniony na innym stanowisku.;Parametry przetwarzania odczytano ponownie.");

  // The purchases batch posted as the operator starts it from the menu.
  void post_purchases() {
    PrivateScope names;
    names.declare("PACZ_NR");
    names.declare("PACZ_MCKS");
    PUTDIRPACZ(Value(purchases_dir));
    con->script_keys({key::Enter});
    KPRDOP();
  }
  // March closed on the other workstation, as its operator does it.
  void other_closes_march() {
    ASSERT_TRUE(run_on_other_workstation([this] {
      con->script_keys({key::Enter, key::Enter});
      KPRZAMM();
      return saved_month() == "04";
    }));
  }
  // December and with it the year closed on the other workstation.
  void other_closes_the_year() {
    ASSERT_TRUE(run_on_other_workstation([this] {
      script_december_close();
      KPRZAMM();
      return saved(GETMEMFILE(), "MEMMC") == "202501" && saved_month() == "01";
    }));
  }
};

// The session sat in a menu across the other's close: the item it opens
// next already works in the new month, and the status line says so.
TEST_F(ParameterWorkstations, AMenuItemOpenedAfterAnotherWorkstationsCloseWorksInTheNewMonth) {
  three_months();
  other_closes_march();
  ASSERT_EQ(text_var("MEMMM"), "03");
  std::string month_seen, status_seen;
  auto build = [&] {
    return LedgerMenu{"Transakcje", {LedgerMenuItem{"1 Ewidencja", "", [&](MenuCall& c) {
                                                      month_seen = text_var("MEMMM");
                                                      status_seen = GETTEXT();
                                                      c.exit = true;
                                                    },
                                                    -1}}};
  };
  con->script_keys({key::Enter});
  run_menu(build, false, 0, 5, 5);
  EXPECT_EQ(month_seen, "04");
  EXPECT_EQ(status_seen, cp::from_utf8("[2024/04 bież.]"));
}

// The writers into the processing month, started by a session that still
// holds March after the other workstation closed it: each stops with the
// book as the close left it and the session in April.
TEST_F(ParameterWorkstations, WritersIntoAMonthClosedElsewhereStopAndFollow) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"posting a batch of March",
       [this] {
         purchases_batch();
         post_purchases();
       },
       cp::from_utf8("Paczka nie należy do bieżącego miesiąca księgowego.")},
      {"closing March again",
       [this] {
         con->script_keys({key::Enter});
         KPRZAMM();
       },
       changed_elsewhere},
  };
  for (const Case& c : cases) {
    fresh_three_months();
    other_closes_march();
    const auto closed = numbered();
    ASSERT_EQ(text_var("MEMMM"), "03");
    boxes.clear();
    c.write();
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    ASSERT_FALSE(boxes.empty()) << c.what;
    EXPECT_EQ(boxes.front(), c.message) << c.what;
    EXPECT_EQ(numbered(), closed) << c.what;
    EXPECT_EQ(text_var("MEMMM"), "04") << c.what;
    EXPECT_EQ(saved_month(), "04") << c.what;
  }
}

// After the other workstation's year close this one, still in December of
// the old year, neither posts a December batch into the new year's book
// nor closes the year again.
TEST_F(ParameterWorkstations, AfterAnotherWorkstationsYearCloseTheOldDecemberIsNotWritten) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"posting a batch of December",
       [this] {
         batch(purchases_dir, {{"Z/12", "10001", 700.00, 15}}, Value("ZAK12"), Value("12"), 12);
         post_purchases();
       },
       cp::from_utf8("Paczka nie należy do bieżącego miesiąca księgowego.")},
      {"closing the year again",
       [this] {
         con->script_keys({key::Enter});
         KPRZAMR();
       },
       changed_elsewhere},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(purchases);
    std::filesystem::create_directories(sales);
    december();
    other_closes_the_year();
    const auto new_year = book();
    ASSERT_EQ(text_var("MEMMM"), "12");
    boxes.clear();
    c.write();
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    ASSERT_FALSE(boxes.empty()) << c.what;
    EXPECT_EQ(boxes.front(), c.message) << c.what;
    const auto after = book();
    ASSERT_EQ(after.size(), new_year.size()) << c.what;
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].month, new_year[i].month) << c.what;
    EXPECT_EQ(text_var("MEMMC"), "202501") << c.what;
    EXPECT_EQ(text_var("MEMMM"), "01") << c.what;
    EXPECT_EQ(GETTEXT(), cp::from_utf8("[2025/01 bież.]")) << c.what;
  }
}

}  // namespace

namespace {

// Another workstation lengthened the column codes from 5 to 7 while this
// one still holds the length it read before: a menu item opened next works
// with the new length, the parameter save does not put the old one back,
// and a month close started from the old view stops and says why; each
// time the session follows the file.
TEST_F(ParameterWorkstations, AfterAnotherWorkstationsLayoutChangeTheOldLengthIsNeitherUsedNorStored) {
  register_column_layout_functions();
  const std::string layout_changed_elsewhere = cp::from_utf8(
      "Długość lub układ kolumn księgi zostały zmienione na innym stanowisku.;"
      "Parametry przetwarzania odczytano ponownie.");
  auto stored_length = [this] {
    PrivateScope scope;
    scope.declare("MEMDLK", Value());
    mem::restore(GETMEMFILE(), mem::Names::list({"MEMDLK"}), &scope);
    return vars::get("MEMDLK").is_number() ? int(vars::get("MEMDLK").number()) : -1;
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string message;  // the first box, "" for none
  };
  int length_seen = 0;
  const std::vector<Case> cases = {
      {"a menu item",
       [&] {
         auto build = [&] {
           return LedgerMenu{"Transakcje", {LedgerMenuItem{"1 Ewidencja", "", [&](MenuCall& c) {
                                                             length_seen = column_code_length();
                                                             c.exit = true;
                                                           },
                                                           -1}}};
         };
         con->script_keys({key::Enter});
         run_menu(build, false, 0, 5, 5);
         EXPECT_EQ(length_seen, 7);
       },
       ""},
      {"the parameter save", [] { EXPECT_FALSE(KPRVARSAVE()); }, ""},
      {"closing the month",
       [this] {
         con->script_keys({key::Enter});
         KPRZAMM();
       },
       layout_changed_elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vars::set("MEMDLK", Value(5));
    fresh_three_months();
    open(kpr_table::ColumnDefinitions);
    close(kpr_table::ColumnDefinitions);
    const auto march = numbered();
    ASSERT_TRUE(run_on_other_workstation([] { return change_code_length(7); }));
    ASSERT_EQ(vars::get("MEMDLK").number(), 5);
    boxes.clear();
    c.act();
    EXPECT_EQ(con->script_left(), 0u);
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.front(), c.message);
    }
    EXPECT_EQ(stored_length(), 7);
    EXPECT_EQ(column_code_length(), 7);
    EXPECT_GE(debit("0700100"), 0) << "the register holds the new code";
    EXPECT_EQ(numbered().size(), march.size());
  }
}

}  // namespace
